# A POP3 server from the distribution on the real port 110 of the scenario's private network,
# with one mailbox. Source it after lib.sh. With E2E_MAIL_PROTOCOL=imap (lib_imap.sh sets it) the
# same server speaks IMAP instead, on ports 143 and 993.

command -v dovecot >/dev/null || fail "no POP3 server installed"
e2e_require_other_ids "for the POP3 server's own users"
E2E_MAIL_PROTOCOL="${E2E_MAIL_PROTOCOL:-pop3}"
if [ "$E2E_MAIL_PROTOCOL" = imap ]; then
    E2E_MAIL_PORTS=(143 993)
else
    E2E_MAIL_PORTS=(110 995)
fi

# e2e_pop3 <user> <password> <messages>: starts the server with that many messages waiting.
# E2E_POP3_PORT (default 110, for IMAP 143) is its port. With E2E_POP3_SSL ("yes" or "required")
# and E2E_POP3_CERT and E2E_POP3_KEY (PEM files) it offers STLS (STARTTLS) there and POP3S on port
# 995 (IMAP: 993) as well.
e2e_pop3() {
    local user="$1" password="$2" count="$3" dir="$E2E_TMP/pop3"
    E2E_MAILDIR="$dir/mail/$user/Maildir"
    mkdir -p "$dir/run" "$dir/state" "$E2E_MAILDIR"/{cur,new,tmp}
    for i in $(seq "$count"); do e2e_pop3_deliver "Message $i"; done
    printf '%s:{PLAIN}%s\n' "$user" "$password" >"$dir/passwd"
    chown dovecot "$dir/passwd"
    chmod 600 "$dir/passwd"
    cat >"$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/server.log
protocols = $E2E_MAIL_PROTOCOL
listen = 127.0.0.1
ssl = ${E2E_POP3_SSL:-no}
disable_plaintext_auth = no
auth_mechanisms = plain
default_internal_user = dovecot
default_login_user = dovenull
first_valid_uid = 1
# Each session's process title says what it does (IDLE, for one), for the scenarios to see.
verbose_proctitle = yes
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$dir/mail/%u
}
mail_location = maildir:$dir/mail/%u/Maildir
service $E2E_MAIL_PROTOCOL-login {
  inet_listener $E2E_MAIL_PROTOCOL {
    port = ${E2E_POP3_PORT:-${E2E_MAIL_PORTS[0]}}
  }
$(e2e_pop3_tls_listener)
}
$(e2e_pop3_tls_files)
CONF
    dovecot -c "$dir/dovecot.conf" || fail "the POP3 server did not start"
    E2E_POP3_CONF="$dir/dovecot.conf"
    wait_for 100 nc -z 127.0.0.1 "${E2E_POP3_PORT:-${E2E_MAIL_PORTS[0]}}" ||
        fail "the POP3 server does not answer"
}

# e2e_test_pki: a test CA and server certificates it signed, made here with openssl, in E2E_PKI:
# ca.pem, localhost.pem (and .key) for localhost and 127.0.0.1, other.pem for another name.
e2e_test_pki() {
    E2E_PKI="$E2E_TMP/pki"
    mkdir -p "$E2E_PKI"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$E2E_PKI/ca.key" -out "$E2E_PKI/ca.pem" -subj "/CN=Tesslane Test CA" -days 2 \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null || fail "no test CA"
    e2e_pki_issue localhost "DNS:localhost,IP:127.0.0.1" || fail "no server certificate"
    e2e_pki_issue other "DNS:other.test" || fail "no certificate for another name"
    chmod 644 "$E2E_PKI"/*
}

# e2e_pki_issue <name> <subjectAltName>: a server certificate signed by the test CA.
e2e_pki_issue() {
    local pki="$E2E_PKI"
    printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$2" >"$pki/$1.ext"
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/$1.key" \
        -out "$pki/$1.csr" -subj "/CN=$1" 2>/dev/null &&
        openssl x509 -req -in "$pki/$1.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
            -CAcreateserial -days 2 -extfile "$pki/$1.ext" -out "$pki/$1.pem" 2>/dev/null
}

e2e_pop3_tls_listener() {
    [ "${E2E_POP3_SSL:-no}" != no ] || return 0
    printf '  inet_listener %ss {\n    port = %s\n    ssl = yes\n  }\n' "$E2E_MAIL_PROTOCOL" \
        "${E2E_MAIL_PORTS[1]}"
}

e2e_pop3_tls_files() {
    [ "${E2E_POP3_SSL:-no}" != no ] || return 0
    printf 'ssl_cert = <%s\nssl_key = <%s\n' "$E2E_POP3_CERT" "$E2E_POP3_KEY"
}

# Puts one more message into the mailbox, as a delivery agent would.
e2e_pop3_deliver() {
    local name
    name="$(date +%s%N).$RANDOM.e2e"
    printf 'From: sender@example.invalid\r\nSubject: %s\r\n\r\nThis is %s.\r\n' "$1" "$1" \
        >"$E2E_MAILDIR/tmp/$name"
    chown -R nobody:nogroup "$(dirname "$E2E_MAILDIR")"
    mv "$E2E_MAILDIR/tmp/$name" "$E2E_MAILDIR/new/$name"
}

e2e_pop3_stop() {
    [ -n "${E2E_POP3_CONF:-}" ] || return 0
    cp "$E2E_TMP/pop3/server.log" "$E2E_ARTIFACTS/$E2E_NAME-pop3.log" 2>/dev/null || true
    dovecot -c "$E2E_POP3_CONF" stop 2>/dev/null || true
}
