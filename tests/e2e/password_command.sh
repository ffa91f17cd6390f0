#!/usr/bin/env bash
# Password commands through real checks and sends: the distribution's POP3 server and an SMTP
# server made of aiosmtpd (STARTTLS, a login required) take only the secret a command prints. A
# table of commands, each given to both: one that prints the secret (its first line only), one
# with arguments and quotes, one that fails with standard error, one that hangs (the program's
# limits shortened by a test hook), one that prints nothing, one that forks a child that hangs.
# A failure shows "The password command failed: " and the reason with standard error's first
# line, and nothing connects; what the command left running is ended. The secret shows nowhere:
# not in the boxes, the tooltip, the statistics log, the stored files or the program's output.
E2E_NAME=password-command
[ -x /usr/bin/aiosmtpd ] || { echo "password command: aiosmtpd missing (scripts/setup installs it)"; exit 1; }
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
# What a command of a failed row left running goes with the scenario.
end_leftovers() {
    local f
    for f in "$E2E_TMP"/*.pid; do
        if [ -s "$f" ]; then xargs kill <"$f" 2>/dev/null || true; fi
    done
}
trap 'end_leftovers; e2e_pop3_stop; e2e_cleanup' EXIT
peer_script="$(cd "$(dirname "$0")/../support" && pwd)/smtp_tls_peer.py"

secret="Qx7-e2e-S3cr3t-w0rd"
bin="$E2E_TMP/bin"
mkdir -p "$bin"
# The secret is in a file of its own only, as a keyring or a password manager would hold it; a
# second line that must not be taken follows it.
printf '%s\nnot-the-secret\n' "$secret" >"$bin/secret.txt"
cat >"$bin/lookup" <<SH
#!/bin/sh
# Prints the secret only when the arguments came through the shell as they were written.
[ "\$#" = 3 ] && [ "\$1" = --account ] && [ "\$2" = "alice at home" ] && [ "\$3" = 'key "one"' ] ||
    { echo "lookup: arguments \$*" >&2; exit 9; }
head -n1 "$bin/secret.txt"
SH
chmod 755 "$bin/lookup"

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

e2e_pop3 alice "$secret" 3
/usr/bin/python3 "$peer_script" --mode starttls --port 587 --cert "$pki/server.pem" \
    --key "$pki/server.key" --user alice --password "$secret" \
    --record "$E2E_TMP/smtp.record" --maildir "$E2E_TMP/smtp.mail" >"$E2E_TMP/smtp.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 100 grep -q PORT "$E2E_TMP/smtp.log" || fail "the SMTP server does not start"

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"

# A text as a quoted value of the settings file.
reg_quoted() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }
# settings <command>: the hive of a fresh start, the command given for both servers and no
# password stored; the mail is checked at start-up.
settings() {
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"EnableDayTime"="0"\r\n'
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login"
        printf '"%s"="%s"\r\n' POPServer 127.0.0.1 POPUser alice POPDissabled 0 POPStartCheck 1 \
            ShowMailChecked 1 SMTPServer 127.0.0.1 EMailAddress me@example.org SMTPSecurity 2 \
            SMTPAuth 1 SMTPUser alice TLSCAFile "$pki/ca.pem"
        printf '"POPPasswdCommand"=%s\r\n"SMTPPasswdCommand"=%s\r\n' "$(reg_quoted "$1")" \
            "$(reg_quoted "$1")"
    } >"$E2E_HIVE"
}

pop3_logins() { grep -c 'Login: user=<alice>' "$E2E_TMP/pop3/server.log" || true; }
pop3_connections() { grep -c 'pop3-login: ' "$E2E_TMP/pop3/server.log" || true; }
smtp_heard() { wc -l <"$E2E_TMP/smtp.record"; }
checked() { finger "$login@127.0.0.1" | grep -q '^Mail Last Checked: .* (3 Messages)'; }

# Every text the program showed, for the check that the secret is not among them.
: >"$E2E_TMP/shown.txt"
# read_box <name>: the text of the box on screen, kept with the others; dismisses it.
read_box() {
    local w text
    wait_for 300 e2e_window Tesslane || fail "$1: no box"
    sleep 0.5
    e2e_shot "$1"
    w="$(e2e_window Tesslane)"
    text="$(e2e_box_text)"
    printf '%s\n' "$text" >>"$E2E_TMP/shown.txt"
    e2e_focus Tesslane
    xdotool key Return
    wait_for 50 sh -c "! xdotool search --onlyvisible --name '^Tesslane\$' | grep -qx '$w'" ||
        fail "$1: the box stays"
    sleep 0.3
    BOX="$text"
}
# expect_box <name> <words...>: the next box says each of the words (lower case).
expect_box() {
    local name="$1" word
    shift
    read_box "$name"
    for word in "$@"; do
        grep -qF -- "$word" <<<"$BOX" || fail "$name: the box does not say '$word': $BOX"
    done
}

send() {
    local opened=
    for _ in 1 2 3; do
        e2e_tray_menu
        xdotool key m # &Mail
        sleep 0.3
        xdotool key e # S&end E-Mail...
        if wait_for 50 e2e_window "Send E-Mail"; then opened=1; break; fi
        xdotool key Escape Escape
    done
    [ -n "$opened" ] || fail "$1: no send-mail window"
    e2e_focus "Send E-Mail"
    xdotool type --delay 30 "rcpt@example.org"
    xdotool key Tab
    xdotool type --delay 30 "Row $1"
    xdotool key Tab
    xdotool type --delay 30 "Sent with the secret of the row $1."
    xdotool key alt+s
}

stop_program() {
    kill "$E2E_PROGRAM" 2>/dev/null || true
    wait_for 100 e2e_program_ended || fail "the program does not end"
}

# row <name> <command> <outcome> [<words of the failure box>...]: one start with the command
# given for both servers; "ok" checks and sends with the secret, "failed" shows the box for each
# and connects to neither.
row() {
    local name="$1" command="$2" outcome="$3" logins connections heard tooltip
    shift 3
    if [ -n "${E2E_PROGRAM:-}" ]; then stop_program; fi
    settings "$command"
    logins="$(pop3_logins)" connections="$(pop3_connections)" heard="$(smtp_heard)"
    e2e_start ${E2E_ROW_ENV:-}
    if [ "$outcome" = ok ]; then
        wait_for 300 checked || fail "$name: no mail check result: $(finger "$login@127.0.0.1")"
        [ "$(pop3_logins)" = $((logins + 1)) ] || fail "$name: not one POP3 login"
        [ -z "$(e2e_window Tesslane)" ] || { read_box "$name-pop3"; fail "$name: a box opened: $BOX"; }
        tooltip="$(e2e_tooltip "$(e2e_tray_icon)" || true)"
        printf '%s\n' "$tooltip" >>"$E2E_TMP/shown.txt"
        [ -n "$tooltip" ] || fail "$name: no tooltip"
        send "$name"
        expect_box "$name-smtp" "sent succes"
        wait_for 50 grep -q "^DATA tls=1 auth=1$" <(tail -n +$((heard + 1)) "$E2E_TMP/smtp.record") ||
            fail "$name: no message sent after the login: $(cat "$E2E_TMP/smtp.record")"
    else
        expect_box "$name-pop3" "$@"
        wait_for 300 e2e_window_gone Tesslane || true
        send "$name"
        expect_box "$name-smtp" "$@"
        # The send's failure box follows.
        read_box "$name-smtp-failed"
        grep -qF "unable to send" <<<"$BOX" || fail "$name: the send's second box reads: $BOX"
        [ "$(pop3_connections)" = "$connections" ] || fail "$name: the POP3 server was connected to"
        [ "$(smtp_heard)" = "$heard" ] ||
            fail "$name: the SMTP server heard $(tail -n +$((heard + 1)) "$E2E_TMP/smtp.record")"
    fi
}

row prints "head -n1 '$bin/secret.txt'" ok
row arguments "'$bin/lookup' --account 'alice at home' \"key \\\"one\\\"\"" ok
row fails "echo 'no entry for alice' >&2; echo 'more detail' >&2; exit 3" failed \
    "the password command failed" "exit status 3" "no entry for alice"
grep -qF "more detail" "$E2E_TMP/shown.txt" && fail "fails: more than standard error's first line was shown"
# The program's limits, the command's 15 seconds among them, shortened to 4 seconds.
E2E_ROW_ENV=TESSLANE_MAIL_LIMIT_MS=4000 row hangs \
    "echo \$\$ >>'$E2E_TMP/hang.pid'; echo 'waiting for the keyring' >&2; exec sleep 600" failed \
    "the password command failed" "timed out" "waiting for the keyring"
for pid in $(cat "$E2E_TMP/hang.pid"); do
    wait_for 100 sh -c "! kill -0 $pid" || fail "hangs: the command was left running"
done
: >"$E2E_TMP/hang.pid"
row nothing "true" failed "the password command failed" "no output"
# The child holds the command's output open; the secret is taken when the shell exits, and the
# child is ended with it.
row child "head -n1 '$bin/secret.txt'; sleep 600 & echo \$! >>'$E2E_TMP/child.pid'" ok
for pid in $(cat "$E2E_TMP/child.pid"); do
    wait_for 100 sh -c "! kill -0 $pid" || fail "child: the command's child was left running"
done
: >"$E2E_TMP/child.pid"

# The statistics log of this run, read as a person would take it: selected and copied.
e2e_menu_command t Statistics # S&tatistics...
w="$(e2e_window Statistics)"
xdotool mousemove --window "$w" 200 150 click 1
sleep 0.2
xdotool key ctrl+a ctrl+c
sleep 0.3
log="$(timeout 5 xclip -o -selection clipboard)"
printf '%s\n' "$log" >"$E2E_ARTIFACTS/$E2E_NAME-log.txt"
[ -n "$log" ] || fail "the statistics log is empty"
# Nor as the login's base64 (AUTH PLAIN's), which a logged command line would show.
plain="$(printf '\0alice\0%s' "$secret" | base64)"
grep -qF -e "$secret" -e "$plain" <<<"$log" && fail "the statistics log holds the secret"
xdotool key Escape
wait_for 50 e2e_window_gone Statistics || true
# Exit saves the settings.
e2e_menu_command x Information # E&xit
xdotool key y
wait_for 100 e2e_program_ended || fail "the program did not end after Exit"
grep -q 'POPPasswdCommand' "$E2E_HIVE" || fail "the settings were not saved"

cp "$E2E_TMP/shown.txt" "$E2E_ARTIFACTS/$E2E_NAME-shown.txt"
grep -qiF "$secret" "$E2E_TMP/shown.txt" && fail "a box or the tooltip showed the secret"
grep -rlF "$secret" "$E2E_HOME" && fail "the stored files hold the secret"
grep -qF -e "$secret" -e "$plain" "$E2E_TMP/program.log" && fail "the program's output holds the secret"
echo "password command: ok"
