#!/usr/bin/env bash
# Another program holds port 13: a box says so, and finger queries are answered while it is
# open. Another holds port 79: a box says so, then the program ends with the hive unchanged.
E2E_NAME=ports-held
source "$(dirname "$0")/lib.sh"

e2e_display
e2e_home
mkdir -p "$(dirname "$E2E_HIVE")"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Beep"="0"\r\n' >"$E2E_HIVE"
before="$(md5sum <"$E2E_HIVE")"

nc -l 127.0.0.1 13 >/dev/null &
holder13=$!
E2E_PIDS+=($holder13)
wait_for 50 sh -c 'ss -ltn | grep -q ":13 "' || fail "could not hold port 13"
e2e_start
wait_for 150 e2e_window Tesslane || fail "no box for port 13"
e2e_shot "daytime-box"
finger @127.0.0.1 | grep -q "Console" || fail "finger not served while the box is open"
e2e_focus Tesslane
xdotool key Return
wait_for 50 sh -c '! xdotool search --onlyvisible --name "^Tesslane$" >/dev/null' || fail "box stays"
kill "$E2E_PROGRAM"
wait_for 100 e2e_program_ended || fail "program did not end"
kill "$holder13"

nc -l 127.0.0.1 79 >/dev/null &
E2E_PIDS+=($!)
wait_for 50 sh -c 'ss -ltn | grep -q ":79 "' || fail "could not hold port 79"
e2e_start
wait_for 150 e2e_window Tesslane || fail "no box for port 79"
e2e_shot "finger-box"
e2e_focus Tesslane
xdotool key Return
wait_for 100 e2e_program_ended || fail "program did not end after the port 79 box"
[ "$(md5sum <"$E2E_HIVE")" = "$before" ] || fail "hive changed"
echo "ports held: ok"
