#!/usr/bin/env bash
# A message typed into the send-mail window, as a user types it, reaches a real SMTP server on
# the real port 25 and lands in its mailbox with the three header lines and the body as typed; a
# second one with text outside ASCII reads back as typed with Python's email package.
E2E_NAME=send-mail
[ -x /usr/bin/aiosmtpd ] || { echo "send mail: aiosmtpd missing (scripts/setup installs it)"; exit 1; }
source "$(dirname "$0")/lib.sh"

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"
# Only the mail part is looked at here, so the listeners stay closed.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Enable"="0"\r\n"EnableDayTime"="0"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n"SMTPServer"="127.0.0.1"\r\n"EMailAddress"="me@example.org"\r\n' \
    "$login" >"$E2E_HIVE"

maildir="$E2E_TMP/Maildir"
/usr/bin/aiosmtpd -n -l 127.0.0.1:25 -c aiosmtpd.handlers.Mailbox "$maildir" \
    >"$E2E_TMP/aiosmtpd.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 100 nc -z 127.0.0.1 25 || fail "the SMTP server does not answer"

e2e_start
opened=
for _ in 1 2 3; do
    e2e_tray_menu
    xdotool key m # &Mail
    sleep 0.3
    xdotool key e # S&end E-Mail...
    if wait_for 50 e2e_window "Send E-Mail"; then opened=1; break; fi
    xdotool key Escape Escape
done
[ -n "$opened" ] || fail "no send-mail window"
e2e_client_size "Send E-Mail" 353 293
e2e_focus "Send E-Mail"

xdotool type --delay 30 "jane@example.org"
xdotool key Tab
xdotool type --delay 30 "Greetings from the tray"
xdotool key Tab
xdotool type --delay 30 "Hello Jane,"
xdotool key Return
xdotool type --delay 30 ".a line that begins with a full stop"
xdotool key Return
xdotool key Return
xdotool type --delay 30 "Bye."
e2e_shot "typed"
xdotool key alt+s

wait_for 150 e2e_window Tesslane || fail "no box after sending"
e2e_shot "sent"
e2e_focus Tesslane
xdotool key Return
wait_for 50 sh -c "[ -z \"\$(xdotool search --onlyvisible --name '^Send E-Mail\$')\" ]" ||
    fail "send-mail window still shown"
[ -z "$(e2e_window 'Sending Mail')" ] || fail "progress window still shown"

wait_for 50 sh -c "ls '$maildir/new' | grep -q ." || fail "nothing in the mailbox"
/usr/bin/python3 - "$maildir" <<'PY' || fail "the message in the mailbox is not the one typed"
import mailbox, sys
messages = list(mailbox.Maildir(sys.argv[1], create=False))
assert len(messages) == 1, len(messages)
m = messages[0]
assert m["To"] == "jane@example.org", m["To"]
assert m["From"] == "me@example.org", m["From"]
assert m["Subject"] == "Greetings from the tray", m["Subject"]
assert m["X-MailFrom"] == "me@example.org", m["X-MailFrom"]
assert m["X-RcptTo"] == "jane@example.org", m["X-RcptTo"]
body = m.get_payload().replace("\r\n", "\n")
typed = "Hello Jane,\n.a line that begins with a full stop\n\nBye.\n"
# The end of the data follows the last line's own line end, so one empty line closes the body.
assert body == typed + "\n", repr(body)
PY
cp "$maildir"/new/* "$E2E_ARTIFACTS/$E2E_NAME.eml"
first="$(ls "$maildir/new")"

# Text outside ASCII: the server heard HELO, so the body goes in quoted-printable, and the mail
# reads back as typed, labelled as UTF-8.
opened=
for _ in 1 2 3; do
    e2e_tray_menu
    xdotool key m # &Mail
    sleep 0.3
    xdotool key e # S&end E-Mail...
    if wait_for 50 e2e_window "Send E-Mail"; then opened=1; break; fi
    xdotool key Escape Escape
done
[ -n "$opened" ] || fail "no send-mail window the second time"
e2e_focus "Send E-Mail"
w="$(e2e_window "Send E-Mail")"
# retype <x> <y> <text>: replaces the text of the field at (x, y) of the window.
retype() {
    xdotool mousemove --window "$w" "$1" "$2" click 1
    sleep 0.2
    xdotool key ctrl+a
    e2e_enter_text "$3"
}
retype 100 34 "jane@example.org"
retype 100 82 "Grüße € from the tray"
retype 100 180 "Grüße, Jürgen!"
xdotool key Return
e2e_enter_text "a=b and 5 €"
e2e_shot "typed-utf8"
xdotool key alt+s
wait_for 150 e2e_window Tesslane || fail "no box after sending the second message"
e2e_focus Tesslane
xdotool key Return
wait_for 50 sh -c "[ \"\$(ls '$maildir/new' | wc -l)\" = 2 ]" || fail "no second message"
second="$(ls "$maildir/new" | grep -vx "$first")"
/usr/bin/python3 - "$maildir/new/$second" <<'PY' || fail "the second message does not read as typed"
import email, email.policy, sys
raw = open(sys.argv[1], "rb").read()
m = email.message_from_bytes(raw, policy=email.policy.default)
assert m["Subject"] == "Grüße € from the tray", m["Subject"]
assert m["To"] == "jane@example.org", m["To"]
assert m["MIME-Version"] == "1.0", m["MIME-Version"]
assert m.get_content_type() == "text/plain" and m.get_content_charset() == "utf-8", m["Content-Type"]
assert m["Content-Transfer-Encoding"] == "quoted-printable", m["Content-Transfer-Encoding"]
head = raw.split(b"\n\n", 1)[0]
assert max(head) < 128, head
body = m.get_content().replace("\r\n", "\n")
assert body == "Grüße, Jürgen!\na=b and 5 €\n\n", repr(body)
PY
cp "$maildir/new/$second" "$E2E_ARTIFACTS/$E2E_NAME-utf8.eml"
echo "send mail: ok"
