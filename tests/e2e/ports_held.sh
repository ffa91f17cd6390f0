#!/usr/bin/env bash
# Another program holds port 13: a box says so, and finger queries are answered while it is
# open. Another holds port 79: a box says so, then the program ends with the hive unchanged.
# Without the capability for privileged ports both boxes come, and the program ends. Each port
# that could not be opened is named on standard error with the system's reason, and the program
# ends with a status other than 0 when it could not open port 79.
E2E_NAME=ports-held
source "$(dirname "$0")/lib.sh"

e2e_display
e2e_home
mkdir -p "$(dirname "$E2E_HIVE")"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Beep"="0"\r\n' >"$E2E_HIVE"
before="$(md5sum <"$E2E_HIVE")"

# start_noting_errors [words before the program...]: the program's standard error also goes to
# errors.log, which each start empties.
start_noting_errors() {
    : >"$E2E_TMP/errors.log"
    e2e_start bash -c 'exec "$@" 2> >(tee -a "$0" >&2)' "$E2E_TMP/errors.log" "$@"
}
# errors_are <line>...: the lines of standard error that name the program are exactly these.
program_errors() { grep '^tesslane:' "$E2E_TMP/errors.log" || true; }
errors_are() {
    local expected
    expected="$(printf '%s\n' "$@")"
    wait_for 20 test "$(program_errors)" = "$expected" ||
        fail "standard error held \"$(program_errors)\", not \"$expected\""
}
# ended_with <status>: the program has ended, with that status.
ended_with() {
    local status=0
    wait "$E2E_PROGRAM" 2>/dev/null || status=$?
    [ "$status" = "$1" ] || fail "the program ended with status $status, not $1"
}

nc -l 127.0.0.1 13 >/dev/null &
holder13=$!
E2E_PIDS+=($holder13)
wait_for 50 sh -c 'ss -ltn | grep -q ":13 "' || fail "could not hold port 13"
start_noting_errors
wait_for 150 e2e_window Tesslane || fail "no box for port 13"
e2e_shot "daytime-box"
finger @127.0.0.1 | grep -q "Console" || fail "finger not served while the box is open"
e2e_focus Tesslane
xdotool key Return
wait_for 50 sh -c '! xdotool search --onlyvisible --name "^Tesslane$" >/dev/null' || fail "box stays"
errors_are "tesslane: cannot listen on port 13: Address already in use"
kill "$E2E_PROGRAM"
wait_for 100 e2e_program_ended || fail "program did not end"
ended_with 0
kill "$holder13"

nc -l 127.0.0.1 79 >/dev/null &
holder79=$!
E2E_PIDS+=($holder79)
wait_for 50 sh -c 'ss -ltn | grep -q ":79 "' || fail "could not hold port 79"
start_noting_errors
wait_for 150 e2e_window Tesslane || fail "no box for port 79"
e2e_shot "finger-box"
e2e_focus Tesslane
xdotool key Return
wait_for 100 e2e_program_ended || fail "program did not end after the port 79 box"
errors_are "tesslane: cannot listen on port 79: Address already in use"
ended_with 1
[ "$(md5sum <"$E2E_HIVE")" = "$before" ] || fail "hive changed"
kill "$holder79"
wait_for 50 sh -c '! ss -ltn | grep -q ":79 "' || fail "port 79 still held"

# Without the capability (as a normal user without the grant): the root of this namespace drops
# it from what the program may ever hold.
start_noting_errors setpriv --inh-caps=-net_bind_service --bounding-set=-net_bind_service
wait_for 150 e2e_window Tesslane || fail "no box for port 79 without the capability"
e2e_shot "no-capability-finger-box"
first_box="$(e2e_window Tesslane)"
e2e_focus Tesslane
xdotool key Return
# The start-up sequence goes on to the daytime port, whose box comes before the program ends.
another_box() { local w; w="$(e2e_window Tesslane)" && [ -n "$w" ] && [ "$w" != "$first_box" ]; }
wait_for 100 another_box || fail "no box for port 13 without the capability"
e2e_shot "no-capability-daytime-box"
e2e_focus Tesslane
xdotool key Return
wait_for 100 e2e_program_ended || fail "program did not end without the capability"
errors_are "tesslane: cannot listen on port 79: Permission denied" \
    "tesslane: cannot listen on port 13: Permission denied"
ended_with 1
[ "$(md5sum <"$E2E_HIVE")" = "$before" ] || fail "hive changed"
echo "ports held: ok"
