#!/usr/bin/python3
"""An SMTP server for the sender's OAuth2 tests, made of aiosmtpd: STARTTLS required, then a login
with a bearer token only (OAUTHBEARER and XOAUTH2, or XOAUTH2 alone). --tokens names a file of
"token user" lines, read at each login. A refused token gets the JSON error challenge first
(RFC 7628), then 535 once the client has answered it. It writes one line per command to --record
as the TLS peer does, an AUTH line naming the mechanism, the user, the outcome and the answer to
the challenge in hex ("two-step" after the mechanism when the initial response came after an
empty challenge), and each message to --maildir. Prints "PORT n" once it listens."""

import argparse
import json
import logging
import os
import signal
import ssl
import sys
import threading
import warnings
from base64 import b64decode

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smtp_tls_peer import Recorder, free_port  # noqa: E402

CHALLENGE = json.dumps({"status": "invalid_token", "schemes": "bearer",
                        "scope": "https://mail.example.org/"})


def bearer_fields(mechanism, data):
    """The user and the token of an initial response, or None where it is malformed."""
    parts = data.split(b"\x01")
    user = token = None
    if mechanism == "OAUTHBEARER":
        header = parts[0].split(b",")
        if len(header) < 2 or not header[1].startswith(b"a="):
            return None
        user = header[1][2:]
        parts = parts[1:]
    for part in parts:
        if part.startswith(b"user="):
            user = part[5:]
        elif part.startswith(b"auth=Bearer "):
            token = part[12:]
    return (user, token) if user is not None and token is not None else None


class OAuth2Recorder(Recorder):
    def __init__(self, record, maildir, tokens):
        super().__init__(record, maildir)
        self.tokens = tokens

    def valid(self, user, token):
        with open(self.tokens, "rb") as f:
            pairs = dict(line.split() for line in f if line.strip())
        return pairs.get(token) == user

    async def bearer(self, server, session, mechanism, args):
        # Named apart in the record: an initial response too long for the AUTH line follows the
        # server's empty challenge.
        how = mechanism if len(args) == 2 else mechanism + " two-step"
        if len(args) == 2:
            try:
                data = b64decode(args[1].encode(), validate=True)
            except ValueError:
                return AuthResult(success=False, handled=False,
                                  message="501 5.5.2 Can't decode base64")
        else:
            data = await server.challenge_auth("")
            if not isinstance(data, bytes):
                return AuthResult(success=False, handled=True)
        fields = bearer_fields(mechanism, data)
        if fields is None:
            self.note(server, session, "AUTH %s malformed" % how)
            return AuthResult(success=False, handled=False,
                              message="501 5.5.2 Malformed initial response")
        user, token = fields
        if self.valid(user, token):
            self.note(server, session, "AUTH %s user=%s ok" % (how, user.decode()))
            return AuthResult(success=True, auth_data=user)
        answer = await server.challenge_auth(CHALLENGE)
        answered = answer.hex() if isinstance(answer, bytes) else "none"
        self.note(server, session, "AUTH %s user=%s refused answered=%s" % (
            how, user.decode(), answered))
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=True)
        return AuthResult(success=False, handled=False,
                          message="535 5.7.8 Authentication credentials invalid")

    async def auth_OAUTHBEARER(self, server, args):
        return await self.bearer(server, server.session, "OAUTHBEARER", args)

    async def auth_XOAUTH2(self, server, args):
        return await self.bearer(server, server.session, "XOAUTH2", args)


class BearerSMTP(SMTP):
    # A SASL response may be up to 12288 octets long (RFC 4954 4); the shorter text line limit
    # is the message's.
    line_length_limit = 12288


class BearerController(Controller):
    def factory(self):
        return BearerSMTP(self.handler, **self.SMTP_kwargs)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--tokens", required=True)
    p.add_argument("--xoauth2-only", action="store_true", help="offer XOAUTH2, not OAUTHBEARER")
    p.add_argument("--record", required=True)
    p.add_argument("--maildir", required=True)
    a = p.parse_args()
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    os.makedirs(a.maildir, exist_ok=True)
    open(a.record, "a").close()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(a.cert, a.key)
    excluded = ["PLAIN", "LOGIN"] + (["OAUTHBEARER"] if a.xoauth2_only else [])
    controller = BearerController(OAuth2Recorder(a.record, a.maildir, a.tokens), hostname=a.host,
                                  port=a.port or free_port(a.host), auth_required=True,
                                  auth_exclude_mechanism=excluded, tls_context=context,
                                  require_starttls=True, auth_require_tls=True)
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
