#!/usr/bin/env bash
# The start-up mail check against the distribution's POP3 server: three messages found, and the
# finger information shows when the mail was checked and how many messages there were.
E2E_NAME=startup-mail-check
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; e2e_cleanup' EXIT

e2e_pop3 alice 'pa55 word' 3
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login"
    printf '"%s"="%s"\r\n' POPServer 127.0.0.1 POPUser alice POPPasswd 'pa55 word' \
        POPDissabled 0 POPStartCheck 1 ShowMailChecked 1
} >"$E2E_HIVE"
before="$(date +%s)"
QT_QPA_PLATFORM=offscreen e2e_start
wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"

checked() { finger "$login@127.0.0.1" | grep -q '^Mail Last Checked: .* (3 Messages)'; }
wait_for 100 checked || fail "no mail check result: $(finger "$login@127.0.0.1")"
after="$(date +%s)"
line="$(finger "$login@127.0.0.1" | grep '^Mail Last Checked: ')"
when="$(echo "$line" | sed -E 's/^Mail Last Checked: (.*) \(3 Messages\)$/\1/')"
# The locale's short date, a blank, and the long time without a time zone.
[[ "$when" =~ [0-9]{4}\ [0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] || fail "check time text: $line"
stamp="$(date -d "$when" +%s)" || fail "check time text: $line"
((stamp >= before - 1 && stamp <= after + 1)) || fail "check time $when is not the check's"
grep -q 'Login: user=<alice>' "$E2E_TMP/pop3/server.log" || fail "the server saw no login"
echo "$line" >"$E2E_ARTIFACTS/$E2E_NAME.txt"
echo "mail check at start-up: ok"
