# A mail server that takes OAuth2 bearer tokens only: the distribution's Dovecot with its oauth2
# password database, which asks a token-introspection endpoint the scenario starts on loopback
# whether a token is good. Source it after lib.sh.

command -v dovecot >/dev/null || fail "no POP3 server installed"
e2e_require_other_ids "for the mail server's own users"

# e2e_oauth2_endpoint <tokens file>: the introspection endpoint on 127.0.0.1:8080. The file holds
# one "token user" pair a line and is read at each request, so a token can be revoked meanwhile;
# a token it lacks is inactive. Each request's token goes, one a line, to E2E_TMP/introspected.
e2e_oauth2_endpoint() {
    /usr/bin/python3 - "$1" "$E2E_TMP/introspected" <<'PY' >"$E2E_TMP/introspection.log" 2>&1 &
import http.server, json, sys, urllib.parse
tokens_file, seen_file = sys.argv[1], sys.argv[2]

class Introspection(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        token = urllib.parse.parse_qs(body).get("token", [""])[0]
        with open(seen_file, "a") as seen:
            seen.write(token + "\n")
        users = dict(line.split() for line in open(tokens_file) if line.strip())
        reply = {"active": True, "username": users[token]} if token in users else {"active": False}
        data = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass

http.server.HTTPServer(("127.0.0.1", 8080), Introspection).serve_forever()
PY
    E2E_PIDS+=($!)
    wait_for 100 nc -z 127.0.0.1 8080 || fail "the introspection endpoint does not answer: $(cat "$E2E_TMP/introspection.log")"
}

# e2e_oauth2_server <mechanisms> <user> <messages>: (re)starts the server offering those SASL
# mechanisms (Dovecot's names), TLS required: POP3S on port 995 and IMAPS on 993, plain POP3 on
# 110 and IMAP on 143 (where it takes no login before TLS); one mailbox for the user. E2E_OAUTH2_CERT and E2E_OAUTH2_KEY are its PEM files.
e2e_oauth2_server() {
    local mechanisms="$1" user="$2" count="$3" dir="$E2E_TMP/oauth2"
    e2e_oauth2_stop
    E2E_MAILDIR="$dir/mail/$user/Maildir"
    mkdir -p "$dir/run" "$dir/state" "$E2E_MAILDIR"/{cur,new,tmp}
    rm -f "$E2E_MAILDIR"/new/* "$E2E_MAILDIR"/cur/*
    for i in $(seq "$count"); do e2e_oauth2_deliver "Message $i"; done
    cat >"$dir/oauth2.conf.ext" <<CONF
introspection_mode = post
introspection_url = http://127.0.0.1:8080/introspect
force_introspection = yes
username_attribute = username
active_attribute = active
active_value = true
CONF
    cat >"$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/server.log
protocols = pop3 imap
listen = 127.0.0.1
ssl = required
ssl_cert = <$E2E_OAUTH2_CERT
ssl_key = <$E2E_OAUTH2_KEY
auth_mechanisms = $mechanisms
default_internal_user = dovecot
default_login_user = dovenull
first_valid_uid = 1
passdb {
  driver = oauth2
  mechanisms = $mechanisms
  args = $dir/oauth2.conf.ext
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$dir/mail/%u
}
mail_location = maildir:$dir/mail/%u/Maildir
service pop3-login {
  inet_listener pop3 {
    port = 110
  }
  inet_listener pop3s {
    port = 995
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    port = 143
  }
  inet_listener imaps {
    port = 993
    ssl = yes
  }
}
CONF
    dovecot -c "$dir/dovecot.conf" || fail "the mail server did not start"
    E2E_OAUTH2_CONF="$dir/dovecot.conf"
    wait_for 100 nc -z 127.0.0.1 995 || fail "the mail server does not answer"
    wait_for 100 nc -z 127.0.0.1 993 || fail "the mail server does not answer on IMAPS"
    # The probes are logged once the server has seen them go; what follows is the program's.
    # A busy machine can take a while to start the login processes that log them.
    wait_for 600 sh -c "grep -q 'pop3-login: ' '$dir/server.log' && grep -q 'imap-login: ' '$dir/server.log'" ||
        fail "the mail server did not log the probes"
}

# Puts one more message into the mailbox, as a delivery agent would.
e2e_oauth2_deliver() {
    local name
    name="$(date +%s%N).$RANDOM.e2e"
    printf 'From: sender@example.invalid\r\nSubject: %s\r\n\r\nThis is %s.\r\n' "$1" "$1" \
        >"$E2E_MAILDIR/tmp/$name"
    chown -R nobody:nogroup "$(dirname "$E2E_MAILDIR")"
    mv "$E2E_MAILDIR/tmp/$name" "$E2E_MAILDIR/new/$name"
}

# The server's log, kept apart from the stopped server's earlier ones.
e2e_oauth2_log() { cat "$E2E_TMP/oauth2/server.log" 2>/dev/null || true; }

e2e_oauth2_stop() {
    [ -n "${E2E_OAUTH2_CONF:-}" ] || return 0
    cat "$E2E_TMP/oauth2/server.log" >>"$E2E_ARTIFACTS/$E2E_NAME-server.log" 2>/dev/null || true
    dovecot -c "$E2E_OAUTH2_CONF" stop 2>/dev/null || true
    wait_for 100 sh -c '! nc -z 127.0.0.1 995 && ! nc -z 127.0.0.1 993' ||
        fail "the mail server does not stop"
    rm -f "$E2E_TMP/oauth2/server.log"
    E2E_OAUTH2_CONF=
}
