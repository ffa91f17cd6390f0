#!/usr/bin/env bash
# The passwords in the desktop keyring (GNOME Keyring on the scenario's own session bus): turned on
# in Setup, the POP password goes into the keyring and out of the settings file, and the next start
# logs in to the distribution's POP3 server with it; moves on and off, each with the program killed
# between its two steps, lose nothing; nothing is sealed into the file while the keyring holds it.
E2E_NAME=keyring
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; e2e_cleanup' EXIT

e2e_pop3 alice 'pa55 word' 3
e2e_display
e2e_session_bus private
e2e_home
source "$(dirname "$0")/lib_keyring.sh"
e2e_keyring_start
E2E_LOGIN="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
key="$E2E_HOME/.local/share/tesslane/protect.key"
mkdir -p "$(dirname "$E2E_HIVE")"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$E2E_LOGIN"
    printf '"%s"="%s"\r\n' POPServer 127.0.0.1 POPUser alice POPPasswd 'pa55 word' \
        POPDissabled 0 POPStartCheck 1 ShowMailChecked 1
} >"$E2E_HIVE"

# A value as the file stores it: from its name to the first line that does not go on.
stored() { awk -v name="\"$1\"=" 'index($0, name) == 1 {p=1} p {print; if (!/\\\r?$/) exit}' "$E2E_HIVE" | tr -d '\r'; }
logins() { grep -c 'Login: user=<alice>' "$E2E_TMP/pop3/server.log" || true; }
more_logins() { [ "$(logins)" -gt "$1" ]; }
# is <value> <stored form>, as a check that wait_for repeats.
is() { [ "$(stored "$1")" = "$2" ]; }
# A start-up check logged in anew (with the password from wherever it was kept).
started_and_checked() {
    local before
    before="$(logins)"
    e2e_start "$@"
    wait_for 150 more_logins "$before" || fail "the start-up check did not log in"
    wait_for 100 finger_checked || fail "the check did not finish"
}
finger_checked() { finger "$E2E_LOGIN@127.0.0.1" | grep -q '^Mail Last Checked: .* (3 Messages)'; }
exit_yes() {
    e2e_menu_command x Information  # E&xit
    e2e_focus Information
    xdotool key y
    wait_for 100 e2e_program_ended || fail "program still running after Exit"
}
killed() {
    kill -9 "$E2E_PROGRAM"
    wait "$E2E_PROGRAM" 2>/dev/null || true
}
# Toggles "Keep passwords in the desktop &keyring" on the General Setup page and presses OK.
toggle_keyring() {
    e2e_menu_command s "Tesslane Setup"
    e2e_focus "Tesslane Setup"
    xdotool key ctrl+Tab
    # The box is enabled once the keyring has answered, at once on this bus.
    sleep 0.5
    xdotool key alt+k
    sleep 0.3
    e2e_shot "$1"
    xdotool key Return
    wait_for 50 e2e_window_gone "Tesslane Setup" || fail "OK did not close the setup dialog"
}
steps_seen() { grep -c "^keyring step: $1" "$E2E_TMP/program.log" || true; }
more_steps() { [ "$(steps_seen "$1")" -gt "$2" ]; }

# On: the keyring has the password, the file an empty value, and no key was made for sealing.
started_and_checked
toggle_keyring setup-keyring-on
wait_for 100 is POPPasswd '"POPPasswd"=""' || fail "the file still holds the password: $(stored POPPasswd)"
[ "$(stored PasswordStore)" = '"PasswordStore"="1"' ] || fail "not stored: $(stored PasswordStore)"
[ "$(e2e_keyring_lookup POPPasswd)" = 'pa55 word' ] || fail "the keyring lacks the password"
exit_yes
[ "$(stored POPPasswd)" = '"POPPasswd"=""' ] || fail "Exit wrote the password into the file"
! grep -q 'pa55' "$E2E_HIVE" || fail "the password is in the file"
# Nothing sealed in the file, and no key made for sealing.
untouched() {
    [ "$(stored POPPasswd)" = '"POPPasswd"=""' ] || fail "$1: the file holds the password: $(stored POPPasswd)"
    ! grep -q 'hex:' "$E2E_HIVE" || fail "$1: a sealed value in the file"
    [ ! -e "$key" ] || fail "$1: a key for sealing was made while the keyring holds the password"
}
untouched "after the move"

# Load after a restart: the check logs in with the keyring's password; Exit leaves the file as it was.
started_and_checked
[ -z "$(e2e_window Tesslane)" ] || fail "a box opened at start-up"
exit_yes
untouched "after a start from the keyring"

# Off, killed after the file was saved and before the keyring entry went: in both places.
seen="$(steps_seen 'POPPasswd sealed in the file')"
started_and_checked TESSLANE_KEYRING_STEP_PAUSE_MS=30000
toggle_keyring setup-keyring-off
wait_for 100 more_steps 'POPPasswd sealed in the file' "$seen" || fail "no pause after the file's save"
killed
stored POPPasswd | grep -q '^"POPPasswd"=hex:' || fail "the file lacks the sealed password: $(stored POPPasswd)"
[ "$(stored PasswordStore)" = '"PasswordStore"="0"' ] || fail "still the keyring: $(stored PasswordStore)"
[ "$(e2e_keyring_lookup POPPasswd)" = 'pa55 word' ] || fail "the keyring entry went before the end of the move"
started_and_checked

# On, killed after the keyring confirmed and before the file was saved: in both places again.
seen="$(steps_seen 'POPPasswd stored in the keyring')"
exit_yes
sealed="$(stored POPPasswd)"
started_and_checked TESSLANE_KEYRING_STEP_PAUSE_MS=30000
toggle_keyring setup-keyring-on-again
wait_for 100 more_steps 'POPPasswd stored in the keyring' "$seen" || fail "no pause after the keyring's confirmation"
killed
[ "$(stored POPPasswd)" = "$sealed" ] || fail "the file's sealed password changed before the save: $(stored POPPasswd)"
[ "$(e2e_keyring_lookup POPPasswd)" = 'pa55 word' ] || fail "the keyring lacks the password"
# The next start uses the file's; the next save finishes the move.
started_and_checked
e2e_menu_command s "Tesslane Setup"
e2e_focus "Tesslane Setup"
xdotool key Return
wait_for 100 is POPPasswd '"POPPasswd"=""' || fail "the next save did not finish the move: $(stored POPPasswd)"
exit_yes
started_and_checked
echo "keyring: ok"
