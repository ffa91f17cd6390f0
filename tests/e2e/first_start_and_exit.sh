#!/usr/bin/env bash
# First start with an empty hive: the tray icon and its menu; Exit answered Yes ends the program
# and leaves every value in the hive.
E2E_NAME=first-start
source "$(dirname "$0")/lib.sh"

e2e_display
e2e_home
e2e_start
wait_for 150 e2e_tray_icon || fail "no tray icon"
[ ! -e "$E2E_HIVE" ] || fail "starting wrote the hive"

e2e_tray_menu
e2e_shot "tray-menu"
xdotool key Escape
e2e_menu_command x Information  # E&xit
e2e_shot "exit-question"
e2e_focus Information
xdotool key y
wait_for 100 e2e_program_ended || fail "program still running after Exit"
[ "$(grep -c '^"' "$E2E_HIVE")" = 33 ] || fail "hive does not hold 33 values"
grep -q '^"Programs\\\\WWW"=""' "$E2E_HIVE" || fail "Programs\\WWW missing"
echo "first start and exit: ok"
