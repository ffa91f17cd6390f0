#!/usr/bin/env bash
# The setup dialog, opened by a double click on the tray icon: a real name and a plan file typed
# and confirmed with Enter are in the hive and in the next finger reply; a trusted certificates file
# that is not there is refused with the system's reason; the About box, closed from the window
# manager, leaves its menu item usable, so a second box opens.
E2E_NAME=setup-dialog
source "$(dirname "$0")/lib.sh"

closed() { [ -z "$(e2e_window "$1")" ]; }

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
e2e_start
wait_for 150 e2e_tray_icon || fail "no tray icon"
wait_for 100 sh -c 'nc -z 127.0.0.1 79' || fail "port 79 does not answer"

plan="$E2E_HOME/my plan.txt"
printf 'Ship the release.\nThen rest.\n' >"$plan"
e2e_double_click e2e_tray_icon e2e_window "Tesslane Setup" || fail "a double click did not open the setup dialog"
e2e_client_size "Tesslane Setup" 353 357
e2e_focus "Tesslane Setup"
# The row of tabs has the keyboard first; the real name is two fields on, the plan three more.
xdotool key Tab Tab ctrl+a
xdotool type --delay 20 "Jane Q Doe"
xdotool key Tab Tab Tab ctrl+a
xdotool type --delay 20 "$plan"
e2e_shot "setup-edited"
xdotool key Return
wait_for 50 closed "Tesslane Setup" || fail "OK did not close the dialog"
grep -q '^"RealName"="Jane Q Doe"' "$E2E_HIVE" || fail "real name not saved"
grep -qF "\"Plan\"=\"$plan\"" "$E2E_HIVE" || fail "plan file not saved"
info="$(finger "$login@127.0.0.1")"
echo "$info" | grep -q "^Real Name: Jane Q Doe" || fail "finger reply: $info"
echo "$info" | grep -A2 '^Plan:' | grep -q '^Ship the release\.' || fail "no plan in: $info"
echo "$info" >"$E2E_ARTIFACTS/$E2E_NAME-finger.txt"

# Every page, for the record; Escape leaves without a change.
e2e_menu_command s "Tesslane Setup"
e2e_focus "Tesslane Setup"
for page in user-info general-setup mail-notify mail-send programs; do
    e2e_shot "setup-$page"
    xdotool key ctrl+Tab
    sleep 0.2
done
xdotool key Escape
wait_for 50 closed "Tesslane Setup" || fail "Escape did not close the dialog"

# A trusted certificates file that is not there, typed on the send page and confirmed: the box
# gives the system's reason, the dialog stays, nothing is saved.
saved="$(cksum <"$E2E_HIVE")"
e2e_menu_command s "Tesslane Setup"
e2e_focus "Tesslane Setup"
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab
sleep 0.2
# The page's first field, the server, has the keyboard; the certificates are seven fields on.
xdotool key Tab Tab Tab Tab Tab Tab Tab
xdotool type --delay 20 "$E2E_HOME/no such ca.pem"
e2e_shot "setup-certificates-typed"
xdotool key Return
wait_for 100 e2e_window Tesslane || fail "no box for a missing certificates file"
sleep 0.5
e2e_shot "setup-certificates-refused"
text="$(e2e_box_text)"
for words in "trusted certificates file cannot be used" "no such file or directory"; do
    grep -qF "$words" <<<"$text" || fail "the box does not say '$words': $text"
done
e2e_focus Tesslane
xdotool key Return
wait_for 50 e2e_window_gone Tesslane || fail "the box stays"
[ -n "$(e2e_window "Tesslane Setup")" ] || fail "a refused OK closed the dialog"
e2e_focus "Tesslane Setup"
xdotool key Escape
wait_for 50 closed "Tesslane Setup" || fail "Escape did not close the dialog"
[ "$(cksum <"$E2E_HIVE")" = "$saved" ] || fail "a refused OK saved the settings"

e2e_menu_command a About  # &About...
e2e_client_size About 298 258
e2e_shot "about"
# On a busy machine the keys can reach the box before the window manager has given it the focus.
for _ in 1 2 3; do
    closed About && break
    e2e_focus About
    xdotool key alt+F4
    wait_for 50 closed About && break
done
closed About || fail "the About box did not close"
e2e_menu_command a About
echo "setup dialog: ok"
