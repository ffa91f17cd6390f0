#!/usr/bin/env bash
# New mail pushed over IMAP IDLE by the distribution's IMAP server: after the start-up check the
# program waits in IDLE (the server's own process title says so); a message the server saves
# meanwhile brings the new-mail icon and tooltip at once, with no check of its own (the minute
# timer is set to its longest). The server is restarted: the program connects again by itself,
# after a reconnect delay shortened by a test hook, and the next message is told the same way.
E2E_NAME=imap-idle
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_imap.sh"
trap e2e_imap_cleanup EXIT

e2e_imap 1
e2e_display
e2e_home
E2E_IMAP_ENV=(TESSLANE_IMAP_IDLE_RETRY_MS=500)
e2e_imap_start POPStartCheck 1 POPIntChecking 1 POPInterval 999
wait_for 150 e2e_tray_icon || fail "no tray icon"
E2E_MAIN_ICON="$(e2e_tray_icon)"
newmail_icon() { e2e_icons | grep -vx "$E2E_MAIN_ICON" | head -n1; }
no_newmail_icon() { [ -z "$(newmail_icon)" ]; }

wait_for 150 newmail_icon || fail "no new-mail icon after the start-up check"
wait_for 300 e2e_imap_idling || fail "no IDLE at the server: $(e2e_imap_sessions)"
e2e_double_click newmail_icon no_newmail_icon || fail "the new-mail icon stays after a double click"

# pushed <step> <messages>: a message saved while the program idles is told at once, with no
# login for a check.
pushed() {
    local logins
    logins="$(e2e_imap_logins)"
    e2e_imap_save INBOX "Message $2" || fail "$1: no message saved"
    wait_for 100 newmail_icon || fail "$1: no new-mail icon for a message saved in IDLE"
    e2e_tooltip_is "$E2E_MAIN_ICON" "You have new mail ! ($2)" ||
        fail "$1: tooltip: $(e2e_tooltip "$E2E_MAIN_ICON")"
    e2e_imap_messages "$2" || fail "$1: finger does not tell $2 messages: $(e2e_imap_finger)"
    e2e_shot "$1"
    [ "$(e2e_imap_logins)" = "$logins" ] || fail "$1: a check logged in"
    e2e_imap_idling || fail "$1: no IDLE after the news: $(e2e_imap_sessions)"
}
pushed pushed 2

# The server goes away under the waiting connection and comes back; the tries come at 0.5, 1.5,
# 3.5, 7.5, 15.5 and 30.5 seconds, so a restart slowed by load is met too.
e2e_double_click newmail_icon no_newmail_icon || fail "the new-mail icon stays after a double click"
e2e_imap 0
wait_for 600 e2e_imap_idling || fail "no IDLE after the server's restart: $(e2e_imap_sessions)"
pushed after-restart 3
echo "IMAP IDLE: ok"
