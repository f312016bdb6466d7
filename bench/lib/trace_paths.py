#!/usr/bin/python3
"""Traces one server's kernel path (black box, strace attached to its running
processes) for one big RETR and one small RETR with its PASV. Writes the raw
traces and summaries to OUT/NAME-*.txt. Used by ../kernel_paths."""
import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftpbench  # noqa: E402

DETAIL = "trace=network,sendfile,read,write,setsockopt,splice,mmap,munmap,futex,epoll_wait,close"


def traced(pids, out, opts, action):
    """Runs action() with strace attached to pids (and their threads and
    children); strace is stopped, by its own id, once action() returns."""
    args = ["strace", "-f", "-o", out, *opts]
    for pid in pids:
        args += ["-p", str(pid)]
    tracer = subprocess.Popen(args, stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # attached
    try:
        action()
    finally:
        time.sleep(0.3)  # the server's last steps after the 226
        tracer.send_signal(signal.SIGINT)
        tracer.wait()


def session_pids(master, before):
    """The processes serving our session: a forking server's new child, or
    the server itself."""
    new = [p for p in ftpbench.process_tree(master) if p not in before]
    return new or [master]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--name", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--big", required=True, help="file to RETR, relative to the home")
    p.add_argument("--small", required=True)
    p.add_argument("--listing", required=True, help="folder to LIST and MLSD")
    p.add_argument("--out", required=True)
    a = p.parse_args()
    ftpbench.USER = a.user
    buf = bytearray(1 << 20)
    runs = (("big-count", ["-c"], a.big), ("big-detail", ["-tt", "-e", DETAIL], a.big),
            ("small-full", ["-tt"], a.small), ("small-count", ["-c"], a.small),
            ("list-count", ["-c"], "LIST"), ("mlsd-count", ["-c"], "MLSD"))
    for kind, opts, path in runs:
        before = set(ftpbench.process_tree(a.pid))
        c = ftpbench.Ftp(a.port)
        c.login()
        time.sleep(0.2)
        pids = session_pids(a.pid, before)
        marks = {}

        if path in ("LIST", "MLSD"):
            c.cmd(f"CWD {a.listing}", 250)

        def action():
            marks["start"] = time.time()
            if path in ("LIST", "MLSD"):
                c.listing(path)
            else:
                c.retr(path, buf)
            marks["end"] = time.time()

        try:
            traced(pids, f"{a.out}/{a.name}-{kind}.txt", opts, action)
        except RuntimeError as e:  # vsftpd has no MLSD
            print(f"{a.name} {kind}: {e}")
            continue
        c.quit()
        print(f"{a.name} {kind}: client {marks['start']:.6f} .. 226 {marks['end']:.6f}")


if __name__ == "__main__":
    main()
