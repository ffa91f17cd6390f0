#!/usr/bin/env bash
# The IMAP check of one folder against the distribution's IMAP server, a start-up check for each
# row: the INBOX, folders whose names have blanks, non-ASCII letters, "&" and quotes (made by the
# server's own tool, named in the settings as the user writes them), and a server that greets
# with PREAUTH. Each check finds its own folder's count, and the settings keep the name as written.
E2E_NAME=imap-folders
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_imap.sh"
trap e2e_imap_cleanup EXIT

e2e_imap 3
e2e_home
preauth_port=1143
e2e_imap_preauth "$preauth_port"

# <row name>|<folder>|<port>|<messages>
rows=(
    "inbox|INBOX|143|3"
    "blank|Team Mail|143|1"
    "non-ASCII|Café Übersicht|143|2"
    "ampersand and quotes|R&D \"Q1\" \\ Ölmühle|143|4"
    "PREAUTH|Team Mail|$preauth_port|1"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name folder port count <<<"$row"
    [ "$folder" = INBOX ] || e2e_doveadm mailbox status -u "$E2E_IMAP_USER" messages "$folder" \
        >/dev/null 2>&1 || e2e_imap_folder "$folder" || fail "$name: no folder $folder"
    while (($(e2e_doveadm mailbox status -u "$E2E_IMAP_USER" messages "$folder" |
        sed 's/.*messages=//') < count)); do
        e2e_imap_save "$folder" "Message for $folder" || fail "$name: no message saved"
    done
done

for row in "${rows[@]}"; do
    IFS='|' read -r name folder port count <<<"$row"
    logins="$(e2e_imap_logins)"
    e2e_imap_hive POPStartCheck 1 POPPort "$port" IMAPFolder "$folder"
    written="$(grep '^"IMAPFolder"=' "$E2E_HIVE")"
    QT_QPA_PLATFORM=offscreen e2e_start
    wait_for 100 nc -z 127.0.0.1 79 || fail "$name: port 79 does not answer"
    wait_for 150 e2e_imap_messages "$count" || fail "$name: no check of $count: $(e2e_imap_finger)"
    e2e_imap_stop_program
    [ "$(grep '^"IMAPFolder"=' "$E2E_HIVE")" = "$written" ] ||
        fail "$name: the folder setting changed: $(grep '^"IMAPFolder"=' "$E2E_HIVE")"
    if [ "$port" = "$preauth_port" ]; then
        [ "$(e2e_imap_logins)" = "$logins" ] || fail "$name: a login after PREAUTH"
        # The server's process logs each session it ends; LOGOUT ends it.
        wait_for 50 grep -q 'Disconnected: Logged out' "$E2E_TMP/preauth.log" ||
            fail "$name: no LOGOUT: $(cat "$E2E_TMP/preauth.log")"
    else
        [ "$(e2e_imap_logins)" = $((logins + 1)) ] || fail "$name: not one login"
    fi
done
echo "IMAP folders: ok"
