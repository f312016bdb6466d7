#!/usr/bin/env python3
"""Private memory per idle logged-in session of a running server.

Usage: idle_memory.py PORT PID [SESSIONS]

Like bench/login_bench's idle figure (a few logins first, then SESSIONS
sessions logged in and idle, the growth of Private_* of smaps_rollup divided
by SESSIONS), but the sessions come from many loopback addresses, 40 on each,
since the server admits only 50 control connections per address.
"""
import socket
import sys
import time

USER, PASSWORD = "bench", "benchpw"
PER_ADDRESS = 40


def private_bytes(pid):
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_"):
                total += int(line.split()[1]) * 1024
    return total


class Session:
    def __init__(self, port, source):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30,
                                             source_address=(source, 0))
        self.buf = b""
        self.expect(b"220")

    def expect(self, code):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        if not line.startswith(code):
            raise RuntimeError(f"expected {code}, got {line!r}")

    def cmd(self, text, code):
        self.sock.sendall(text.encode() + b"\r\n")
        self.expect(code)


def idle_bytes(port, pid, count):
    for _ in range(20):
        s = Session(port, "127.0.0.1")
        s.cmd(f"USER {USER}", b"331")
        s.cmd(f"PASS {PASSWORD}", b"230")
        s.cmd("QUIT", b"221")
        s.sock.close()
    time.sleep(0.5)
    before = private_bytes(pid)
    held = []
    try:
        for i in range(count):
            s = Session(port, f"127.0.{1 + i // PER_ADDRESS // 250}.{1 + i // PER_ADDRESS % 250}")
            s.cmd(f"USER {USER}", b"331")
            s.cmd(f"PASS {PASSWORD}", b"230")
            held.append(s)
        time.sleep(1.0)
        after = private_bytes(pid)
    finally:
        for s in held:
            s.sock.close()
    return (after - before) / count


def main():
    port, pid = int(sys.argv[1]), int(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    print(f"{idle_bytes(port, pid, count) / 1024:.2f}")


if __name__ == "__main__":
    sys.exit(main())
