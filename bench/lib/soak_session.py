"""One soak session: a loop of connect, log in, LIST, STOR a random file,
RETR it back, compare SHA-256, SIZE, DELE, QUIT, until a deadline.

Every file starts with a header naming it (session, round, size), so bytes
that come back wrong tell whose file they were. A round that fails is counted
by kind and the next round starts on a fresh connection."""

import hashlib
import os
import random
import time

from soak_ftp import Control, DataConn, Failure, now_text

HEADER = 64  # bytes of the name header at the start of every file
POOL = 8 << 20  # random bytes per process; files are slices of it


def source_address(sid, per_address):
    """The loopback address of a session: `per_address` sessions share one, so
    that the server's limits per address (connections, passive ports) are not
    what is measured (0: all on 127.0.0.1, where any session can race any
    other for a port)."""
    k = sid // per_address if per_address else 0
    return f"127.0.{k // 250}.{1 + k % 250}"


class Session:
    def __init__(self, sid, cfg, pool, sink, tally):
        self.sid, self.cfg, self.pool, self.sink, self.tally = sid, cfg, pool, sink, tally
        self.rng = random.Random(os.urandom(8))
        self.user = cfg["users"][sid % len(cfg["users"])]
        self.source = source_address(sid, cfg["per_address"])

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
            ctl = Control(self.cfg, trace, self.source)
            info["control_local_port"] = ctl.local_port
            info["address"] = self.source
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
        except Exception as e:  # noqa: BLE001 - a fault of this tool must show, not end the session
            self.tally.fail(f"client error {type(e).__name__}")
            self.sink.write("failures", {**info, "kind": "client error", "detail": repr(e),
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
