#!/usr/bin/env bash
# A desktop without a notification area: the program shows its own window with the tray menu's
# commands, which work (Statistics; closing the window asks the exit question); a tray that
# starts later gets the icons and the window goes; when the tray goes, the window comes back,
# and its E&xit answered Yes ends the program.
E2E_NAME=no-tray
source "$(dirname "$0")/lib.sh"

e2e_display no-tray
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
# The wait for a notification area is shortened where the build reads its test hooks; without
# them it is the program's own 10 seconds, which the waits below allow for.
e2e_start TESSLANE_NO_AREA_WAIT_MS=1500
wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
wait_for 200 e2e_window Tesslane || fail "no window of the program without a notification area"
[ -z "$(e2e_icons)" ] || fail "an icon was docked without a notification area"
sleep 0.5
w="$(e2e_window Tesslane)"
import -window "$w" "$E2E_TMP/window.png"
cp "$E2E_TMP/window.png" "$E2E_ARTIFACTS/$E2E_NAME-window.png"
convert "$E2E_TMP/window.png" -resize 300% -colorspace Gray "$E2E_TMP/window-large.png"
text="$(tesseract "$E2E_TMP/window-large.png" - 2>/dev/null | tr -s ' \n' ' ')"
for line in "No notification area was found. Tesslane's menu is shown here until one appears." \
    "Mail Notify Enabled" "Finger Enabled"; do
    grep -qiF "$line" <<<"$text" || fail "the window does not read \"$line\": $text"
done

# S&tatistics... from the window: the finger query just made is in its table.
wait_for 100 sh -c 'finger @127.0.0.1 | grep -q "^Login "' || fail "no user list"
finger "$login@127.0.0.1" >/dev/null
e2e_focus Tesslane
xdotool key alt+t
wait_for 50 e2e_window Statistics || fail "S&tatistics... in the window did not open Statistics"
s="$(e2e_window Statistics)"
xdotool mousemove --window "$s" 60 50 click 1
sleep 0.2
xdotool key ctrl+a ctrl+c
sleep 0.3
table="$(timeout 5 xclip -o -selection clipboard)"
grep -q "	$login *\$" <<<"$table" || fail "the statistics table lacks the query: $table"
e2e_shot "statistics"
xdotool key alt+F4
wait_for 50 e2e_window_gone Statistics || fail "Statistics did not close"

# Closing the window asks the exit question; No keeps the program and its window.
e2e_focus Tesslane
xdotool key alt+F4
wait_for 50 e2e_window Information || fail "closing the window did not ask the exit question"
e2e_shot "exit-question"
e2e_focus Information
xdotool key n
wait_for 50 e2e_window_gone Information || fail "the exit question stayed"
sleep 0.5
! e2e_program_ended || fail "No ended the program"
[ -n "$(e2e_window Tesslane)" ] || fail "No closed the window"

# A tray that starts now gets the icon, and the window goes.
e2e_tray
wait_for 150 e2e_tray_icon || fail "no tray icon after the tray started"
wait_for 50 e2e_window_gone Tesslane || fail "the window stayed with a tray there"
e2e_tray_menu
e2e_shot "tray-menu"
xdotool key Escape

# The tray goes: the window comes back, and E&xit answered Yes ends the program.
kill "$E2E_TRAY"
wait_for 200 e2e_window Tesslane || fail "the window did not come back when the tray went"
e2e_focus Tesslane
xdotool key alt+x
wait_for 50 e2e_window Information || fail "E&xit in the window did not ask the exit question"
e2e_focus Information
xdotool key y
wait_for 100 e2e_program_ended || fail "program still running after Exit"
grep -q '"Enable"="1"' "$E2E_HIVE" || fail "Exit did not save the settings"
echo "no notification area: ok"
