#!/usr/bin/env python3
"""Floods against one port on loopback, as hostile peers make them.

By default a connection flood: optionally opens one session first (a finger client that has not
yet asked), then opens the given number of connections and keeps them open without reading or
sending; then it sends the session's query, holds everything for the given time and leaves,
closing every connection. Bounded in count (at most 5000 connections) and in time (connecting
stops at the deadline). Prints how many connections it held.

--silent-attack: a finger client that never sends, connecting again at once whenever it is
closed, while a well-behaved client from another address asks now and then; prints how the
asks fared and how the attacker was treated.

--long-queries: finger queries of the given size one after another, each read to its end;
prints how many were answered.

--source binds the flood's connections (the attacker's, for --silent-attack) to that address.
"""

import argparse
import selectors
import socket
import sys
import threading
import time

MAX_CONNECTIONS = 5000
MAX_LONG_QUERIES = 100000


def new_socket(source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if source:
        s.bind((source, 0))
    return s


def ask(host, port, query, timeout=5.0, source=None):
    """One finger query read to its end; the reply, or None when the service closed without
    one or did not answer in time."""
    s = new_socket(source)
    s.settimeout(timeout)
    try:
        s.connect((host, port))
        s.sendall(query)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        return reply or None
    except OSError:
        return None
    finally:
        s.close()


def silent_attack(a):
    """The attacker holds what the service gives it and comes back at once when closed."""
    stop = time.monotonic() + a.silent_attack
    attacker = {"held": 0, "turned_away": 0}

    def attack():
        while time.monotonic() < stop:
            s = new_socket(a.source)
            s.settimeout(max(0.1, stop - time.monotonic()))
            try:
                s.connect((a.host, a.port))
                opened = time.monotonic()
                while s.recv(4096):
                    pass
                # Held until the service's limit, or closed at once: turned away.
                kept = time.monotonic() - opened
                if kept >= a.limit_ms / 1000 * 0.8:
                    attacker["held"] += 1
                else:
                    attacker["turned_away"] += 1
                    time.sleep(0.01)
            except OSError:
                pass
            finally:
                s.close()

    thread = threading.Thread(target=attack)
    began = time.monotonic()
    thread.start()
    asked = answered = late_unanswered = 0
    first_answer_ms = None
    query = a.ask_query.encode() + b"\r\n"
    while time.monotonic() < stop:
        started = time.monotonic()
        reply = ask(a.host, a.port, query)
        asked += 1
        if reply and reply.startswith(b"Finger Reply:"):
            answered += 1
            if first_answer_ms is None:
                first_answer_ms = int((time.monotonic() - began) * 1000)
        elif started - began >= a.grace:
            late_unanswered += 1
        time.sleep(max(0.0, a.ask_every - (time.monotonic() - started)))
    thread.join()
    print(f"attack: asked={asked} answered={answered} late_unanswered={late_unanswered} "
          f"first_answer_ms={first_answer_ms} held={attacker['held']} "
          f"turned_away={attacker['turned_away']}", flush=True)
    return 0


def long_queries(a):
    count = min(a.long_queries, MAX_LONG_QUERIES)
    answered = 0
    began = time.monotonic()
    for i in range(count):
        head = b"%d" % i
        query = head + b"q" * (a.query_bytes - 2 - len(head)) + b"\r\n"
        reply = ask(a.host, a.port, query)
        if reply and reply.startswith(b"Finger Reply:"):
            answered += 1
    print(f"long queries: {count} of {a.query_bytes} bytes, {answered} answered in "
          f"{time.monotonic() - began:.1f} s", flush=True)
    return 0 if answered == count else 1


def open_many(host, port, count, deadline, source=None):
    """Up to count connections, each established, opened until the deadline."""
    held = []
    pending = {}
    sel = selectors.DefaultSelector()
    started = 0
    while (started < count or pending) and time.monotonic() < deadline:
        while started < count and len(pending) < 64:
            s = new_socket(source)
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
    p.add_argument("--source", help="the local address to connect from")
    p.add_argument("--connections", type=int, default=0)
    p.add_argument("--hold", type=float, default=3.0, help="seconds to hold after the query")
    p.add_argument("--session-query", help="open a session first; send this (CR LF added)")
    p.add_argument("--deadline", type=float, default=30.0, help="seconds for connecting")
    p.add_argument("--silent-attack", type=float, help="seconds of the silent client's attack")
    p.add_argument("--limit-ms", type=int, default=10000, help="the service's wait for a query")
    p.add_argument("--ask-every", type=float, default=0.1, help="seconds between the asks")
    p.add_argument("--ask-query", default="", help="what the asking client sends (CR LF added)")
    p.add_argument("--grace", type=float, default=1.0,
                   help="seconds into the attack after which every ask must be answered")
    p.add_argument("--long-queries", type=int, help="how many long queries to send")
    p.add_argument("--query-bytes", type=int, default=8192, help="of each, CR LF included")
    a = p.parse_args()
    if a.silent_attack is not None:
        return silent_attack(a)
    if a.long_queries is not None:
        return long_queries(a)
    count = min(a.connections, MAX_CONNECTIONS)
    deadline = time.monotonic() + a.deadline

    session = None
    if a.session_query is not None:
        session = socket.create_connection((a.host, a.port), timeout=5,
                                           source_address=(a.source, 0) if a.source else None)
    held = open_many(a.host, a.port, count, deadline, a.source)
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
