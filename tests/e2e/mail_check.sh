#!/usr/bin/env bash
# Mail as a user sets it up: notification enabled and the POP3 account typed into the setup
# dialog, "Check Mail" from the tray menu against the distribution's POP3 server with three
# messages; the tooltip and a finger query show the count. The new-mail icon is removed, one more
# message arrives, and the next check brings the icon back.
E2E_NAME=mail-check
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; e2e_cleanup' EXIT

e2e_pop3 alice 'pa55 word' 3
e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
e2e_start
wait_for 150 e2e_tray_icon || fail "no tray icon"

e2e_menu_command s "Tesslane Setup"  # &Setup...
e2e_focus "Tesslane Setup"
xdotool key ctrl+Tab
sleep 0.3
# General Setup: "Show mail last checked" on, then "Dissable Mail Notify" off.
xdotool key alt+s Tab space
sleep 0.2
e2e_shot "setup-general"
xdotool key ctrl+Tab
sleep 0.3
# E-Mail Notify opens with the server field focused.
xdotool type --delay 20 "127.0.0.1"
xdotool key Tab
xdotool type --delay 20 "alice"
xdotool key Tab
xdotool type --delay 20 "pa55 word"
e2e_shot "setup-mail"
xdotool key Return
wait_for 50 e2e_window_gone "Tesslane Setup" || fail "OK did not close the setup dialog"
grep -q '^"POPDissabled"="0"' "$E2E_HIVE" || fail "notification not enabled in the hive"
! grep -q 'pa55 word' "$E2E_HIVE" || fail "the password is in the hive in clear"

E2E_MAIN_ICON="$(e2e_tray_icon)"
newmail_icon() { e2e_icons | grep -vx "$E2E_MAIN_ICON" | head -n1; }
no_newmail_icon() { [ -z "$(newmail_icon)" ]; }
messages() { finger "$login@127.0.0.1" | grep -q "^Mail Last Checked: .* ($1 Messages)"; }
# "&Mail", "&Check Mail...": it opens no window, so the keys, then its result.
check_mail() {
    e2e_tray_menu
    xdotool key m
    sleep 0.3
    xdotool key c
}

check_mail
wait_for 100 newmail_icon || fail "no new-mail icon after the first check"
e2e_tooltip_is "$E2E_MAIN_ICON" "You have new mail ! (3)" ||
    fail "tooltip: $(e2e_tooltip "$E2E_MAIN_ICON")"
messages 3 || fail "finger does not show 3 messages: $(finger "$login@127.0.0.1")"
e2e_shot "new-mail"

# A double click on the new-mail icon takes it away.
e2e_double_click newmail_icon no_newmail_icon || fail "the new-mail icon stays after a double click"

e2e_pop3_deliver "Message 4"
check_mail
wait_for 100 newmail_icon || fail "no new-mail icon after the new message"
e2e_tooltip_is "$E2E_MAIN_ICON" "You have new mail ! (4)" ||
    fail "tooltip: $(e2e_tooltip "$E2E_MAIN_ICON")"
messages 4 || fail "finger does not show 4 messages: $(finger "$login@127.0.0.1")"
e2e_shot "new-mail-again"
[ "$(grep -c 'Login: user=<alice>' "$E2E_TMP/pop3/server.log")" = 2 ] || fail "not two logins"
echo "mail check: ok"
