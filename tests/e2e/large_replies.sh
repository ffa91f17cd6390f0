#!/usr/bin/env bash
# A 27 MB plan against clients that never read and clients that read slowly, on the real port 79.
# 200 clients ask one after the other and never read, first with a plan that stays as it is (every
# waiting reply shares one copy of it), then with one that changes all along (a copy each, within
# the cap of what waits to be sent): the program's resident memory must stay within bounds, and
# each of those connections must end with a reset once its peer has stalled. Then a client
# reading a 5 MB reply at 100 KB/s gets all of it, byte for byte, with an orderly end, and one
# reading the 27 MB reply at that rate, which cannot be done within the limit of a close (60 s),
# sees a reset after what it read. The figures go to the artefacts; docs/floods.md keeps them.
# With E2E_SANITIZED set a fifth of the clients come and the memory bounds are left out, since
# the sanitizer's allocator keeps freed memory on purpose.
E2E_NAME=large-replies
source "$(dirname "$0")/lib.sh"
clients_py="$(dirname "$0")/large_reply_clients.py"
clients=200
rss_limit_shared_kb=$((150 * 1024))
rss_limit_changing_kb=$((250 * 1024))
if [ -n "${E2E_SANITIZED:-}" ]; then clients=40; fi
e2e_need_descriptors "$clients"

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
plan="$E2E_HOME/plan.txt"
mkdir -p "$(dirname "$E2E_HIVE")"
# Lines of 64 bytes with their LF; the reply has CR LF.
make_plan() {
    /usr/bin/python3 -c '
import sys
line = "Plan line %08d: a large plan for readers that never read.....\n"
with open(sys.argv[1] + ".new", "w") as f:
    f.write("".join(line % i for i in range(int(sys.argv[2]) // 64)))
' "$plan" "$1"
    mv "$plan.new" "$plan"
}
make_plan 27000000
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Beep"="0"\r\n\r\n' >"$E2E_HIVE"
printf '[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n"RealName"="Jane Doe"\r\n"HPhone"="555-0100"\r\n"OPhone"="555-0199"\r\n"ShowMailChecked"="0"\r\n"Plan"="%s"\r\n' \
    "$login" "$plan" >>"$E2E_HIVE"
expected_reply() {
    printf 'Finger Reply:\r\n\r\nInformation on user: %s\r\nReal Name: Jane Doe\r\n' "$login"
    printf 'Home Phone: 555-0100\r\nOffice Phone: 555-0199\r\nPlan:\r\n'
    sed 's/$/\r/' "$plan"
    printf '\r\n\r\nProject:\r\nNo Project.\r\n'
}

e2e_start
wait_for 150 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
rss_kb() { awk '/^VmRSS:/{print $2}' "/proc/$E2E_PROGRAM/status"; }
socket_fds() { find "/proc/$E2E_PROGRAM/fd" -lname 'socket:*' | wc -l; }
# The largest resident size seen while the command runs, every 0.1 s, into $1.
peak_during() {
    local out="$1"; shift
    "$@" &
    local pid=$! peak=0 now
    while kill -0 "$pid" 2>/dev/null; do
        now="$(rss_kb)"
        ((now > peak)) && peak="$now"
        sleep 0.1
    done
    wait "$pid" || fail "$* failed"
    echo "$peak" >"$out"
}
record() { echo "large replies: $*" | tee -a "$E2E_ARTIFACTS/$E2E_NAME.txt"; }

# Once read, a plan that has not changed for two seconds is kept as it is.
sleep 3
# A sanitized program on a busy machine takes seconds to send 27 MB.
timeout 60 finger "$login@127.0.0.1" >/dev/null || fail "no first reply"
idle_sockets="$(socket_fds)"
idle_rss="$(rss_kb)"
record "idle with the plan read: $idle_rss kB resident"

flood() {
    /usr/bin/python3 "$clients_py" never-read --query "$login" --connections "$clients" --hold 8 \
        >"$E2E_TMP/flood-$1.out" 2>&1
}
check_flood() {
    cat "$E2E_TMP/flood-$1.out"
    grep -q "never-read: $clients answered, 0 not" "$E2E_TMP/flood-$1.out" ||
        fail "not every client of the $1 plan was answered"
    # Stalled for 5 s, each was told its reply was cut.
    grep -q "never-read: ended: reset $clients\$" "$E2E_TMP/flood-$1.out" ||
        fail "not every stalled client of the $1 plan saw a reset"
}

peak_during "$E2E_TMP/peak-shared" flood shared
check_flood shared
peak="$(cat "$E2E_TMP/peak-shared")"
record "$clients clients that never read, plan unchanged: peak $peak kB resident (+$((peak - idle_rss)) kB)"

# The plan changes all along: it is read again for each query, a copy each.
(while :; do touch "$plan"; sleep 0.5; done) &
toucher=$!
E2E_PIDS+=("$toucher")
peak_during "$E2E_TMP/peak-changing" flood changing
kill "$toucher"
check_flood changing
peak_changing="$(cat "$E2E_TMP/peak-changing")"
record "$clients clients that never read, plan changing: peak $peak_changing kB resident (+$((peak_changing - idle_rss)) kB)"
e2e_program_ended && fail "the program ended under the flood"
if [ -z "${E2E_SANITIZED:-}" ]; then
    ((peak - idle_rss <= rss_limit_shared_kb)) ||
        fail "resident memory grew by $((peak - idle_rss)) kB with the plan unchanged"
    ((peak_changing - idle_rss <= rss_limit_changing_kb)) ||
        fail "resident memory grew by $((peak_changing - idle_rss)) kB with the plan changing"
fi
wait_for 150 sh -c "[ \$(find /proc/$E2E_PROGRAM/fd -lname 'socket:*' | wc -l) -le $idle_sockets ]" ||
    fail "sockets: $(socket_fds) after the floods, $idle_sockets before"

# Slow readers: one of a 5 MB reply, which it can finish within the minute a close may take, and
# one of the 27 MB reply, which it cannot.
make_plan 5000000
expected_reply >"$E2E_TMP/small.reply"
/usr/bin/python3 "$clients_py" slow-read --query "$login" --rate 100000 --deadline 90 \
    --output "$E2E_TMP/small.got" --started "$E2E_TMP/small.started" >"$E2E_TMP/small.out" 2>&1 &
small=$!
E2E_PIDS+=("$small")
wait_for 100 test -e "$E2E_TMP/small.started" || fail "the reader of the 5 MB reply got nothing"
make_plan 27000000
/usr/bin/python3 "$clients_py" slow-read --query "$login" --rate 100000 --deadline 90 \
    --output "$E2E_TMP/large.got" >"$E2E_TMP/large.out" 2>&1 &
large=$!
E2E_PIDS+=("$large")
wait "$small" || fail "the reader of the 5 MB reply failed: $(cat "$E2E_TMP/small.out")"
wait "$large" || fail "the reader of the 27 MB reply failed: $(cat "$E2E_TMP/large.out")"
record "100 KB/s reader, 5 MB reply: $(cat "$E2E_TMP/small.out")"
record "100 KB/s reader, 27 MB reply: $(cat "$E2E_TMP/large.out")"
grep -q ', then end$' "$E2E_TMP/small.out" || fail "the 5 MB reply did not end in order"
cmp -s "$E2E_TMP/small.got" "$E2E_TMP/small.reply" ||
    fail "the 5 MB reply came with $(stat -c %s "$E2E_TMP/small.got") of $(stat -c %s "$E2E_TMP/small.reply") bytes, or other bytes"
grep -q ', then reset$' "$E2E_TMP/large.out" || fail "the cut 27 MB reply did not end with a reset"
expected_reply >"$E2E_TMP/large.reply"
cmp -s -n "$(stat -c %s "$E2E_TMP/large.got")" "$E2E_TMP/large.reply" "$E2E_TMP/large.got" ||
    fail "the cut 27 MB reply is not the reply's beginning"
e2e_program_ended && fail "the program ended"
xdotool search --onlyvisible --name '^Tesslane$' >/dev/null 2>&1 && fail "a message box is open"
record "after: $(rss_kb) kB resident"
echo "large replies: ok"
