#!/usr/bin/env bash
# The POP password kept in the desktop keyring (GNOME Keyring on the scenario's own session bus)
# when the keyring cannot give it at start-up: locked, with an unlock prompt nobody answers, and
# absent. Each time one box says so, finger answers meanwhile, the settings file keeps its empty
# value and the keyring its entry, and once the keyring is back and unlocked the next start logs
# in to the distribution's POP3 server with the password.
E2E_NAME=keyring-locked
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; e2e_cleanup' EXIT
prompter=/usr/libexec/gcr-prompter
[ -x "$prompter" ] || e2e_skip "no unlock prompter ($prompter, package gcr)"

e2e_pop3 alice 'pa55 word' 3
e2e_display
e2e_session_bus private
e2e_home
source "$(dirname "$0")/lib_keyring.sh"
e2e_keyring_start
E2E_LOGIN="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
# As an earlier run that kept the password in the keyring left it: the entry under the attributes
# the program's library gives it, an empty value in the file.
printf 'pa55 word' | secret-tool store --label="Tesslane" server Tesslane user "$E2E_LOGIN/POPPasswd" \
    type plaintext || fail "could not store the entry"
mkdir -p "$(dirname "$E2E_HIVE")"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$E2E_LOGIN"
    printf '"%s"="%s"\r\n' POPServer 127.0.0.1 POPUser alice POPPasswd '' POPDissabled 0 \
        POPStartCheck 1 ShowMailChecked 1 PasswordStore 1
} >"$E2E_HIVE"
stored() { awk -v name="\"$1\"=" 'index($0, name) == 1 {p=1} p {print; if (!/\\\r?$/) exit}' "$E2E_HIVE" | tr -d '\r'; }
logins() { grep -c 'Login: user=<alice>' "$E2E_TMP/pop3/server.log" || true; }
finger_checked() { finger "$E2E_LOGIN@127.0.0.1" | grep -q '^Mail Last Checked: .* (3 Messages)'; }
exit_yes() {
    e2e_menu_command x Information  # E&xit
    e2e_focus Information
    xdotool key y
    wait_for 100 e2e_program_ended || fail "program still running after Exit"
}
box_says_keyring() { e2e_box_text | grep -q 'desktop keyring'; }
# The start-up box about the keyring, then the usual one about the missing password.
unreadable_at_start() {
    wait_for 150 e2e_window Tesslane || fail "$1: no box at start-up"
    wait_for 30 box_says_keyring || fail "$1: the box says: $(e2e_box_text)"
    e2e_shot "$1"
    nc -z 127.0.0.1 79 || fail "$1: finger does not answer"
    e2e_focus Tesslane
    xdotool key Return
    wait_for 50 e2e_box_text_is_warning || fail "$1: no warning about the password: $(e2e_box_text)"
    e2e_focus Tesslane
    xdotool key Return
    wait_for 50 e2e_window_gone Tesslane || fail "$1: a third box"
}
e2e_box_text_is_warning() { e2e_box_text | grep -q 'pop3 password'; }
# Exit saved: the file's empty value and the keyring's entry are as they were; no login was tried.
kept() {
    [ "$(stored POPPasswd)" = '"POPPasswd"=""' ] || fail "$1: the file's value changed: $(stored POPPasswd)"
    [ "$(stored PasswordStore)" = '"PasswordStore"="1"' ] || fail "$1: the store changed"
    [ "$(logins)" = 0 ] || fail "$1: a login without the password"
}

# Locked, with no prompter on the bus: the read fails at once.
e2e_keyring_lock
e2e_start
unreadable_at_start locked
exit_yes
kept locked
[ "$(e2e_keyring_locked_items POPPasswd)" = 1 ] || fail "the locked entry is gone"

# Locked, with a prompter that shows the unlock prompt and nobody to answer it: finger and daytime
# answer meanwhile, and the limit (shortened by a test hook) ends the wait.
env HOME="$E2E_HOME" "$prompter" >"$E2E_TMP/prompter.log" 2>&1 &
prompter_pid=$!
E2E_PIDS+=("$prompter_pid")
prompter_on_bus() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.gnome.keyring.SystemPrompter | grep -q true
}
wait_for 100 prompter_on_bus || fail "the prompter is not on the bus"
prompt_shown() { [ -n "$(xdotool search --onlyvisible --class gcr-prompter 2>/dev/null | head -n1)" ]; }
e2e_start TESSLANE_KEYRING_LIMIT_MS=8000
wait_for 100 prompt_shown || { cat "$E2E_TMP/prompter.log" "$E2E_TMP/keyring.log" >&2; fail "no unlock prompt"; }
e2e_shot prompt
finger "@127.0.0.1" | grep -q "$E2E_LOGIN" || fail "finger does not answer during the prompt"
[ -n "$(nc -w 2 127.0.0.1 13)" ] || fail "daytime does not answer during the prompt"
e2e_window_gone Tesslane || fail "a box before the limit"
wait_for 150 e2e_window Tesslane || fail "no box once the limit passed"
# The prompt holds the keyboard; it goes away with its prompter, as it would with the user's
# Cancel, long after the program stopped waiting.
kill "$prompter_pid"
wait "$prompter_pid" 2>/dev/null || true
unreadable_at_start "prompt-unanswered"
exit_yes
kept "prompt unanswered"

# Absent: no Secret Service on the bus.
e2e_keyring_stop
e2e_start
unreadable_at_start absent
exit_yes
kept absent

# Back and unlocked: the entry kept all along logs in.
e2e_keyring_start
e2e_start
wait_for 150 finger_checked || fail "no mail check with the keyring back"
[ "$(logins)" = 1 ] || fail "the server saw no login"
[ -z "$(e2e_window Tesslane)" ] || fail "a box opened with the keyring back"
echo "keyring locked: ok"
