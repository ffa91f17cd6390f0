#!/usr/bin/env bash
# 20 000 finger queries and 100 000 daytime connections against the built program on the real
# ports, with hostile clients mixed in (silent past the read limit, closing early, resetting,
# 64 KB of garbage, one byte per second). Every well-behaved client must get its exact reply;
# afterwards the program must hold as many descriptors as when idle, have grown by at most
# 30 MB, show no message box, and its statistics log must have kept restarting within 4096
# characters. A flood of connections held open on both ports follows the load. Then a client
# that never sends and connects again whenever it is closed, while another asks now and then:
# every ask past the first moments must be answered; and 20 000 finger queries of 8 KB, after
# which the program must have grown by at most 16 MB (the query table keeps its bound).
# SOAK_SCALE=n divides the counts by n. With SOAK_SANITIZED set (the sanitized
# build, which runs a fifth of the load) the memory bound is left out, since the sanitizer's
# allocator keeps freed memory on purpose, and the program must instead end without a report.
E2E_NAME=soak
source "$(dirname "$0")/lib.sh"
: "${SOAK_CLIENT:?path of soak_client}"
scale="${SOAK_SCALE:-1}"
read_limit_ms=200
rss_growth_limit_kb=$((30 * 1024))
long_queries=$((20000 / scale))
long_growth_limit_kb=$((16 * 1024))
flood_connections=$((1500 / scale))
e2e_need_descriptors "$flood_connections"

# Room for 100 000 connections whose closed ends wait out TIME_WAIT; this namespace only.
sysctl -qw net.ipv4.ip_local_port_range="1024 65535" || true

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
cases="$E2E_TMP/cases"
mkdir -p "$cases" "$(dirname "$E2E_HIVE")"
plan="$E2E_HOME/plan.txt"
project="$E2E_HOME/project.txt"
for i in $(seq 40); do printf 'Plan line %02d: ship the soak test before the release.\n' "$i"; done >"$plan"
printf 'Robustness\nfuzzing and soaking\n' >"$project"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Beep"="0"\r\n\r\n' >"$E2E_HIVE"
printf '[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n"RealName"="Jane Doe"\r\n"HPhone"="555-0100"\r\n"OPhone"="555-0199"\r\n"Plan"="%s"\r\n"Project"="%s"\r\n"ShowMailChecked"="1"\r\n"MLChecked"="12/3/96 4:05:00 PM"\r\n' \
    "$login" "$plan" "$project" >>"$E2E_HIVE"

# The exact replies, from what the program is told and what the system says of itself.
crlf() { sed 's/$/\r/'; }
number() { echo "$1" | grep -o '^[0-9]*' | sed 's/^$/0/'; }
release="$(uname -r)"
IFS=. read -r major minor build _ <<<"$release.."
printf '\r\n' >"$cases/list.query"
{
    printf 'Finger Reply:\r\n\r\nSystem Information: \r\nOS Type: %s\r\n' "$(uname -s)"
    printf 'OS Version: %s.%s Build: %s\r\n' "$(number "$major")" "$(number "$minor")" "$(number "$build")"
    printf 'Computer Name: %s\r\n-------------------------\r\n' "$(hostname)"
    printf 'Login                    Name                   Tty\r\n'
    printf '%-25s%-23sConsole\r\n' "$login" "Jane Doe"
} >"$cases/list.reply"
printf '%s\r\n' "$login" >"$cases/info.query"
{
    printf 'Finger Reply:\r\n\r\nInformation on user: %s\r\nReal Name: Jane Doe\r\n' "$login"
    printf 'Home Phone: 555-0100\r\nOffice Phone: 555-0199\r\n'
    printf 'Mail Last Checked: 12/3/96 4:05:00 PM (0 Messages)\r\nPlan:\r\n'
    crlf <"$plan"
    printf '\r\n\r\nProject:\r\n'
    crlf <"$project"
    printf '\r\n'
} >"$cases/info.reply"
printf 'nobody\r\n' >"$cases/nobody.query"
printf 'Finger Reply:\r\n\r\nInformation on user: nobody\r\nNo such user logged on.\r\n' >"$cases/nobody.reply"

sanitizer_env=()
if [ -n "${SOAK_SANITIZED:-}" ]; then
    sanitizer_env=(ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        LSAN_OPTIONS="print_suppressions=0:suppressions=$(cd "$(dirname "$0")/.." && pwd)/sanitizer/lsan.supp")
fi
e2e_start env TESSLANE_FINGER_QUERY_TIMEOUT_MS="$read_limit_ms" "${sanitizer_env[@]}"
wait_for 150 sh -c 'nc -z 127.0.0.1 79 && nc -z 127.0.0.1 13' || fail "the ports do not answer"

fds() { ls "/proc/$E2E_PROGRAM/fd" | wc -l; }
socket_fds() { find "/proc/$E2E_PROGRAM/fd" -lname 'socket:*' | wc -l; }
rss_kb() { awk '/^VmRSS:/{print $2}' "/proc/$E2E_PROGRAM/status"; }
fd_list() { ls -l "/proc/$E2E_PROGRAM/fd" | awk '{print $9, $10, $11}' >"$E2E_ARTIFACTS/$E2E_NAME-fds-$1.txt"; }

# The silent clients of each load come from addresses of their own (A.B.C given as $4): the
# service turns away the address of a client that stayed silent, for a minute after.
load() {
    "$SOAK_CLIENT" --finger-queries "$1" --daytime-connections "$2" --daytime-in-flight 32 \
        --hostile-every "$3" --read-limit-ms "$read_limit_ms" --silent-from "$4" \
        --deadline-seconds 100 \
        --finger-case "$cases/list.query" "$cases/list.reply" \
        --finger-case "$cases/info.query" "$cases/info.reply" \
        --finger-case "$cases/nobody.query" "$cases/nobody.reply"
}

# The statistics window shows the log; it is open only while the log is read, since laying out
# its table and log for every query would make it, not the services, what the load measures.
statistics_open() { e2e_menu_command t Statistics; }
statistics_close() {
    # A click on "OK": a key could land in the log field instead.
    xdotool mousemove --window "$(e2e_window Statistics)" 429 228 click 1
    wait_for 50 sh -c '! xdotool search --onlyvisible --name "^Statistics$" >/dev/null' ||
        fail "the statistics window stays open"
}
# The log as the window shows it (through the clipboard), into $1; true when it is a restarted
# log.
log_snapshot() {
    local attempt
    for attempt in $(seq 20); do
        e2e_focus Statistics
        xdotool mousemove --window "$(e2e_window Statistics)" 200 160 click 1 key ctrl+a ctrl+c
        sleep 0.2
        timeout 5 xclip -selection clipboard -o >"$1" 2>/dev/null || true
        [ "$(head -n 2 "$1" | tr -d '\r')" = $'Log Restart.\n------------' ] && return 0
    done
    return 1
}
# Its length with the program's CR LF line ends.
log_length() { echo $(($(wc -c <"$1") + $(wc -l <"$1"))); }
# Waits until the descriptor count has been the same for two seconds.
settled_fds() {
    local last=-1 now
    for _ in $(seq 20); do
        now="$(fds)"
        [ "$now" = "$last" ] && { echo "$now"; return 0; }
        last="$now"
        sleep 2
    done
    echo "$now"
}

# Every path once, and the window once, so what is created on first use counts as idle.
load 200 1000 20 127.0.1 >"$E2E_TMP/warm-up.out" 2>&1 || { cat "$E2E_TMP/warm-up.out"; fail "warm-up"; }
statistics_open
e2e_shot statistics
statistics_close
idle_fds="$(settled_fds)"
idle_sockets="$(socket_fds)"
idle_rss="$(rss_kb)"
fd_list idle
echo "soak: idle: $idle_fds descriptors ($idle_sockets sockets), $idle_rss kB resident"

load $((20000 / scale)) $((100000 / scale)) 100 127.0.2 >"$E2E_TMP/soak.out" 2>&1 &
client=$!
E2E_PIDS+=("$client")
sleep 3
if kill -0 "$client" 2>/dev/null; then
    statistics_open
    log_snapshot "$E2E_TMP/log-during" || fail "the log during the load is no restarted log"
    statistics_close
    # Only a snapshot taken while the load still ran must differ from the final log.
    kill -0 "$client" 2>/dev/null || rm -f "$E2E_TMP/log-during"
fi
status=0
wait "$client" || status=$?
cat "$E2E_TMP/soak.out"
cp "$E2E_TMP/soak.out" "$E2E_ARTIFACTS/$E2E_NAME.txt"
[ "$status" = 0 ] || fail "not every well-behaved client got its exact reply"
e2e_program_ended && fail "the program ended under the load"

# A flood of connections held open on both ports, a finger session among them; once the peer
# has gone both services answer again, and its sockets are closed with the rest below. The
# flooding peer has an address of its own: its session stays silent past the read limit.
flood="$(dirname "$0")/flood.py"
/usr/bin/python3 "$flood" --port 79 --source 127.0.0.2 --connections "$flood_connections" \
    --session-query "" --hold 3 >"$E2E_TMP/flood79.out" 2>&1 &
flood79=$!
/usr/bin/python3 "$flood" --port 13 --connections "$flood_connections" --hold 3 \
    >"$E2E_TMP/flood13.out" 2>&1 &
flood13=$!
E2E_PIDS+=("$flood79" "$flood13")
wait "$flood79" || fail "the flood on port 79 failed: $(cat "$E2E_TMP/flood79.out")"
wait "$flood13" || fail "the flood on port 13 failed: $(cat "$E2E_TMP/flood13.out")"
cat "$E2E_TMP/flood79.out" "$E2E_TMP/flood13.out"
timeout 5 finger @127.0.0.1 | grep -q Console || fail "no user list after the flood"
[ -n "$(timeout 5 nc -w 5 127.0.0.1 13 </dev/null)" ] || fail "no daytime text after the flood"

# Closing connections wait at most 5 s for a peer that stops reading. Every socket of the load
# is closed again; the toolkit's idle worker threads may meanwhile have ended, taking their
# descriptors with them, so the whole count may end below its idle value but never above.
wait_for 150 sh -c "[ \$(find /proc/$E2E_PROGRAM/fd -lname 'socket:*' | wc -l) -le $idle_sockets ]" || true
fd_list after
loaded_rss="$(rss_kb)"
echo "soak: after the load: $(fds) descriptors ($(socket_fds) sockets), $loaded_rss kB resident (+$((loaded_rss - idle_rss)) kB)"
[ "$(socket_fds)" = "$idle_sockets" ] || fail "sockets: $(socket_fds) after the load, $idle_sockets when idle"
(($(fds) <= idle_fds)) || fail "descriptors: $(fds) after the load, $idle_fds when idle"
if [ -z "${SOAK_SANITIZED:-}" ]; then
    ((loaded_rss - idle_rss <= rss_growth_limit_kb)) || fail "resident memory grew by $((loaded_rss - idle_rss)) kB"
fi

# A client that never sends holds the one session only until the read limit; then its address
# is turned away and the others are served.
/usr/bin/python3 "$flood" --port 79 --source 127.0.0.3 --silent-attack 5 \
    --limit-ms "$read_limit_ms" --ask-every 0.1 --grace 1 >"$E2E_TMP/attack.out" 2>&1 ||
    fail "the silent attack failed: $(cat "$E2E_TMP/attack.out")"
cat "$E2E_TMP/attack.out"
attack="$(grep '^attack:' "$E2E_TMP/attack.out")"
field() { echo "$attack" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
(($(field held) >= 1)) || fail "the silent client never held the session: $attack"
(($(field late_unanswered) == 0)) || fail "clients went unanswered during the silent attack: $attack"
(($(field answered) > 0)) || fail "no client answered during the silent attack: $attack"

# Long queries, each kept as a row: the table keeps its bound, so memory does not follow them.
before_long="$(rss_kb)"
long_half() {
    /usr/bin/python3 "$flood" --port 79 --long-queries "$1" --query-bytes 8192 >"$E2E_TMP/$2.out" 2>&1 ||
        fail "long queries unanswered: $(cat "$E2E_TMP/$2.out")"
    cat "$E2E_TMP/$2.out"
}
long_half $((long_queries / 2)) long1
half_long="$(rss_kb)"
long_half $((long_queries - long_queries / 2)) long2
after_long="$(rss_kb)"
echo "soak: $long_queries long queries: $before_long kB resident before," \
    "+$((half_long - before_long)) kB after half, +$((after_long - before_long)) kB after all"
if [ -z "${SOAK_SANITIZED:-}" ]; then
    ((after_long - before_long <= long_growth_limit_kb)) ||
        fail "resident memory grew by $((after_long - before_long)) kB under long queries"
fi

xdotool search --onlyvisible --name '^Tesslane$' >/dev/null 2>&1 && fail "a message box is open"
statistics_open
log_snapshot "$E2E_TMP/log-after" || fail "the log after the load is no restarted log"
e2e_shot after-load
after_length="$(log_length "$E2E_TMP/log-after")"
echo "soak: log after the load: $after_length characters"
((after_length <= 4096)) || fail "the log holds $after_length characters"
if [ -s "$E2E_TMP/log-during" ]; then
    during_length="$(log_length "$E2E_TMP/log-during")"
    ((during_length <= 4096)) || fail "the log held $during_length characters during the load"
    cmp -s "$E2E_TMP/log-during" "$E2E_TMP/log-after" && fail "the log did not restart again"
fi
if [ -n "${SOAK_SANITIZED:-}" ]; then
    # The end of the session ends the program; its leak check runs then.
    kill -TERM "$E2E_PROGRAM"
    wait_for 300 e2e_program_ended || fail "the program did not end"
    if grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$E2E_TMP/program.log"; then
        cp "$E2E_TMP/program.log" "$E2E_ARTIFACTS/$E2E_NAME-program.log"
        fail "sanitizer report, see $E2E_ARTIFACTS/$E2E_NAME-program.log"
    fi
fi
echo "soak: ok"
