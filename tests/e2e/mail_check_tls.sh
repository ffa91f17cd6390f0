#!/usr/bin/env bash
# The mail check over TLS against the distribution's POP3 server with "ssl = required" and a test
# CA and server certificates made here with openssl: POP3S on port 995 and STLS on port 110 find
# the three messages with the CA given in TLSCAFile; an untrusted certificate and one for another
# name end in the failure box with no login at the server; a server without TLS refuses STLS, and
# no USER is sent to it.
E2E_NAME=mail-check-tls
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; e2e_cleanup' EXIT

e2e_test_pki
pki="$E2E_PKI"

# pop3_with <ssl> [<certificate name>]: (re)starts the server with that TLS setting.
pop3_with() {
    if [ -n "${E2E_POP3_CONF:-}" ]; then
        dovecot -c "$E2E_POP3_CONF" stop 2>/dev/null || true
        wait_for 100 sh -c '! nc -z 127.0.0.1 110 && ! nc -z 127.0.0.1 995' ||
            fail "the POP3 server does not stop"
    fi
    E2E_POP3_SSL="$1" E2E_POP3_CERT="$pki/${2:-localhost}.pem" E2E_POP3_KEY="$pki/${2:-localhost}.key" \
        E2E_POP3_PORT="${E2E_POP3_PORT:-110}" e2e_pop3 alice 'pa55 word' "${messages:-0}"
    messages=0
}
logins() { grep -c 'Login: user=<alice>' "$E2E_TMP/pop3/server.log" || true; }
auth_attempts() { grep -c 'user=<alice>' "$E2E_TMP/pop3/server.log" || true; }

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"
# run_check <security> <port> <CA file>: a start with a check at start-up against localhost.
run_check() {
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"EnableDayTime"="0"\r\n'
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login"
        printf '"%s"="%s"\r\n' POPServer localhost POPUser alice POPPasswd 'pa55 word' \
            POPDissabled 0 POPStartCheck 1 ShowMailChecked 1 POPSecurity "$1" POPPort "$2" \
            TLSCAFile "$3"
    } >"$E2E_HIVE"
    e2e_start
    wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
}
stop_program() {
    kill "$E2E_PROGRAM" 2>/dev/null || true
    wait_for 100 e2e_program_ended || fail "the program did not end"
}
checked() { finger "$login@127.0.0.1" | grep -q '^Mail Last Checked: .* (3 Messages)'; }
# The text of the box captioned "Tesslane", read by character recognition, in lower case.
box_text() {
    local w
    w="$(e2e_window Tesslane)"
    [ -n "$w" ] || return 1
    import -window "$w" "$E2E_TMP/box.png"
    convert "$E2E_TMP/box.png" -resize 300% -colorspace Gray "$E2E_TMP/box-large.png"
    tesseract "$E2E_TMP/box-large.png" - --psm 6 2>/dev/null | tr '\n' ' ' | tr 'A-Z' 'a-z'
}
# expect_box <name> <words...>: the failure box shows each of the words; it is then dismissed.
expect_box() {
    local name="$1" text
    shift
    wait_for 150 e2e_window Tesslane || fail "$name: no box"
    sleep 0.5
    e2e_shot "$name"
    text="$(box_text)"
    for word in "$@"; do
        grep -qF "$word" <<<"$text" || fail "$name: the box does not say '$word': $text"
    done
    e2e_focus Tesslane
    xdotool key Return
    wait_for 50 e2e_window_gone Tesslane || fail "$name: the box stays"
}

messages=3 pop3_with required

# POP3S on the standard port 995, trusting the test CA.
run_check 1 "" "$pki/ca.pem"
wait_for 150 checked || fail "POP3S: no mail check result: $(finger "$login@127.0.0.1")"
[ -z "$(e2e_window Tesslane)" ] || fail "POP3S: a box opened"
stop_program
[ "$(logins)" = 1 ] || fail "POP3S: not one login"
grep 'Login: user=<alice>' "$E2E_TMP/pop3/server.log" | grep -q 'lip=127.0.0.1.*TLS' ||
    fail "POP3S: the login was not over TLS"

# STLS on the standard port 110.
run_check 2 "" "$pki/ca.pem"
wait_for 150 checked || fail "STLS: no mail check result: $(finger "$login@127.0.0.1")"
stop_program
[ "$(logins)" = 2 ] || fail "STLS: not a second login"
[ "$(grep 'Login: user=<alice>' "$E2E_TMP/pop3/server.log" | grep -c 'TLS')" = 2 ] ||
    fail "STLS: the login was not over TLS"

# The certificate untrusted without the CA: the box, and no login attempt at the server.
attempts="$(auth_attempts)"
run_check 1 "" ""
expect_box untrusted "secure connection" "failed" "verify"
stop_program
[ "$(auth_attempts)" = "$attempts" ] || fail "untrusted: the server saw a login attempt"

# A certificate for another name, with the CA given, over STLS: the same.
pop3_with required other
run_check 2 "" "$pki/ca.pem"
expect_box other-name "secure connection" "failed" "mismatch"
stop_program
[ "$(auth_attempts)" = "$attempts" ] || fail "other name: the server saw a login attempt"

# A server without TLS behind a relay that records what the program says: STLS is refused, and
# nothing follows it.
E2E_POP3_PORT=1110 pop3_with no
/usr/bin/python3 - "$E2E_TMP/said" <<'PY' &
import socket, sys, threading
said = open(sys.argv[1], "wb", buffering=0)
listener = socket.create_server(("127.0.0.1", 110))
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", 1110))
    def pump(src, dst, keep):
        while True:
            data = src.recv(4096)
            if not data:
                break
            if keep:
                said.write(data)
            dst.sendall(data)
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    threading.Thread(target=pump, args=(server, client, False), daemon=True).start()
    threading.Thread(target=pump, args=(client, server, True), daemon=True).start()
PY
E2E_PIDS+=($!)
wait_for 100 nc -z 127.0.0.1 110 || fail "the relay does not answer"
: >"$E2E_TMP/said"
run_check 2 "" "$pki/ca.pem"
expect_box plain-server "refused stls" "err"
stop_program
[ "$(tr -d '\r' <"$E2E_TMP/said")" = STLS ] || fail "plain server: the program said $(cat -A "$E2E_TMP/said")"
[ "$(auth_attempts)" = "$attempts" ] || fail "plain server: the server saw a login attempt"
echo "mail check over TLS: ok"
