#!/usr/bin/python3
"""FTP benchmark client and server-process measurements (used by ../login_bench
and ../transfer_bench). Control connections use plain sockets; data connections
use recv_into a reused buffer and socket.sendfile, so the client copies as
little as it can and is not the bottleneck."""

import argparse
import concurrent.futures
import json
import os
import re
import socket
import statistics
import sys
import threading
import time

HOST = "127.0.0.1"
USER = "bench"
PASSWORD = "benchpw"
CLK_TCK = os.sysconf("SC_CLK_TCK")
RECV_BUF = 4 << 20
# Sessions that run at once come from 127.0.0.1, .2, ... this many on each:
# tovask-ftpd admits 50 control connections and 7 passive ports per client
# address, and the rows measure speed, not those limits.
PER_ADDRESS = 7


def loopback_source(i):
    """The loopback address of the i-th of the sessions that run at once."""
    return f"127.0.0.{1 + i // PER_ADDRESS}"


# ---------------------------------------------------------------- processes

def process_tree(root_pid):
    """The server's process and all its descendants (forking servers)."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(name))
    out, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def private_bytes(root_pid):
    """Sum of Private_* of smaps_rollup over the tree, in bytes."""
    total = 0
    for pid in process_tree(root_pid):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Private_"):
                        total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


def cpu_seconds(root_pid):
    """utime+stime of the tree, plus what reaped children left in c*time."""
    total = 0
    for pid in process_tree(root_pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        total += sum(int(x) for x in fields[11:15])  # utime stime cutime cstime
    return total / CLK_TCK


# ---------------------------------------------------------------- client

def read_to_end(data, buf):
    """Reads a data connection into `buf` until its end, closes it; the byte count."""
    n, view = 0, memoryview(buf)
    while True:
        k = data.recv_into(view)
        if not k:
            break
        n += k
    data.close()
    return n


class Ftp:
    def __init__(self, port, timeout=120, source="127.0.0.1"):
        self.source = source
        self.sock = socket.create_connection((HOST, port), timeout=timeout,
                                             source_address=(source, 0))
        self.buf = b""
        self.expect(220)

    def reply(self):
        """One reply (multi-line aware): (code, text)."""
        lines = []
        while True:
            while b"\n" not in self.buf:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise ConnectionError("control connection closed")
                self.buf += chunk
            line, self.buf = self.buf.split(b"\n", 1)
            line = line.rstrip(b"\r").decode("utf-8", "replace")
            lines.append(line)
            first = lines[0]
            if len(first) >= 4 and first[3] == "-":
                if len(lines) > 1 and line[:3] == first[:3] and line[3:4] == " ":
                    break
            else:
                break
        return int(lines[0][:3]), "\n".join(lines)

    def expect(self, *codes):
        code, text = self.reply()
        if code not in codes:
            raise RuntimeError(f"expected {codes}, got: {text}")
        return text

    def cmd(self, line, *codes):
        self.sock.sendall(line.encode() + b"\r\n")
        return self.expect(*codes)

    def login(self):
        self.cmd(f"USER {USER}", 331)
        self.cmd(f"PASS {PASSWORD}", 230)
        self.cmd("TYPE I", 200)

    def quit(self):
        try:
            self.cmd("QUIT", 221)
        finally:
            self.sock.close()

    def pasv(self):
        text = self.cmd("PASV", 227)
        nums = [int(x) for x in re.search(r"(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)", text).groups()]
        # From the control connection's address: the server accepts no other.
        data = socket.create_connection((".".join(map(str, nums[:4])), nums[4] * 256 + nums[5]),
                                        timeout=120, source_address=(self.source, 0))
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECV_BUF)
        return data

    def retr(self, path, buf):
        """Downloads into the void; returns the byte count."""
        data = self.pasv()
        self.cmd(f"RETR {path}", 150, 125)
        n = read_to_end(data, buf)
        self.expect(226)
        return n

    def stor(self, path, local_path):
        data = self.pasv()
        self.cmd(f"STOR {path}", 150, 125)
        with open(local_path, "rb") as f:
            n = data.sendfile(f)
        data.shutdown(socket.SHUT_WR)
        data.close()
        self.expect(226)
        return n

    def stor_durable(self, path, local_path, server_path, durable_226=False):
        """STOR, then fsync of the server's file: (seconds to the 226,
        seconds until on disk), both from the PASV on. A server whose 226
        already means on disk is not fsynced again: on ext4 an fsync with
        nothing to write still flushes the disk's cache (about 0.1 ms here),
        which would charge that server a flush the others do not pay."""
        start = time.perf_counter()
        self.stor(path, local_path)
        at_226 = time.perf_counter()
        if not durable_226:
            fd = os.open(server_path, os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
        return at_226 - start, time.perf_counter() - start

    def listing(self, verb):
        data = self.pasv()
        self.cmd(verb, 150, 125)
        n, buf = 0, bytearray(1 << 20)
        while True:
            k = data.recv_into(buf)
            if not k:
                break
            n += k
        data.close()
        self.expect(226)
        return n


# ---------------------------------------------------------------- login bench

def one_login(port, source="127.0.0.1"):
    c = Ftp(port, source=source)
    c.cmd(f"USER {USER}", 331)
    c.cmd(f"PASS {PASSWORD}", 230)
    c.quit()


def login_batch(port, count, source):
    for _ in range(count):
        one_login(port, source)


def login_rate(port, sessions, parallel):
    """Processes rather than threads: the GIL would cap the client first."""
    one_login(port)  # warm up
    share = [sessions // parallel + (i < sessions % parallel) for i in range(parallel)]
    with concurrent.futures.ProcessPoolExecutor(parallel) as pool:
        sources = [loopback_source(i) for i in range(parallel)]
        list(pool.map(login_batch, [port] * parallel, [0] * parallel, sources))  # start the workers
        start = time.perf_counter()
        list(pool.map(login_batch, [port] * parallel, share, sources))
        return sessions / (time.perf_counter() - start)


def idle_session_bytes(port, pid, sessions):
    for _ in range(3):
        one_login(port)
    time.sleep(0.5)
    before = private_bytes(pid)
    held = []
    try:
        for i in range(sessions):
            c = Ftp(port, source=loopback_source(i))
            c.cmd(f"USER {USER}", 331)
            c.cmd(f"PASS {PASSWORD}", 230)
            held.append(c)
        time.sleep(1.0)
        after = private_bytes(pid)
    finally:
        for c in held:
            try:
                c.quit()
            except Exception:
                c.sock.close()
    return (after - before) / sessions, before, after


def cmd_login(args):
    rate = login_rate(args.port, args.sessions, args.parallel)
    per, before, after = idle_session_bytes(args.port, args.pid, args.idle)
    print(json.dumps({"logins_per_s": rate, "idle_bytes_per_session": per,
                      "private_before": before, "private_after": after}))


# ---------------------------------------------------------------- transfer bench

def raw_download(args, buf):
    """The raw copy: connect and read to the end, as an FTP data connection."""
    data = socket.create_connection((HOST, args.port), timeout=120)
    data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECV_BUF)
    return read_to_end(data, buf)


def download(args, fetch):
    """Seconds and server CPU per GiB of one download of the big file."""
    cpu0 = cpu_seconds(args.pid)
    n = [0]
    secs = timed(lambda: n.__setitem__(0, fetch()))
    if n[0] != args.big:
        raise RuntimeError(f"download: {n[0]} bytes, expected {args.big}")
    return secs, {"cpu_s_per_gib": (cpu_seconds(args.pid) - cpu0) / (n[0] / (1 << 30))}


def small_uploads(args, c):
    """Each file with its own PASV, each counted until on disk; the time to
    the 226s alone is summed from the same pass."""
    until_226, names = 0.0, [f"upsmall/{args.server}-{i:04d}" for i in range(args.small)]
    start = time.perf_counter()
    for name in names:
        t226, _ = c.stor_durable(name, args.local_small, f"{args.dir}/{name}", args.durable_226)
        until_226 += t226
    secs = time.perf_counter() - start
    for name in names:
        os.unlink(f"{args.dir}/{name}")
    return secs, {"seconds_226": until_226}


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def scenario(args, name):
    """Runs one scenario once; returns (seconds, extra)."""
    port, buf = args.port, bytearray(1 << 20)
    if args.server == "raw":
        if name != "download":
            raise ValueError(f"the raw copy has no {name}")
        return download(args, lambda: raw_download(args, buf))
    if name == "logins":
        return None, {"logins_per_s": login_rate(port, args.logins, args.parallel)}
    if name == "idle":
        per, before, after = idle_session_bytes(port, args.pid, args.idle)
        return None, {"idle_bytes_per_session": per, "private_before": before,
                      "private_after": after}
    c = Ftp(port)
    c.login()
    extra = {}
    try:
        if name == "download":
            secs, extra = download(args, lambda: c.retr("big.bin", buf))
        elif name == "upload":
            t226, secs = c.stor_durable(f"up-{args.server}.bin", args.local_big,
                                        f"{args.dir}/up-{args.server}.bin", args.durable_226)
            extra["seconds_226"] = t226
            c.cmd(f"DELE up-{args.server}.bin", 250)
        elif name == "small_uploads":
            secs, extra = small_uploads(args, c)
        elif name == "small_files":
            secs = timed(lambda: [c.retr(f"small/f{i:04d}", buf) for i in range(args.small)])
        elif name in ("list", "mlsd"):
            c.cmd("CWD many", 250)
            n = [0]
            secs = timed(lambda: n.__setitem__(0, c.listing("LIST" if name == "list" else "MLSD")))
            if n[0] < args.entries * 10:
                raise RuntimeError(f"{name}: only {n[0]} bytes")
        elif name == "parallel":
            secs = parallel_downloads(args)
        else:
            raise ValueError(name)
    finally:
        c.quit()
    return secs, extra


def parallel_downloads(args):
    barrier = threading.Barrier(args.sessions + 1)
    errors = []

    def worker(i):
        try:
            c = Ftp(args.port, source=loopback_source(i))
            c.login()
            buf = bytearray(1 << 20)
            barrier.wait()
            n = c.retr(f"par/p{i:02d}.bin", buf)
            if n != args.par_size:
                errors.append(f"session {i}: {n} bytes")
            c.quit()
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(repr(e))
            barrier.abort()

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(args.sessions)]
    for t in threads:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in threads:
        t.join()
    if errors:
        raise RuntimeError("; ".join(errors[:3]))
    return time.perf_counter() - start


def cmd_transfer(args):
    try:
        secs, extra = scenario(args, args.scenario)
        print(json.dumps({"seconds": secs, **extra} if secs is not None else extra))
    except Exception as e:  # noqa: BLE001 - one failed scenario must not end the bench
        print(json.dumps({"error": f"{type(e).__name__}: {e}"}))


# ---------------------------------------------------------------- data and report

def cmd_make_data(args):
    root = args.dir
    os.makedirs(f"{root}/small", exist_ok=True)
    os.makedirs(f"{root}/many", exist_ok=True)
    os.makedirs(f"{root}/par", exist_ok=True)
    os.makedirs(f"{root}/upsmall", exist_ok=True)

    def fill(path, size):
        if os.path.exists(path) and os.path.getsize(path) == size:
            return
        chunk = os.urandom(1 << 20)
        with open(path, "wb") as f:
            left = size
            while left:
                k = min(left, len(chunk))
                f.write(chunk[:k])
                left -= k

    fill(f"{root}/big.bin", args.big)
    fill(args.local_big, args.big)
    fill(args.local_small, 4096)
    for i in range(args.small):
        fill(f"{root}/small/f{i:04d}", 4096)
    for i in range(args.entries):
        p = f"{root}/many/entry-{i:05d}.txt"
        if not os.path.exists(p):
            open(p, "wb").close()
    for i in range(args.sessions):
        fill(f"{root}/par/p{i:02d}.bin", args.par_size)


def cmd_report(args):
    """Reads "server scenario json" lines; prints medians and ratios."""
    results = {}
    servers, scenarios = [], []
    for line in open(args.file):
        server, scen, payload = line.rstrip("\n").split(" ", 2)
        if server not in servers:
            servers.append(server)
        if scen not in scenarios:
            scenarios.append(scen)
        results.setdefault((server, scen), []).append(json.loads(payload))

    def median(server, scen, key):
        vals = [r[key] for r in results.get((server, scen), []) if key in r]
        return statistics.median(vals) if vals else None

    units = {"download": ("s", "seconds"), "upload": ("s", "seconds"),
             "small_files": ("s", "seconds"), "list": ("s", "seconds"),
             "mlsd": ("s", "seconds"), "parallel": ("s", "seconds")}
    head = f"{'scenario':<22}" + "".join(f"{s:>14}" for s in servers) + f"{'ours/best peer':>16}"
    print(head)
    print("-" * len(head))

    def has(scen, key):
        return any(key in r for (_, sc), rs in results.items() if sc == scen for r in rs)

    rows = [(s, "seconds") for s in scenarios if has(s, "seconds")]
    rows += [(s, "seconds_226") for s in scenarios if has(s, "seconds_226")]
    rows += [("download", "cpu_s_per_gib")]
    for scen, key in rows:
        label = {"seconds": scen, "seconds_226": f"{scen} to 226"}.get(key, "cpu s/GiB")
        vals = {s: median(s, scen, key) for s in servers}
        cells = "".join(f"{v:>14.3f}" if v is not None else f"{'n/a':>14}" for v in vals.values())
        peers = [v for s, v in vals.items() if s not in (args.ours, "raw") and v is not None]
        ours = vals.get(args.ours)
        ratio = f"{ours / min(peers):>16.2f}" if ours is not None and peers else f"{'':>16}"
        print(f"{label:<22}{cells}{ratio}")
    errors = {}
    for (server, scen), rs in results.items():
        for r in rs:
            if "error" in r:
                errors.setdefault((server, scen, r["error"]), 0)
                errors[(server, scen, r["error"])] += 1
    for (server, scen, err), times in list(errors.items())[:10]:
        print(f"  error ({times}x): {server} {scen}: {err}")
    print("(medians; seconds of wall time per scenario, lower is better; "
          "ratio > 1 means ours is slower than the best peer)")


def main():
    global USER
    p = argparse.ArgumentParser()
    p.add_argument("--user", default=USER, help="login name (the password is always the same)")
    sub = p.add_subparsers(dest="cmd", required=True)
    a = sub.add_parser("login")
    a.add_argument("--port", type=int, required=True)
    a.add_argument("--pid", type=int, required=True)
    a.add_argument("--sessions", type=int, default=2000)
    a.add_argument("--parallel", type=int, default=8)
    a.add_argument("--idle", type=int, default=500)
    a.set_defaults(fn=cmd_login)
    for name, fn in (("transfer", cmd_transfer), ("make-data", cmd_make_data)):
        t = sub.add_parser(name)
        t.add_argument("--port", type=int)
        t.add_argument("--pid", type=int)
        t.add_argument("--server", default="server")
        t.add_argument("--durable-226", action="store_true",
                       help="the server's 226 already means the file is on disk")
        t.add_argument("--scenario")
        t.add_argument("--dir")
        t.add_argument("--local-big")
        t.add_argument("--local-small")
        t.add_argument("--logins", type=int, default=2000)
        t.add_argument("--parallel", type=int, default=8)
        t.add_argument("--idle", type=int, default=500)
        t.add_argument("--big", type=int, default=1 << 30)
        t.add_argument("--small", type=int, default=1000)
        t.add_argument("--entries", type=int, default=10000)
        t.add_argument("--sessions", type=int, default=16)
        t.add_argument("--par-size", type=int, default=64 << 20)
        t.set_defaults(fn=fn)
    r = sub.add_parser("report")
    r.add_argument("--file", required=True)
    r.add_argument("--ours", default="tovask")
    r.set_defaults(fn=cmd_report)
    args = p.parse_args()
    USER = args.user
    args.fn(args)


if __name__ == "__main__":
    sys.exit(main())
