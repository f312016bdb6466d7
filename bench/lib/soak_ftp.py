"""The soak client's side of the wire: a control connection that keeps every
exchange with its time, and passive data connections that remember their
ports, for the mismatch log. Failures are raised with a kind to tally."""

import hashlib
import re
import socket
import time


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

    def __init__(self, cfg, trace, source="127.0.0.1"):
        self.cfg, self.trace, self.buf, self.source = cfg, trace, b"", source
        try:
            self.sock = socket.create_connection((cfg["host"], cfg["port"]), timeout=cfg["timeout"],
                                                 source_address=(source, 0))
        except OSError as e:
            raise Failure(classify(e) + " control-connect", str(e)) from None
        self.local_port = self.sock.getsockname()[1]
        try:
            self.expect("connect", 220)
        except Failure:
            self.sock.close()
            raise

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
            # From the control connection's address: the server accepts no other.
            self.sock = socket.create_connection((cfg["host"], self.port), timeout=cfg["timeout"],
                                                 source_address=(ctl.source, 0))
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
