#!/usr/bin/env bash
# The IMAP check from the tray menu against the distribution's IMAP server with three messages:
# the new-mail icon, the tooltip and the finger information tell them; a check with nothing new
# says so; one message deleted and another arriving (the same count) is new mail again. Then the
# failure boxes, each with the server's reply: a refused login, a folder that does not exist,
# and a server whose greeting is not OK.
E2E_NAME=imap-check
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_imap.sh"
trap e2e_imap_cleanup EXIT

e2e_imap 3
e2e_display
e2e_home
e2e_imap_start
wait_for 150 e2e_tray_icon || fail "no tray icon"
E2E_MAIN_ICON="$(e2e_tray_icon)"
newmail_icon() { e2e_icons | grep -vx "$E2E_MAIN_ICON" | head -n1; }
no_newmail_icon() { [ -z "$(newmail_icon)" ]; }
# "&Mail", "&Check Mail...": it opens no window, so the keys, then the check's LOGOUT at the
# server, which the program sends once it has its result.
check_mail() {
    local logouts
    logouts="$(logouts)"
    e2e_tray_menu
    xdotool key m
    sleep 0.3
    xdotool key c
    wait_for 150 logouts_above "$logouts" || fail "the check did not end"
}
logouts() { grep -c 'Disconnected: Logged out' "$E2E_TMP/pop3/server.log" || true; }
logouts_above() { (($(logouts) > $1)); }
# tooltip_is <step> <messages> <tooltip>: read before the finger query, whose own text would
# take the tooltip's place.
tooltip_is() {
    e2e_tooltip_is "$E2E_MAIN_ICON" "$3" || fail "$1: tooltip: $(e2e_tooltip "$E2E_MAIN_ICON")"
    e2e_imap_messages "$2" || fail "$1: no check of $2: $(e2e_imap_finger)"
}

check_mail
wait_for 100 newmail_icon || fail "no new-mail icon after the first check"
tooltip_is first 3 "You have new mail ! (3)"
e2e_shot new-mail
e2e_double_click newmail_icon no_newmail_icon || fail "the new-mail icon stays after a double click"

check_mail
tooltip_is unchanged 3 "No new mail (3)"
no_newmail_icon || fail "a new-mail icon with nothing new"

# The same count, a message that is new.
e2e_imap_expunge INBOX || fail "no message expunged"
e2e_imap_save INBOX "Message 4" || fail "no message saved"
check_mail
wait_for 100 newmail_icon || fail "no new-mail icon for a new message at the same count"
tooltip_is replaced 3 "You have new mail ! (3)"
e2e_shot new-mail-same-count
e2e_imap_stop_program

# <row name>|<settings>|<words of the box>: each from a start-up check.
rows=(
    "refused-login|POPPasswd wrong|error on password|[authenticationfailed] authentication failed"
    "missing-folder|IMAPFolder Nowhere|error on stat request|no mailbox doesn|exist: nowhere"
    "bad-greeting|POPPort 1144|pop server reported error on connect"
)
# A server too busy to serve: it says so in its greeting and closes.
/usr/bin/python3 - <<'PY' &
import socket
listener = socket.create_server(("127.0.0.1", 1144))
while True:
    client, _ = listener.accept()
    client.sendall(b"* BYE Too busy to serve you now\r\n")
    client.close()
PY
E2E_PIDS+=($!)
wait_for 100 nc -z 127.0.0.1 1144 || fail "the busy server does not answer"
for row in "${rows[@]}"; do
    IFS='|' read -r name settings _ <<<"$row"
    IFS='|' read -r -a words <<<"${row#*|*|}"
    # shellcheck disable=SC2086 # the settings are names and values without blanks
    e2e_imap_start POPStartCheck 1 $settings
    e2e_expect_box "$name" "${words[@]}"
    e2e_imap_stop_program
done
echo "IMAP check: ok"
