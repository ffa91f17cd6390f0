#!/usr/bin/env python3
"""Finger clients of a large reply, as a hostile or a slow peer makes them, on loopback.

never-read: opens the given number of connections one after the other, each sending the query
once the one before it has been answered (its first bytes are there, seen without reading them),
and reads none of them; holds them all for the given time, then tells how each ended: reset,
an orderly end (after reading what had come), or still open. Bounded in count (at most 1000)
and in time.

slow-read: one connection that sends the query and reads the reply at the given rate until the
end, a reset or the deadline; writes what it read to a file and tells how it ended.
"""

import argparse
import errno
import socket
import sys
import time

MAX_CONNECTIONS = 1000


def connect(host, port, timeout):
    return socket.create_connection((host, port), timeout=timeout)


def answered(s, deadline):
    """Waits until the reply's first byte is there, leaving it unread; False on an end first."""
    s.settimeout(0.05)
    while time.monotonic() < deadline:
        try:
            return len(s.recv(1, socket.MSG_PEEK)) == 1
        except socket.timeout:
            continue
        except OSError:
            return False
    return False


def ending(s):
    """How the connection has ended, reading what is left: reset, end, or open."""
    s.setblocking(False)
    try:
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                return "end"
    except BlockingIOError:
        return "open"
    except ConnectionResetError:
        return "reset"
    except OSError as e:
        return "reset" if e.errno == errno.ECONNRESET else "error"


def never_read(a):
    count = min(a.connections, MAX_CONNECTIONS)
    deadline = time.monotonic() + a.deadline
    held = []
    unanswered = 0
    for _ in range(count):
        if time.monotonic() >= deadline:
            break
        try:
            s = connect(a.host, a.port, 5)
        except OSError:
            unanswered += 1
            continue
        s.sendall(a.query.encode() + b"\r\n")
        if answered(s, min(deadline, time.monotonic() + 5)):
            held.append(s)
        else:
            unanswered += 1
            s.close()
    print(f"never-read: {len(held)} answered, {unanswered} not", flush=True)
    time.sleep(a.hold)
    ends = {}
    for s in held:
        how = ending(s)
        ends[how] = ends.get(how, 0) + 1
        s.close()
    print("never-read: ended: " + ", ".join(f"{k} {v}" for k, v in sorted(ends.items())),
          flush=True)
    return 0


def slow_read(a):
    s = connect(a.host, a.port, 5)
    s.sendall(a.query.encode() + b"\r\n")
    s.settimeout(0.01)
    got = bytearray()
    started = time.monotonic()
    deadline = started + a.deadline
    how = "deadline"
    # One read every 10 ms of at most what the rate allows so far, so the pace stays steady.
    while time.monotonic() < deadline:
        allowed = int((time.monotonic() - started) * a.rate) - len(got)
        if allowed <= 0:
            time.sleep(0.01)
            continue
        try:
            chunk = s.recv(min(allowed, 65536))
        except socket.timeout:
            continue
        except ConnectionResetError:
            how = "reset"
            break
        if not chunk:
            how = "end"
            break
        got += chunk
        if len(got) == len(chunk) and a.started:
            open(a.started, "w").close()
        time.sleep(0.01)
    s.close()
    with open(a.output, "wb") as f:
        f.write(got)
    print(f"slow-read: {len(got)} bytes in {time.monotonic() - started:.1f} s, then {how}",
          flush=True)
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["never-read", "slow-read"])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=79)
    p.add_argument("--query", required=True, help="sent with CR LF")
    p.add_argument("--connections", type=int, default=200)
    p.add_argument("--hold", type=float, default=8.0, help="seconds to hold them")
    p.add_argument("--rate", type=float, default=100000.0, help="bytes a second")
    p.add_argument("--output", help="slow-read: the file for what was read")
    p.add_argument("--started", help="slow-read: a file made once the first bytes came")
    p.add_argument("--deadline", type=float, default=120.0, help="seconds at most")
    a = p.parse_args()
    return never_read(a) if a.mode == "never-read" else slow_read(a)


if __name__ == "__main__":
    sys.exit(main())
