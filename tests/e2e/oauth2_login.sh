#!/usr/bin/env bash
# OAuth2 logins against real servers, the token taken from a token helper named as the password
# command; a token as long as large providers give out takes two steps where a line is short. The distribution's Dovecot takes bearer tokens only (its oauth2 password database
# asks an introspection endpoint the scenario starts whether a token is good), over TLS from the
# first byte. A table of rows, one start with a check at start-up each: POP3 and IMAP with
# OAUTHBEARER, a server that offers only XOAUTH2, and a revoked token, refused with the JSON
# challenge, which the program answers before the server's refusal shows in the box of a refused
# password; a token that would go in the clear is not sent. SMTP alike against aiosmtpd with an
# authenticator for both mechanisms, sending the message typed into the send-mail window once
# logged in, and the refused login's box for a revoked token. The token shows nowhere: not in
# the boxes, the stored files or the program's output.
E2E_NAME=oauth2-login
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_oauth2.sh"
trap 'e2e_oauth2_stop; e2e_cleanup' EXIT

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
    chmod 644 ./*
) >"$E2E_TMP/openssl.log" 2>&1 || fail "no test certificates: $(cat "$E2E_TMP/openssl.log")"
export E2E_OAUTH2_CERT="$pki/server.pem" E2E_OAUTH2_KEY="$pki/server.key"

good="ya29.e2e-Good-Token-4f7Q"
revoked="ya29.e2e-Revoked-Token-9zK"
# As long as a large provider's: more than an AUTH line holds.
long="eyJ0eXAiOiJKV1Qi.$(head -c 1500 /dev/urandom | base64 -w0 | tr '+/' '-_' | tr -d '=')"
printf '%s alice\n' "$good" "$long" >"$E2E_TMP/tokens"
e2e_oauth2_endpoint "$E2E_TMP/tokens"

# The token helper: prints the account's current token from its cache, as such helpers do once
# they have refreshed it.
bin="$E2E_TMP/bin"
mkdir -p "$bin"
cat >"$bin/token-helper" <<SH
#!/bin/sh
[ "\$1" = --account ] && [ "\$2" = alice ] || { echo "token-helper: unknown account \$2" >&2; exit 2; }
cat "$bin/token.cache"
SH
chmod 755 "$bin/token-helper"

e2e_display
e2e_home
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"

# settings <protocol> [<security>]: the hive of a fresh start that checks at start-up with a
# token, over TLS from the first byte unless told.
settings() {
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"EnableDayTime"="0"\r\n'
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login"
        printf '"%s"="%s"\r\n' POPServer 127.0.0.1 POPUser alice POPDissabled 0 POPStartCheck 1 \
            ShowMailChecked 1 POPSecurity "${2:-1}" POPAuth 2 TLSCAFile "$pki/ca.pem" \
            POPPasswdCommand "$bin/token-helper --account alice"
        if [ "$1" = imap ]; then printf '"MailProtocol"="1"\r\n'; fi
    } >"$E2E_HIVE"
}

stop_program() {
    kill "$E2E_PROGRAM" 2>/dev/null || true
    wait_for 100 e2e_program_ended || fail "the program does not end"
}
checked() { finger "$login@127.0.0.1" | grep -q '^Mail Last Checked: .* (3 Messages)'; }

: >"$E2E_TMP/shown.txt"
# expect_box <name> <words...>: the box on screen says each of the words (lower case); it is
# then dismissed.
expect_box() {
    local name="$1" text word w
    shift
    wait_for 300 e2e_window Tesslane || fail "$name: no box"
    sleep 0.5
    e2e_shot "$name"
    w="$(e2e_window Tesslane)"
    text="$(e2e_box_text)"
    printf '%s\n' "$text" >>"$E2E_TMP/shown.txt"
    for word in "$@"; do
        grep -qF -- "$word" <<<"$text" || fail "$name: the box does not say '$word': $text"
    done
    e2e_focus Tesslane
    xdotool key Return
    # Another box may follow at once.
    wait_for 50 sh -c "! xdotool search --onlyvisible --name '^Tesslane\$' | grep -qx '$w'" ||
        fail "$name: the box stays"
    sleep 0.3
}

# row <name> <pop3|imap> <server's mechanisms> <token> <outcome>: one start whose check logs in
# with the token the helper prints; "ok" finds the three messages with the mechanism named in
# upper case after "ok:", "refused" shows the refused password's box with the server's reply.
row() {
    local name="$1" protocol="$2" mechanisms="$3" token="$4" outcome="$5" security="${6:-1}"
    if [ -n "${E2E_PROGRAM:-}" ]; then stop_program; fi
    e2e_oauth2_server "$mechanisms" alice 3
    printf '%s\n' "$token" >"$bin/token.cache"
    settings "$protocol" "$security"
    : >"$E2E_TMP/introspected"
    e2e_start
    case "$outcome" in
    ok:*)
        wait_for 300 checked || fail "$name: no mail check result: $(finger "$login@127.0.0.1")"
        [ -z "$(e2e_window Tesslane)" ] || expect_box "$name-unexpected" "no box"
        wait_for 50 grep -q "$protocol-login: Info: Login: user=<alice>, method=${outcome#ok:}, .*TLS" \
            <(e2e_oauth2_log) || fail "$name: no ${outcome#ok:} login over TLS: $(e2e_oauth2_log)"
        ;;
    refused)
        expect_box "$name" "error on password" "authentication failed"
        # The server counts a failed attempt, not one given up: the JSON challenge was answered.
        wait_for 100 grep -q "$protocol-login: .*auth failed, 1 attempts" <(e2e_oauth2_log) ||
            fail "$name: the server saw no failed attempt: $(e2e_oauth2_log)"
        ! grep -q "Login: user=<alice>" <(e2e_oauth2_log) || fail "$name: the server let it log in"
        ;;
    clear)
        # A settings file edited by hand: the token would go in the clear, so nothing connects.
        expect_box "$name" "an oauth2 login needs a secure connection"
        sleep 1
        [ "$(e2e_oauth2_log | grep -c -- '-login: ')" = 2 ] ||
            fail "$name: the server was connected to: $(e2e_oauth2_log)"
        [ ! -s "$E2E_TMP/introspected" ] || fail "$name: the token reached the server"
        return
        ;;
    esac
    grep -qxF "$token" "$E2E_TMP/introspected" ||
        fail "$name: the server did not ask about the helper's token: $(cat "$E2E_TMP/introspected")"
}

# smtp_settings <port>: the hive of a fresh start that sends over STARTTLS with a token.
smtp_settings() {
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n"Enable"="0"\r\n"EnableDayTime"="0"\r\n'
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login"
        printf '"%s"="%s"\r\n' SMTPServer 127.0.0.1 EMailAddress me@example.org SMTPSecurity 2 \
            SMTPPort "$1" SMTPAuth 2 SMTPUser alice TLSCAFile "$pki/ca.pem" \
            SMTPPasswdCommand "$bin/token-helper --account alice"
    } >"$E2E_HIVE"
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
    xdotool type --delay 30 "Sent with a token."
    xdotool key alt+s
}

# smtp_row <name> <port> <token> <outcome>: one start that sends a message typed in, logging in
# with the token the helper prints; "ok:MECHANISM" has it arrive after that login, "refused:
# MECHANISM:answer" shows the refused login's boxes after the challenge was answered (the answer
# in hex) and sends no MAIL FROM.
smtp_row() {
    local name="$1" port="$2" token="$3" outcome="$4" heard record mechanism
    if [ -n "${E2E_PROGRAM:-}" ]; then stop_program; fi
    printf '%s\n' "$token" >"$bin/token.cache"
    smtp_settings "$port"
    record="$E2E_TMP/smtp-$port.record"
    heard="$(wc -l <"$record")"
    e2e_start
    send "$name"
    mechanism="$(cut -d: -f2 <<<"$outcome")"
    case "$outcome" in
    ok:*)
        expect_box "$name" "sent succes"
        wait_for 50 grep -q "^DATA tls=1 auth=1$" <(tail -n +$((heard + 1)) "$record") ||
            fail "$name: no message sent after the login: $(cat "$record")"
        grep -qx "AUTH $mechanism user=alice ok tls=1 auth=0" <(tail -n +$((heard + 1)) "$record") ||
            fail "$name: no $mechanism login: $(cat "$record")"
        ;;
    refused:*)
        expect_box "$name" "refused the login" "535"
        wait_for 300 e2e_window Tesslane || fail "$name: no second box"
        expect_box "$name-failed" "unable to send"
        grep -qx "AUTH $mechanism user=alice refused answered=$(cut -d: -f3 <<<"$outcome") tls=1 auth=0" \
            <(tail -n +$((heard + 1)) "$record") ||
            fail "$name: the challenge was not answered as it wants: $(cat "$record")"
        ! grep -q "^MAIL" <(tail -n +$((heard + 1)) "$record") || fail "$name: MAIL FROM was sent"
        ;;
    esac
}

row pop3-oauthbearer pop3 "oauthbearer xoauth2" "$good" ok:OAUTHBEARER
row pop3-xoauth2-only pop3 "xoauth2" "$good" ok:XOAUTH2
row pop3-revoked pop3 "oauthbearer xoauth2" "$revoked" refused
row pop3-revoked-xoauth2 pop3 "xoauth2" "$revoked" refused
row pop3-in-clear pop3 "oauthbearer xoauth2" "$good" clear 0
row pop3-long-token pop3 "oauthbearer xoauth2" "$long" ok:OAUTHBEARER
row imap-oauthbearer imap "oauthbearer xoauth2" "$good" ok:OAUTHBEARER
row imap-xoauth2-only imap "xoauth2" "$good" ok:XOAUTH2
row imap-long-token imap "oauthbearer xoauth2" "$long" ok:OAUTHBEARER
row imap-revoked imap "oauthbearer xoauth2" "$revoked" refused
row imap-in-clear imap "oauthbearer xoauth2" "$good" clear 0
e2e_oauth2_stop

# SMTP: aiosmtpd with STARTTLS and a login by token, offering both mechanisms on 587 and only
# XOAUTH2 on 1587.
peer_script="$(cd "$(dirname "$0")/../support" && pwd)/smtp_oauth2_peer.py"
for port in 587 1587; do
    /usr/bin/python3 "$peer_script" --port "$port" --cert "$pki/server.pem" --key "$pki/server.key" \
        --tokens "$E2E_TMP/tokens" $([ "$port" = 1587 ] && echo --xoauth2-only) \
        --record "$E2E_TMP/smtp-$port.record" --maildir "$E2E_TMP/smtp-$port.mail" \
        >"$E2E_TMP/smtp-$port.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 100 grep -q PORT "$E2E_TMP/smtp-$port.log" || fail "the SMTP server on $port does not start"
done
smtp_row smtp-oauthbearer 587 "$good" ok:OAUTHBEARER
smtp_row smtp-xoauth2-only 1587 "$good" ok:XOAUTH2
smtp_row smtp-long-token 587 "$long" "ok:OAUTHBEARER two-step"
# OAUTHBEARER's dummy answer is a lone ^A, XOAUTH2's an empty line.
smtp_row smtp-revoked 587 "$revoked" refused:OAUTHBEARER:01
smtp_row smtp-revoked-xoauth2 1587 "$revoked" refused:XOAUTH2:
stop_program

cp "$E2E_TMP/shown.txt" "$E2E_ARTIFACTS/$E2E_NAME-shown.txt"
for token in "$good" "$revoked" "$long"; do
    grep -qiF "$token" "$E2E_TMP/shown.txt" && fail "a box showed a token"
    grep -rlF "$token" "$E2E_HOME" && fail "the stored files hold a token"
    grep -qF "$token" "$E2E_TMP/program.log" && fail "the program's output holds a token"
done
echo "oauth2 login: ok"
