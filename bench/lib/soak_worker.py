"""One client process of the soak: a thread per session (the sockets release
Python's lock while they wait), and the tallies it hands back at the end.
Several such processes share the sessions so that one lock does not cap them."""

import collections
import json
import os
import resource
import threading
import time

from soak_session import POOL, Session


class Tally:
    def __init__(self, start):
        self.lock = threading.Lock()
        self.start = start
        self.done = collections.Counter()      # LIST / STOR / RETR completed
        self.bytes = collections.Counter()     # STOR / RETR bytes
        self.failures = collections.Counter()  # kind -> count
        self.per_second = collections.Counter()  # second of the run -> STOR + RETR done
        self.connect_delay = collections.Counter()  # from the 227/229 to the data connection

    def connected(self, seconds):
        # A client that connects after the server gave its port up may reach another session.
        bucket = next(f"<{b} s" for b in (0.1, 1, 5, 15, float("inf")) if seconds < b)
        with self.lock:
            self.connect_delay["late (>= 15 s)" if bucket == "<inf s" else bucket] += 1

    def ok(self, what, nbytes):
        with self.lock:
            self.done[what] += 1
            self.bytes[what] += nbytes
            if what != "LIST":
                self.per_second[int(time.time() - self.start)] += 1

    def fail(self, kind):
        with self.lock:
            self.failures[kind] += 1

    def result(self):
        return {"done": dict(self.done), "bytes": dict(self.bytes),
                "failures": dict(self.failures),
                "per_second": {str(k): v for k, v in self.per_second.items()},
                "connect_delay": dict(self.connect_delay)}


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


def worker_main(worker, session_ids, cfg, results):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    pool = bytearray(os.urandom(POOL))
    tally = Tally(cfg["start"])
    sink = Sink(cfg["out_dir"], worker)
    threads = []
    for sid in session_ids:
        s = Session(sid, cfg, pool, sink, tally)
        t = threading.Thread(target=s.run, daemon=True)
        t.start()
        threads.append(t)
    for t in threads:
        t.join(max(0.0, cfg["hard_deadline"] - time.time()))
    out = tally.result()
    out["stuck_sessions"] = sum(t.is_alive() for t in threads)
    results.put(out)
