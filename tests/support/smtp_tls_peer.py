#!/usr/bin/python3
"""An SMTP server for the sender's TLS tests, made of aiosmtpd: STARTTLS or TLS from the first
byte, a login required over TLS, or neither (a server without STARTTLS). It writes one line per
command it took part in to --record (with whether it came over TLS and after a login) and each
message it accepted, as received, to --maildir. Prints "PORT n" once it listens."""

import argparse
import logging
import os
import signal
import socket
import ssl
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port(host):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Recorder:
    def __init__(self, record, maildir):
        self.record_path = record
        self.maildir = maildir
        self.lock = threading.Lock()
        self.count = 0

    def note(self, server, session, text):
        secure = session.ssl is not None or server.transport.get_extra_info("sslcontext") is not None
        line = "%s tls=%d auth=%d\n" % (text, secure, bool(session.authenticated))
        with self.lock, open(self.record_path, "a") as f:
            f.write(line)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.note(server, session, "EHLO " + hostname)
        session.host_name = hostname
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.note(server, session, " ".join(["MAIL FROM:<%s>" % address] + mail_options))
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.note(server, session, "RCPT TO:<%s>" % address)
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.note(server, session, "DATA")
        with self.lock:
            self.count += 1
            path = os.path.join(self.maildir, "%d.eml" % self.count)
        with open(path, "wb") as f:
            f.write(envelope.original_content or envelope.content)
        return "250 Message accepted"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--mode", choices=["starttls", "implicit", "plain"], required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--login-only", action="store_true", help="offer AUTH LOGIN, not PLAIN")
    p.add_argument("--record", required=True)
    p.add_argument("--maildir", required=True)
    a = p.parse_args()
    # The implicit-TLS server's login is over TLS; aiosmtpd cannot tell, and warns.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    os.makedirs(a.maildir, exist_ok=True)
    open(a.record, "a").close()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == a.user.encode()
              and auth_data.password == a.password.encode())
        return AuthResult(success=ok, handled=False)

    context = None
    if a.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)
    kwargs = dict(hostname=a.host, port=a.port or free_port(a.host),
                  authenticator=authenticator, auth_required=bool(a.user),
                  auth_exclude_mechanism=["PLAIN"] if a.login_only else None)
    if a.mode == "starttls":
        kwargs.update(tls_context=context, require_starttls=True, auth_require_tls=True)
    elif a.mode == "implicit":
        # The whole connection is TLS; aiosmtpd counts only STARTTLS as TLS for AUTH.
        kwargs.update(ssl_context=context, auth_require_tls=False)
    controller = Controller(Recorder(a.record, a.maildir), **kwargs)
    controller.start()
    print("PORT %d" % controller.port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.2):
        pass
    controller.stop()


if __name__ == "__main__":
    sys.exit(main())
