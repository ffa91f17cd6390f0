#!/usr/bin/env bash
# A peer floods ports 79 and 13 with connections it holds open, one finger session among them,
# while the program may open only a few descriptors (prlimit), so accepting fails for want of
# them. While it does the program must stay near idle and show one message box at most; once
# the peer has gone, finger and daytime answer again and every socket of the flood is closed.
E2E_NAME=descriptor-flood
source "$(dirname "$0")/lib.sh"
flood="$(dirname "$0")/flood.py"
limit=96
connections=1100
hold_seconds=5
e2e_need_descriptors "$connections"

e2e_display
e2e_home
mkdir -p "$(dirname "$E2E_HIVE")"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Beep"="0"\r\n' >"$E2E_HIVE"
e2e_start prlimit --nofile="$limit:$limit"
wait_for 150 sh -c 'nc -z 127.0.0.1 79 && nc -z 127.0.0.1 13' || fail "the ports do not answer"
finger @127.0.0.1 | grep -q Console || fail "no user list before the flood"

socket_fds() { find "/proc/$E2E_PROGRAM/fd" -lname 'socket:*' | wc -l; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$E2E_PROGRAM/stat"; }
boxes() { xdotool search --onlyvisible --name '^Tesslane$' 2>/dev/null | wc -l; }
sleep 1
idle_sockets="$(socket_fds)"

# Daytime first: its closing connections then hold what descriptors there are, so accepting on
# port 79 fails for want of them.
/usr/bin/python3 "$flood" --port 13 --connections "$connections" \
    --hold "$((hold_seconds + 1))" >"$E2E_TMP/flood13.out" 2>&1 &
flood13=$!
E2E_PIDS+=("$flood13")
wait_for 300 grep -q held "$E2E_TMP/flood13.out" || fail "the flood on port 13 did not start"
# The peer has an address of its own: a session that stays silent for long gets it turned away.
/usr/bin/python3 "$flood" --port 79 --source 127.0.0.2 --connections "$connections" \
    --session-query "" --hold "$hold_seconds" >"$E2E_TMP/flood79.out" 2>&1 &
flood79=$!
E2E_PIDS+=("$flood79")
wait_for 300 grep -q held "$E2E_TMP/flood79.out" || fail "the flood on port 79 did not start"
cat "$E2E_TMP/flood79.out" "$E2E_TMP/flood13.out"

# While the peer holds its connections every descriptor may be taken: the listeners must not
# spin on failing accepts. Half a processor over two seconds is far above idle and far below a
# spinning loop.
sleep 1
before="$(cpu_ticks)"
sleep 2
used=$(($(cpu_ticks) - before))
ticks_per_second="$(getconf CLK_TCK)"
echo "descriptor flood: $used ticks of processor time in 2 s while flooded"
e2e_shot flooded
((used < ticks_per_second)) || fail "the program used $used ticks in 2 s while flooded"
(($(boxes) <= 1)) || fail "$(boxes) message boxes while flooded"

wait "$flood79" || fail "the flood on port 79 failed"
wait "$flood13" || fail "the flood on port 13 failed"
left="$(date +%s%N)"
# The first answers after the peer has gone, each within a few seconds.
list="$(timeout 5 finger @127.0.0.1 || true)"
echo "$list" | grep -q Console || fail "no user list after the flood: $list"
daytime="$(timeout 5 nc -w 5 127.0.0.1 13 </dev/null || true)"
[ -n "$daytime" ] || fail "no daytime text after the flood"
echo "descriptor flood: answered $((($(date +%s%N) - left) / 1000000)) ms after the peer left"
e2e_program_ended && fail "the program ended"
(($(boxes) <= 1)) || fail "$(boxes) message boxes after the flood"
e2e_shot after

# The failed accepts are told in that one box and, once it is dismissed, in one log line.
if (($(boxes) == 1)); then
    e2e_focus Tesslane
    xdotool key Return
    wait_for 50 sh -c '! xdotool search --onlyvisible --name "^Tesslane$" >/dev/null' ||
        fail "the box stays"
    e2e_menu_command t Statistics
    e2e_focus Statistics
    xdotool mousemove --window "$(e2e_window Statistics)" 200 160 click 1 key ctrl+a ctrl+c
    sleep 0.3
    timeout 5 xclip -selection clipboard -o >"$E2E_TMP/log" 2>/dev/null || true
    cp "$E2E_TMP/log" "$E2E_ARTIFACTS/$E2E_NAME-log.txt"
    count="$(grep -c 'Too many open files' "$E2E_TMP/log" || true)"
    [ "$count" = 1 ] || fail "$count log lines tell of the failed accepts"
fi

# Closing connections wait a bounded time for their peer; then only the idle sockets are left.
wait_for 150 sh -c "[ \$(find /proc/$E2E_PROGRAM/fd -lname 'socket:*' | wc -l) -le $idle_sockets ]" ||
    fail "sockets: $(socket_fds) after the flood, $idle_sockets before"
echo "descriptor flood: ok"
