"""One soak session: a loop of connect, log in, LIST, STOR a random file,
RETR it back, compare SHA-256, SIZE, DELE, QUIT, until a deadline.

Every file starts with a header naming it (session, round, size), so bytes
that come back wrong tell whose file they were. A round that fails is counted
by kind and the next round starts on a fresh connection."""

import hashlib
import json
import os
import random
import re
import socket
import time

HEADER = 64  # bytes of the name header at the start of every file
POOL = 8 << 20  # random bytes per process; files are slices of it


class Failure(Exception):
    """A failed step: `kind` is the tally key, e.g. "425 RETR" or "timeout STOR"."""

    def __init__(self, kind, detail=""):
        super().__init__(f"{kind}: {detail}")
        self.kind = kind
        self.detail = detail


def now_text(t):
    return time.strftime("%H:%M:%S", time.localtime(t)) + f".{int(t * 1000) % 1000:03d}"


class Control:
    """The control connection; `trace` keeps every exchange of the round."""

    def __init__(self, cfg, trace):
        self.cfg, self.trace, self.buf = cfg, trace, b""
        try:
            self.sock = socket.create_connection((cfg["host"], cfg["port"]), timeout=cfg["timeout"])
        except ConnectionRefusedError as e:
            raise Failure("refused control", str(e)) from None
        except OSError as e:
            raise Failure(classify(e) + " control-connect", str(e)) from None
        self.local_port = self.sock.getsockname()[1]
        self.expect("connect", 220)

    def reply(self, step):
        lines = []
        while True:
            while b"\n" not in self.buf:
                try:
                    chunk = self.sock.recv(65536)
                except OSError as e:
                    raise Failure(f"{classify(e)} {step}", "control reply") from None
                if not chunk:
                    raise Failure(f"closed {step}", "control connection closed")
                self.buf += chunk
            line, self.buf = self.buf.split(b"\n", 1)
            lines.append(line.rstrip(b"\r").decode("utf-8", "replace"))
            first = lines[0]
            if not (len(first) >= 4 and first[3] == "-") or (
                    len(lines) > 1 and lines[-1][:3] == first[:3] and lines[-1][3:4] == " "):
                break
        text = "\n".join(lines)
        self.trace.append((now_text(time.time()), step, text))
        return int(text[:3]), text

    def expect(self, step, *codes):
        code, text = self.reply(step)
        if code not in codes:
            raise Failure(f"{code} {step}", text)
        return text

    def send(self, line):
        self.trace.append((now_text(time.time()), ">", line))
        try:
            self.sock.sendall(line.encode() + b"\r\n")
        except OSError as e:
            raise Failure(f"{classify(e)} {line.split()[0]}", "control send") from None

    def cmd_raw(self, line):
        self.send(line)
        return self.reply(line.split()[0])

    def cmd(self, line, *codes):
        self.send(line)
        return self.expect(line.split()[0], *codes)

    def close(self):
        self.sock.close()


def classify(e):
    if isinstance(e, (socket.timeout, TimeoutError)):
        return "timeout"
    if isinstance(e, ConnectionRefusedError):
        return "refused"
    if isinstance(e, (ConnectionResetError, BrokenPipeError)):
        return "reset"
    return type(e).__name__


class DataConn:
    """A passive data connection and what is known about it for the log."""

    def __init__(self, ctl, verb, cfg, stall=0.0):
        ctl.send(verb)
        code, text = ctl.reply(verb)
        if code == 425:
            raise Failure(f"425 {verb}", text)
        if code not in (227, 229):
            raise Failure(f"{code} {verb}", text)
        self.port = DataConn.port_of(text)
        self.t_reply = time.time()
        time.sleep(stall)  # --stall: a client held up between the reply and its connection
        try:
            self.sock = socket.create_connection((cfg["host"], self.port), timeout=cfg["timeout"])
        except OSError as e:
            raise Failure(f"{classify(e)} data-connect", f"port {self.port}") from None
        self.t_connected = time.time()
        self.local_port = self.sock.getsockname()[1]

    @staticmethod
    def port_of(text):
        """The port of a 227 or 229 reply."""
        if text.startswith("229"):
            return int(re.search(r"\|\|\|(\d+)\|", text).group(1))
        n = [int(x) for x in re.search(r"(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)", text).groups()]
        return n[4] * 256 + n[5]

    def info(self):
        return {"passive_port": self.port, "data_local_port": self.local_port,
                "pasv_reply_at": now_text(self.t_reply),
                "connect_ms": round((self.t_connected - self.t_reply) * 1000, 1)}

    def read_all(self, step, keep=0):
        """Reads to the end: (count, sha256 hex, first `keep` bytes)."""
        h, n, head, buf = hashlib.sha256(), 0, bytearray(), bytearray(1 << 20)
        view = memoryview(buf)
        try:
            while True:
                k = self.sock.recv_into(view)
                if not k:
                    break
                h.update(view[:k])
                if len(head) < keep:
                    head += view[:min(k, keep - len(head))]
                n += k
        except OSError as e:
            raise Failure(f"{classify(e)} {step}-data", f"after {n} bytes") from None
        finally:
            self.sock.close()
        return n, h.hexdigest(), bytes(head)

    def send_all(self, step, parts):
        try:
            for p in parts:
                self.sock.sendall(p)
            self.sock.shutdown(socket.SHUT_WR)
            while self.sock.recv(4096):  # the server's close ends the upload
                pass
        except OSError as e:
            raise Failure(f"{classify(e)} {step}-data", "") from None
        finally:
            self.sock.close()


class Session:
    def __init__(self, sid, cfg, pool, sink, tally):
        self.sid, self.cfg, self.pool, self.sink, self.tally = sid, cfg, pool, sink, tally
        self.rng = random.Random(os.urandom(8))
        self.user = cfg["users"][sid % len(cfg["users"])]

    def data(self, ctl, info):
        """A data connection; a 425 for a busy passive range is retried until the
        deadline (counted in `info`, left out of the trace)."""
        while True:
            try:
                stall = self.cfg["stall_seconds"] if self.rng.random() < self.cfg["stall_share"] else 0
                d = DataConn(ctl, self.rng.choice(("PASV", "EPSV")), self.cfg, stall)
                self.tally.connected(d.t_connected - d.t_reply)
                return d
            except Failure as f:
                if not f.kind.startswith("425 ") or time.time() > self.cfg["hard_deadline"]:
                    raise
                self.tally.fail(f.kind)
                del ctl.trace[-2:]
                info["busy_425"] = info.get("busy_425", 0) + 1
                time.sleep(self.rng.uniform(0.005, 0.05))

    def round(self, n):
        trace, info = [], {"session": self.sid, "round": n, "user": self.user[0]}
        ctl = None
        try:
            ctl = Control(self.cfg, trace)
            info["control_local_port"] = ctl.local_port
            ctl.cmd(f"USER {self.user[0]}", 331)
            ctl.cmd(f"PASS {self.user[1]}", 230)
            ctl.cmd("TYPE I", 200)
            self.listing(ctl, info)
            self.upload_and_back(ctl, info, trace)
            ctl.cmd("QUIT", 221)
        except Failure as f:
            self.tally.fail(f.kind)
            if self.cfg["log_failures"]:
                self.sink.write("failures", {**info, "kind": f.kind, "detail": f.detail,
                                             "trace": trace})
        finally:
            if ctl:
                ctl.close()

    def listing(self, ctl, info):
        d = self.data(ctl, info)
        ctl.cmd("LIST", 150, 125)
        d.read_all("LIST")
        ctl.expect("LIST", 226)
        self.tally.ok("LIST", 0)

    def upload_and_back(self, ctl, info, trace):
        size = self.rng.randint(0, self.cfg["max_size"])
        name = f"s{self.sid:04d}-r{info['round']:05d}-{self.rng.getrandbits(32):08x}.bin"
        header = f"{name}|{size}|".encode().ljust(HEADER, b"#")[:size]
        off = self.rng.randint(0, POOL - self.cfg["max_size"])
        body = memoryview(self.pool)[off:off + size - len(header)]
        want = hashlib.sha256(header)
        want.update(body)
        want = want.hexdigest()
        info.update(file=name, size=size)

        up = self.data(ctl, info)
        info["stor"] = up.info()
        ctl.cmd(f"STOR {name}", 150, 125)
        up.send_all("STOR", (header, body))
        ctl.expect("STOR", 226)
        self.tally.ok("STOR", size)

        down = self.data(ctl, info)
        info["retr"] = down.info()
        ctl.cmd(f"RETR {name}", 150, 125)
        got, sha, head = down.read_all("RETR", HEADER)
        final = ctl.reply("RETR")
        info.update(received=got, received_head=head.decode("utf-8", "replace").rstrip("#"),
                    retr_final=final[1], retr_done_at=now_text(time.time()))
        if sha != want:
            # Wrong bytes under a failure reply are logged too: they show whose they were.
            kind = "mismatch" if final[0] == 226 else f"wrong bytes with {final[0]}"
            self.sink.write("mismatches", {**info, "kind": kind, "trace": trace})
        if final[0] != 226:
            raise Failure(f"{final[0]} RETR", final[1])
        if sha != want:
            self.tally.fail("mismatch")
        else:
            self.tally.ok("RETR", got)

        text = ctl.cmd(f"SIZE {name}", 213)
        if int(text.split()[1]) != size:
            self.tally.fail("size-mismatch")
            self.sink.write("mismatches", {**info, "kind": "size", "size_reply": text,
                                           "trace": trace})
        ctl.cmd(f"DELE {name}", 250)

    def run(self):
        n = 0
        while time.time() < self.cfg["deadline"]:
            self.round(n)
            n += 1


class Sink:
    """Per-process JSON-lines files, flushed at once so a kill keeps them."""

    def __init__(self, out_dir, worker):
        self.files = {}
        self.out_dir, self.worker = out_dir, worker

    def write(self, kind, record):
        f = self.files.get(kind)
        if f is None:
            f = self.files[kind] = open(f"{self.out_dir}/{kind}-{self.worker}.jsonl", "a")
        f.write(json.dumps(record) + "\n")
        f.flush()
