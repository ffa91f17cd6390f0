#!/usr/bin/env bash
# A user id the system has no name for: the program asks for a login name, stores the typed
# one, and uses it without asking at the next start. The prompt can be left only by OK or Exit.
E2E_NAME=login-prompt
source "$(dirname "$0")/lib.sh"

e2e_require_other_ids "to run the program as a user id the system has no name for"
uid=43219
while getent passwd "$uid" >/dev/null; do uid=$((uid + 1)); done
e2e_require_program_for "$uid"

e2e_display
e2e_home "$uid"
# Ports below 1024 are not this user's to open; the prompt is what this scenario is about.
mkdir -p "$(dirname "$E2E_HIVE")"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Enable"="0"\r\n"EnableDayTime"="0"\r\n' >"$E2E_HIVE"
chown -R "$uid:$uid" "$E2E_HOME"
e2e_start setpriv --reuid="$uid" --regid="$uid" --clear-groups
wait_for 150 e2e_window "Give login name" || fail "no login prompt"
# No title-bar buttons are asked for, and neither Escape nor the window manager's close request
# (Alt+F4) leaves the prompt: only OK or Exit do.
e2e_motif_functions "$(e2e_window "Give login name")" MOVE "CLOSE MINIMIZE MAXIMIZE RESIZE ALL" ||
    fail "the prompt asks for title-bar buttons"
e2e_focus "Give login name"
xdotool key Escape
sleep 0.5
xdotool key alt+F4
sleep 1
[ -n "$(e2e_window "Give login name")" ] || fail "Escape or a close request left the prompt"
! e2e_program_ended || fail "Escape or a close request ended the program"
e2e_focus "Give login name"
xdotool type --delay 20 "Jo Ann "
e2e_shot "prompt"
xdotool key Return
wait_for 100 sh -c "grep -q '\"LoginNameUsed\"=\"Jo_Ann_\"' '$E2E_HIVE'" || fail "login not stored"
grep -q '"NoLogin"="1"' "$E2E_HIVE" || fail "NoLogin not stored"
kill "$E2E_PROGRAM"
wait_for 100 e2e_program_ended || fail "program did not end on SIGTERM"

e2e_start setpriv --reuid="$uid" --regid="$uid" --clear-groups
wait_for 100 xdotool search --class tesslane || fail "program did not start again"
sleep 1
[ -z "$(e2e_window 'Give login name')" ] || fail "asked again"
echo "login prompt: ok"
