#!/usr/bin/env bash
# The IMAP check over TLS against the distribution's IMAP server with "ssl = required" and the
# test CA: TLS from the first byte on port 993 and STARTTLS on port 143 find the three messages
# with the CA given in TLSCAFile; an untrusted certificate and one for another name end in the
# IMAP failure box with no login at the server; a server without TLS refuses STARTTLS, and no
# login follows in clear.
E2E_NAME=imap-check-tls
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_imap.sh"
trap e2e_imap_cleanup EXIT

e2e_test_pki
# imap_with <ssl> [<certificate name>]: (re)starts the server with that TLS setting.
imap_with() {
    E2E_POP3_SSL="$1" E2E_POP3_CERT="$E2E_PKI/${2:-localhost}.pem" \
        E2E_POP3_KEY="$E2E_PKI/${2:-localhost}.key" e2e_imap "${messages:-0}"
    messages=0
}

e2e_display
e2e_home
messages=3 imap_with required

# <row name>|<POPSecurity>|<what the server's log says of the login>
rows=(
    "TLS from the first byte|1|lip=127.0.0.1, .*TLS"
    "STARTTLS|2|lip=127.0.0.1, .*TLS"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name security login <<<"$row"
    logins="$(e2e_imap_logins)"
    e2e_imap_start POPStartCheck 1 POPSecurity "$security" TLSCAFile "$E2E_PKI/ca.pem"
    wait_for 150 e2e_imap_messages 3 || fail "$name: no check of 3: $(e2e_imap_finger)"
    [ -z "$(e2e_window Tesslane)" ] || fail "$name: a box opened"
    e2e_imap_stop_program
    [ "$(e2e_imap_logins)" = $((logins + 1)) ] || fail "$name: not one login"
    grep "Login: user=<$E2E_IMAP_USER>" "$E2E_TMP/pop3/server.log" | tail -n1 | grep -q "$login" ||
        fail "$name: the login was not over TLS: $(tail -n3 "$E2E_TMP/pop3/server.log")"
done

# since_seen <command...>: the command on the server's log lines since the row began.
since_seen() { tail -n +$((seen + 1)) "$E2E_TMP/pop3/server.log" | "$@"; }

# The certificate untrusted without the CA, then one for another name with the CA given, then a
# server without TLS: each the box, and no login attempt at the server.
# <row name>|<server's ssl>|<its certificate>|<POPSecurity>|<TLSCAFile>|<words of the box>
rows=(
    "untrusted|required|localhost|1||secure connection to the imap server failed|verify"
    "other-name|required|other|2|$E2E_PKI/ca.pem|secure connection to the imap server|mismatch"
    "plain-server|no|localhost|2|$E2E_PKI/ca.pem|the imap server refused starttls: |bad tls support"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name ssl certificate security ca _ <<<"$row"
    IFS='|' read -r -a words <<<"$(cut -d'|' -f6- <<<"$row")"
    imap_with "$ssl" "$certificate"
    seen="$(wc -l <"$E2E_TMP/pop3/server.log")"
    e2e_imap_start POPStartCheck 1 POPSecurity "$security" TLSCAFile "$ca"
    e2e_expect_box "$name" "${words[@]}"
    e2e_imap_stop_program
    # The server logs each connection it closes, with the logins tried on it.
    wait_for 100 since_seen grep -q 'Disconnected: .*(no auth attempts' ||
        fail "$name: the server saw no connection without a login: $(since_seen cat)"
    ! since_seen grep -q "user=<$E2E_IMAP_USER>" ||
        fail "$name: the server saw a login attempt: $(since_seen grep 'user=<')"
done
echo "IMAP check over TLS: ok"
