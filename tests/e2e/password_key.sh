#!/usr/bin/env bash
# A protected POP password whose key is away at start-up is kept: the program says so once, a
# save writes the sealed value back unchanged, and with the key back the next start logs in
# to the distribution's POP3 server with it.
E2E_NAME=password-key
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; e2e_cleanup' EXIT

e2e_pop3 alice 'pa55 word' 3
e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
key="$E2E_HOME/.local/share/tesslane/protect.key"
mkdir -p "$(dirname "$E2E_HIVE")"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login"
    printf '"%s"="%s"\r\n' POPServer 127.0.0.1 POPUser alice POPPasswd 'pa55 word' \
        POPDissabled 0 POPStartCheck 1 ShowMailChecked 1
} >"$E2E_HIVE"

# The stored form of the password: from its name to the first line that does not go on.
stored_password() { awk '/^"POPPasswd"=/{p=1} p{print; if (!/\\\r?$/) exit}' "$E2E_HIVE"; }
checked() { finger "$login@127.0.0.1" | grep -q '^Mail Last Checked: .* (3 Messages)'; }
exit_yes() {
    e2e_menu_command x Information  # E&xit
    e2e_focus Information
    xdotool key y
    wait_for 100 e2e_program_ended || fail "program still running after Exit"
}
# Boxes captioned "Tesslane" open during start-up, one after the other: prints how many came.
dismiss_boxes() {
    local count=0
    while wait_for 50 e2e_window Tesslane; do
        e2e_shot "box-$count"
        e2e_focus Tesslane
        xdotool key Return
        count=$((count + 1))
        wait_for 30 e2e_window_gone Tesslane || true
        [ "$count" -lt 5 ] || break
    done
    echo "$count"
}

# First start: the clear password logs in, and Exit stores it sealed.
e2e_start
wait_for 100 checked || fail "no mail check with the clear password"
exit_yes
sealed="$(stored_password)"
grep -q '^"POPPasswd"=hex:' <<<"$sealed" || fail "password not stored sealed: $sealed"
! grep -q 'pa55' "$E2E_HIVE" || fail "the clear password is still in the hive"

# Second start with the key away: said in a box, and Exit writes the sealed value back as it was.
mv "$key" "$key.away"
e2e_start
boxes="$(dismiss_boxes)"
[ "$boxes" -ge 1 ] || fail "no box about the unreadable password"
wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
exit_yes
[ "$(stored_password)" = "$sealed" ] || fail "the sealed password changed: $(stored_password)"

# Third start with the key back: the password opens and logs in; nothing is said.
mv "$key.away" "$key"
before="$(grep -c 'Login: user=<alice>' "$E2E_TMP/pop3/server.log")"
e2e_start
wait_for 100 checked || fail "no mail check with the key back"
after="$(grep -c 'Login: user=<alice>' "$E2E_TMP/pop3/server.log")"
[ "$after" -gt "$before" ] || fail "the server saw no new login"
[ -z "$(e2e_window Tesslane)" ] || fail "a box opened with the key back"
echo "password key: ok"
