#!/usr/bin/env bash
# A message typed into the send-mail window reaches a real SMTP server (aiosmtpd) that requires
# TLS and a login, with a test CA and server certificate made here by openssl: with STARTTLS on
# the submission port 587 and with TLS from the first byte on port 465, each time logged in. A
# wrong password gives the login refusal box and sends no MAIL FROM; a server without STARTTLS
# gives its own box and receives no MAIL FROM either. (The login is in the hive as an earlier
# installation would have left it, in clear; that it is sealed once saved is tst_SmtpLoginSettings'.)
# Text outside ASCII goes to the server that offers 8BITMIME as 8-bit data and reads back as typed.
E2E_NAME=send-mail-tls
[ -x /usr/bin/aiosmtpd ] || { echo "send mail tls: aiosmtpd missing (scripts/setup installs it)"; exit 1; }
source "$(dirname "$0")/lib.sh"
peer_script="$(cd "$(dirname "$0")/../support" && pwd)/smtp_tls_peer.py"

pki="$E2E_TMP/pki"
mkdir -p "$pki"
(
    cd "$pki"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key \
        -out ca.pem -subj "/CN=Tesslane e2e CA" -days 2 \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key \
        -out server.csr -subj "/CN=127.0.0.1"
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile server.ext -out server.pem
) >"$E2E_TMP/openssl.log" 2>&1 || fail "no test certificates: $(cat "$E2E_TMP/openssl.log")"

user="jane@example.org"
password="Tr0ub4dor-e2e"
# peer <name> <mode> <port>: an aiosmtpd server accepting the one login.
peer() {
    /usr/bin/python3 "$peer_script" --mode "$2" --port "$3" --cert "$pki/server.pem" \
        --key "$pki/server.key" --user "$user" --password "$password" \
        --record "$E2E_TMP/$1.record" --maildir "$E2E_TMP/$1.mail" >"$E2E_TMP/$1.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 100 grep -q PORT "$E2E_TMP/$1.log" || fail "the $1 server does not start"
}
peer submission starttls 587
peer smtps implicit 465
peer cleartext plain 2525

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"

# settings <security> <port> <password>: the hive of a fresh start; the listeners stay closed.
settings() {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Enable"="0"\r\n"EnableDayTime"="0"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n"SMTPServer"="127.0.0.1"\r\n"EMailAddress"="me@example.org"\r\n"SMTPSecurity"="%s"\r\n"SMTPPort"="%s"\r\n"SMTPAuth"="1"\r\n"SMTPUser"="%s"\r\n"SMTPPasswd"="%s"\r\n"TLSCAFile"="%s"\r\n' \
        "$login" "$1" "$2" "$user" "$3" "$pki/ca.pem" >"$E2E_HIVE"
}

# The text of the message box on screen, read by character recognition.
box_text() {
    local w
    w="$(e2e_window Tesslane)"
    [ -n "$w" ] || return 1
    import -window "$w" "$E2E_TMP/box.png"
    convert "$E2E_TMP/box.png" -resize 300% -colorspace Gray "$E2E_TMP/box-large.png"
    tesseract "$E2E_TMP/box-large.png" - --psm 6 2>/dev/null | tr '\n' ' '
}

# Answers the box on screen; waits until it is gone (another may follow at once).
dismiss_box() {
    local w
    w="$(e2e_window Tesslane)"
    e2e_focus Tesslane
    xdotool key Return
    wait_for 50 sh -c "! xdotool search --onlyvisible --name '^Tesslane\$' | grep -qx '$w'" ||
        fail "the box stays"
    sleep 0.3
}

# send <shot> [subject] [message]: starts the program, types a message into the send-mail window
# and sends it.
send() {
    e2e_start
    local opened=
    for _ in 1 2 3; do
        e2e_tray_menu
        xdotool key m # &Mail
        sleep 0.3
        xdotool key e # S&end E-Mail...
        if wait_for 50 e2e_window "Send E-Mail"; then opened=1; break; fi
        xdotool key Escape Escape
    done
    [ -n "$opened" ] || fail "no send-mail window"
    e2e_focus "Send E-Mail"
    xdotool type --delay 30 "rcpt@example.org"
    xdotool key Tab
    e2e_enter_text "${2:-Over TLS $1}"
    xdotool key Tab
    e2e_enter_text "${3:-Hello over $1.}"
    xdotool key alt+s
    wait_for 300 e2e_window Tesslane || fail "$1: no box after sending"
    sleep 0.3
    e2e_shot "$1"
}

# stop: the program ends as the session would end it, so the next start reads the new hive.
stop() {
    kill "$E2E_PROGRAM"
    wait_for 100 e2e_program_ended || fail "the program does not end"
}

# arrived <server> <what>: one message in the server's folder, sent over TLS after the login.
arrived() {
    wait_for 50 sh -c "ls '$E2E_TMP/$1.mail' | grep -q ." || fail "$2: nothing arrived"
    grep -q "Subject: Over TLS $2" "$E2E_TMP/$1.mail"/*.eml || fail "$2: not the message typed"
    grep -q "^MAIL FROM:<me@example.org> tls=1 auth=1$" "$E2E_TMP/$1.record" ||
        fail "$2: MAIL FROM not over TLS after the login: $(cat "$E2E_TMP/$1.record")"
    [ -z "$(grep 'tls=0' "$E2E_TMP/$1.record" | grep -v '^EHLO ')" ] ||
        fail "$2: more than EHLO in clear"
}

settings 2 "" "$password"
send starttls
text="$(box_text)"
echo "$text" | grep -qi "sent succes" || fail "starttls: the box reads: $text"
dismiss_box
arrived submission starttls
stop

settings 1 "" "$password"
send implicit
text="$(box_text)"
echo "$text" | grep -qi "sent succes" || fail "implicit: the box reads: $text"
dismiss_box
arrived smtps implicit
stop

settings 2 "" "not the password"
before="$(grep -c MAIL "$E2E_TMP/submission.record" || true)"
send wrong-password
text="$(box_text)"
echo "$text" | grep -qi "refused the login" || fail "wrong password: the box reads: $text"
dismiss_box
wait_for 50 e2e_window Tesslane || fail "wrong password: no failure box"
text="$(box_text)"
echo "$text" | grep -qi "unable to send" || fail "wrong password: the second box reads: $text"
dismiss_box
[ "$(grep -c MAIL "$E2E_TMP/submission.record" || true)" = "$before" ] ||
    fail "wrong password: MAIL FROM was sent"
stop

settings 2 2525 "$password"
send no-starttls
text="$(box_text)"
echo "$text" | grep -qi "refused STARTTLS" || fail "no STARTTLS: the box reads: $text"
dismiss_box
wait_for 50 e2e_window Tesslane || fail "no STARTTLS: no failure box"
dismiss_box
! grep -q "MAIL" "$E2E_TMP/cleartext.record" || fail "no STARTTLS: MAIL FROM was sent"
[ "$(cat "$E2E_TMP/cleartext.record")" = "EHLO tesslane.invalid tls=0 auth=0" ] ||
    fail "no STARTTLS: the server heard $(cat "$E2E_TMP/cleartext.record")"

# Text outside ASCII to a server that offers 8BITMIME: the body goes as typed, MAIL FROM says so,
# and the mail reads back as typed, labelled as UTF-8.
stop
rm -f "$E2E_TMP/submission.mail"/*.eml
settings 2 "" "$password"
send utf8 "Grüße € über TLS" "Grüße, Jürgen! a=b für 5 €"
text="$(box_text)"
echo "$text" | grep -qi "sent succes" || fail "utf8: the box reads: $text"
dismiss_box
wait_for 50 sh -c "ls '$E2E_TMP/submission.mail' | grep -q ." || fail "utf8: nothing arrived"
grep -q "^MAIL FROM:<me@example.org> BODY=8BITMIME tls=1 auth=1$" "$E2E_TMP/submission.record" ||
    fail "utf8: MAIL FROM without BODY=8BITMIME: $(cat "$E2E_TMP/submission.record")"
/usr/bin/python3 - "$E2E_TMP/submission.mail"/*.eml <<'PY' || fail "utf8: the message does not read as typed"
import email, email.policy, sys
raw = open(sys.argv[1], "rb").read()
m = email.message_from_bytes(raw, policy=email.policy.default)
assert m["Subject"] == "Grüße € über TLS", m["Subject"]
assert m["MIME-Version"] == "1.0", m["MIME-Version"]
assert m.get_content_type() == "text/plain" and m.get_content_charset() == "utf-8", m["Content-Type"]
assert m["Content-Transfer-Encoding"] == "8bit", m["Content-Transfer-Encoding"]
head = raw.split(b"\r\n\r\n", 1)[0]
assert max(head) < 128, head
body = m.get_content().replace("\r\n", "\n")
assert body == "Grüße, Jürgen! a=b für 5 €\n\n", repr(body)
PY
cp "$E2E_TMP/submission.mail"/*.eml "$E2E_ARTIFACTS/$E2E_NAME-utf8.eml"
stop
echo "send mail tls: ok"
