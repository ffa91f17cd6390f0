#!/usr/bin/env bash
# Three finger queries, then the statistics window from the tray menu: its table holds three
# rows and its log the three sessions. What the window shows is read back the way a person
# would take it: selected and copied. Text typed at the end of the log stays a line apart from
# the daytime line logged after it.
E2E_NAME=statistics
source "$(dirname "$0")/lib.sh"

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
e2e_start
wait_for 150 e2e_tray_icon || fail "no tray icon"
wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
# The probe's session lasts until the program sees it closed, and a query meanwhile is turned
# away without a row; the first query is asked again until it is answered.
wait_for 100 sh -c 'finger @127.0.0.1 | grep -q "^Login "' || fail "no user list"
finger "$login@127.0.0.1" >/dev/null
finger nobody-here@127.0.0.1 >/dev/null

e2e_menu_command t Statistics  # S&tatistics...
e2e_client_size Statistics 473 250
w="$(e2e_window Statistics)"

# Ctrl+A, Ctrl+C in the field at (x, y) of the window; prints what the clipboard then holds.
copy_from() {
    xdotool mousemove --window "$w" "$1" "$2" click 1
    sleep 0.2
    xdotool key ctrl+a ctrl+c
    sleep 0.3
    timeout 5 xclip -o -selection clipboard
}
table="$(copy_from 60 50)"
e2e_shot "window"
[ "$(grep -c '^127\.0\.0\.1	' <<<"$table")" = 3 ] || fail "table does not hold three queries: $table"
grep -q "	$login *\$" <<<"$table" || fail "the user query is not in the table: $table"
grep -q '	nobody-here *$' <<<"$table" || fail "the unknown user is not in the table: $table"
log="$(copy_from 200 150)"
# The readiness probe above was a session too.
[ "$(grep -c '^Client session accepted' <<<"$log")" -ge 3 ] || fail "log lacks the sessions: $log"
grep -q "asked for: $login\$" <<<"$log" || fail "log lacks the user query: $log"
grep -q 'asked for: nobody-here$' <<<"$log" || fail "log lacks the unknown user: $log"
grep -q '^Sending user list' <<<"$log" || fail "log lacks the user list: $log"
printf '%s\n---\n%s\n' "$table" "$log" >"$E2E_ARTIFACTS/$E2E_NAME.txt"

# Text typed at the end of the log without Enter: the next line logged starts on a line of its
# own.
xdotool mousemove --window "$w" 200 150 click 1
sleep 0.2
xdotool key ctrl+End
xdotool type --delay 30 "USERTEXT"
sleep 0.2
nc -w 5 127.0.0.1 13 </dev/null >/dev/null || fail "port 13 does not answer"
sleep 0.5
log="$(copy_from 200 150)"
printf '%s\n' "$log" >"$E2E_ARTIFACTS/$E2E_NAME-typed.txt"
grep -qx 'USERTEXT' <<<"$log" || fail "the typed text is not a line of its own: $log"
grep -A1 -x 'USERTEXT' <<<"$log" | tail -n1 | grep -q '^Daytime req' ||
    fail "the daytime line does not follow the typed text: $log"
echo "statistics: ok"
