#!/usr/bin/env python3
"""Delivery to notification, as bench/mail measures it.

    mail_deliveries.py MAILDIR COUNT UID GID -- MONITOR COMMAND...

Runs the monitor command (dbus-monitor on the program's session bus, watching for the desktop
notification's Notify call), then delivers COUNT messages one by one into the maildir as a
delivery agent does (written in tmp/, owned by the mailbox's user, renamed into new/), each after
the notification of the one before, with a pause of 0.3 to 0.8 s between them. Prints one line
per delivery: the rename's time, the monitor's time stamp of the next Notify call and the time
between them, or missed=1 when none came within 5 s.
"""
import os
import random
import re
import select
import subprocess
import sys
import time

STAMP = re.compile(rb"^method call time=(\d+\.\d+) .*member=Notify\b")
LIMIT_S = 5.0


def notified(monitor, buffer, deadline):
    """The time stamp of the next Notify call the monitor reports, or None at the deadline."""
    while True:
        while b"\n" in buffer[0]:
            line, buffer[0] = buffer[0].split(b"\n", 1)
            match = STAMP.match(line)
            if match:
                return float(match.group(1))
        left = deadline - time.time()
        if left <= 0:
            return None
        ready, _, _ = select.select([monitor.stdout], [], [], left)
        if ready:
            piece = os.read(monitor.stdout.fileno(), 65536)
            if not piece:
                return None
            buffer[0] += piece


def main():
    maildir, count, uid, gid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    command = sys.argv[sys.argv.index("--") + 1:]
    monitor = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    buffer = [b""]
    # The monitor is in place once it has said its first line (its own name on the bus).
    notified(monitor, buffer, time.time() + 1.0)
    buffer[0] = b""
    rng = random.Random(29)
    try:
        for i in range(1, count + 1):
            name = f"{time.time_ns()}.M{i}P{os.getpid()}.delivery"
            staged = os.path.join(maildir, "tmp", name)
            with open(staged, "w") as f:
                f.write(f"From: sender@example.invalid\nTo: alice@example.invalid\n"
                        f"Subject: Delivery {i}\n\nThis is delivery {i}.\n")
            os.chown(staged, uid, gid)
            delivered = time.time()
            os.rename(staged, os.path.join(maildir, "new", name))
            stamp = notified(monitor, buffer, delivered + LIMIT_S)
            if stamp is None:
                print(f"delivery={i} delivered={delivered:.6f} missed=1", flush=True)
            else:
                print(f"delivery={i} delivered={delivered:.6f} notified={stamp:.6f} "
                      f"latency_ms={(stamp - delivered) * 1000:.3f}", flush=True)
            time.sleep(rng.uniform(0.3, 0.8))
    finally:
        monitor.terminate()
        monitor.wait()


if __name__ == "__main__":
    main()
