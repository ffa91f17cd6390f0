# The distribution's mail server speaking IMAP on the real ports 143 and 993 of the scenario's
# private network (lib_pop3.sh's server and set-up, told to speak IMAP), the program's account on
# it, and what a scenario reads back. Source it after lib.sh.

E2E_MAIL_PROTOCOL=imap
source "$(dirname "${BASH_SOURCE[0]}")/lib_pop3.sh"
[ -x /usr/lib/dovecot/imap ] || fail "no IMAP server installed"

E2E_IMAP_USER=alice
E2E_IMAP_PASSWORD='pa55 word'
E2E_LOGIN="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"

# e2e_imap <messages>: starts the server with that many messages in the INBOX; E2E_POP3_PORT,
# E2E_POP3_SSL, E2E_POP3_CERT and E2E_POP3_KEY say where and how, as for POP3. A server that runs
# is stopped first.
e2e_imap() {
    e2e_imap_server_stop
    e2e_pop3 "$E2E_IMAP_USER" "$E2E_IMAP_PASSWORD" "$1"
}

e2e_imap_server_stop() {
    [ -n "${E2E_POP3_CONF:-}" ] || return 0
    dovecot -c "$E2E_POP3_CONF" stop 2>/dev/null || true
    wait_for 150 sh -c '! nc -z 127.0.0.1 143 && ! nc -z 127.0.0.1 993' ||
        fail "the IMAP server does not stop"
    E2E_POP3_CONF=""
}

# The server's own administration tool, for the account.
e2e_doveadm() { doveadm -c "$E2E_POP3_CONF" "$@"; }

# e2e_imap_folder <name>: a new folder of the account, its name as the user writes it.
e2e_imap_folder() { e2e_doveadm mailbox create -u "$E2E_IMAP_USER" "$1"; }

# e2e_imap_save <folder> <subject>: one more message in the folder, saved by the server itself.
e2e_imap_save() {
    printf 'From: sender@example.invalid\r\nSubject: %s\r\n\r\nThis is %s.\r\n' "$2" "$2" |
        e2e_doveadm save -u "$E2E_IMAP_USER" -m "$1"
}

# e2e_imap_expunge <folder>: the folder's first message deleted and expunged.
e2e_imap_expunge() { e2e_doveadm expunge -u "$E2E_IMAP_USER" mailbox "$1" 1; }

# e2e_imap_preauth <port>: the server's IMAP process run for the account on each connection to
# the port, as a tunnel or a local mail store would run it: it greets with PREAUTH. It runs on
# pipes, since on a socket it takes itself for a process inetd started and refuses.
e2e_imap_preauth() {
    /usr/bin/python3 - "$1" "$E2E_TMP/preauth.log" doveadm -c "$E2E_POP3_CONF" exec imap \
        -u "$E2E_IMAP_USER" <<'PY' &
import socket, subprocess, sys, threading
log = open(sys.argv[2], "ab", buffering=0)
listener = socket.create_server(("127.0.0.1", int(sys.argv[1])))

def serve(client):
    imap = subprocess.Popen(sys.argv[3:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=log, bufsize=0)
    def said():
        try:
            while data := client.recv(4096):
                imap.stdin.write(data)
            imap.stdin.close()
        except OSError:
            pass
    threading.Thread(target=said, daemon=True).start()
    while data := imap.stdout.read(4096):
        client.sendall(data)
    try:
        client.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    client.close()
    imap.wait()

while True:
    threading.Thread(target=serve, args=(listener.accept()[0],), daemon=True).start()
PY
    E2E_PIDS+=($!)
    wait_for 100 nc -z 127.0.0.1 "$1" || fail "the PREAUTH listener does not answer"
}

# e2e_imap_hive <name value...>: the program's settings, an IMAP account on localhost with the
# mail shown as checked, the given values added (or put in place of these).
e2e_imap_hive() {
    mkdir -p "$(dirname "$E2E_HIVE")"
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane]\r\n'
        printf '"EnableDayTime"="0"\r\n'
        printf '\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$E2E_LOGIN"
        declare -A values=([POPServer]=localhost [POPUser]="$E2E_IMAP_USER"
            [POPPasswd]="$E2E_IMAP_PASSWORD" [POPDissabled]=0 [ShowMailChecked]=1
            [MailProtocol]=1)
        while (($# >= 2)); do
            values[$1]="$2"
            shift 2
        done
        local name value
        for name in "${!values[@]}"; do
            value="${values[$name]//\\/\\\\}"
            printf '"%s"="%s"\r\n' "$name" "${value//\"/\\\"}"
        done
    } >"$E2E_HIVE"
}

# e2e_imap_start <name value...>: the program started on those settings, its finger service up;
# E2E_IMAP_ENV holds words for its environment (test hooks).
E2E_IMAP_ENV=()
e2e_imap_start() {
    e2e_imap_hive "$@"
    e2e_start "${E2E_IMAP_ENV[@]}"
    wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
}

e2e_imap_stop_program() {
    kill "$E2E_PROGRAM" 2>/dev/null || true
    wait_for 100 e2e_program_ended || fail "the program did not end"
}

# The finger information of the user tells a finished check that found $1 messages.
e2e_imap_messages() {
    finger "$E2E_LOGIN@127.0.0.1" | grep -q "^Mail Last Checked: .* ($1 Messages)"
}

e2e_imap_finger() { finger "$E2E_LOGIN@127.0.0.1" 2>&1 | grep '^Mail' || true; }

# How many logins of the account the server's log tells.
e2e_imap_logins() { grep -c "Login: user=<$E2E_IMAP_USER>" "$E2E_TMP/pop3/server.log" || true; }

# The server's process titles of the account's sessions, one a line; a session waiting in IDLE
# ends with "IDLE]".
e2e_imap_sessions() {
    local master
    master="$(cat "$E2E_TMP/pop3/run/master.pid")"
    pgrep -a -P "$master" | sed 's/^[0-9]* //' | grep "^dovecot/imap \[$E2E_IMAP_USER " || true
}
e2e_imap_idling() { e2e_imap_sessions | grep -q ' IDLE]$'; }

# e2e_expect_box <name> <words...>: the box captioned "Tesslane" shows each of the words (read
# by character recognition, in lower case); it is then dismissed.
e2e_expect_box() {
    local name="$1" text word
    shift
    wait_for 150 e2e_window Tesslane || fail "$name: no box"
    sleep 0.5
    e2e_shot "$name"
    text="$(e2e_box_text)"
    for word in "$@"; do
        grep -qF "$word" <<<"$text" || fail "$name: the box does not say '$word': $text"
    done
    e2e_focus Tesslane
    xdotool key Return
    wait_for 50 e2e_window_gone Tesslane || fail "$name: the box stays"
}

e2e_imap_cleanup() {
    e2e_pop3_stop
    e2e_cleanup
}
