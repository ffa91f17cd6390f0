#!/usr/bin/env python3
"""A connection flood against one port on loopback, as a hostile peer makes it.

Optionally opens one session first (a finger client that has not yet asked), then opens the
given number of connections and keeps them open without reading or sending; then it sends the
session's query, holds everything for the given time and leaves, closing every connection.
Bounded in count (at most 5000 connections) and in time (connecting stops at the deadline).
Prints how many connections it held.
"""

import argparse
import selectors
import socket
import sys
import time

MAX_CONNECTIONS = 5000


def open_many(host, port, count, deadline):
    """Up to count connections, each established, opened until the deadline."""
    held = []
    pending = {}
    sel = selectors.DefaultSelector()
    started = 0
    while (started < count or pending) and time.monotonic() < deadline:
        while started < count and len(pending) < 64:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex((host, port))
            pending[s.fileno()] = s
            sel.register(s, selectors.EVENT_WRITE)
            started += 1
        for key, _ in sel.select(timeout=0.2):
            s = pending.pop(key.fd)
            sel.unregister(s)
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                held.append(s)
            else:
                s.close()
    for s in pending.values():
        s.close()
    sel.close()
    return held


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--connections", type=int, required=True)
    p.add_argument("--hold", type=float, default=3.0, help="seconds to hold after the query")
    p.add_argument("--session-query", help="open a session first; send this (CR LF added)")
    p.add_argument("--deadline", type=float, default=30.0, help="seconds for connecting")
    a = p.parse_args()
    count = min(a.connections, MAX_CONNECTIONS)
    deadline = time.monotonic() + a.deadline

    session = None
    if a.session_query is not None:
        session = socket.create_connection((a.host, a.port), timeout=5)
    held = open_many(a.host, a.port, count, deadline)
    print(f"flood: held {len(held)} connections to port {a.port}", flush=True)
    if session is not None:
        try:
            session.sendall(a.session_query.encode() + b"\r\n")
        except OSError:
            pass  # a program short of descriptors may have shed it
    time.sleep(a.hold)
    for s in held:
        s.close()
    if session is not None:
        session.close()
    print("flood: left", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
