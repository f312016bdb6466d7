"""The server side of the soak: starts tovask-ftpd (or watches one that runs)
and samples its private memory and open fds while the sessions run."""

import glob
import os
import resource
import socket
import subprocess
import threading
import time

from ftpbench import private_bytes


def find_binary(repo):
    """TOVASK_FTPD, else the newest build/tovask-ftpd or build-*/tovask-ftpd."""
    if os.environ.get("TOVASK_FTPD"):
        return os.environ["TOVASK_FTPD"]
    found = glob.glob(f"{repo}/build/tovask-ftpd") + glob.glob(f"{repo}/build-*/tovask-ftpd")
    return max(found, key=os.path.getmtime) if found else None


def write_users(path, root, count):
    """`count` users soak0..soakN-1 (password soakpw), each with its own folder."""
    users = [(f"soak{i}", "soakpw", f"soak{i}") for i in range(count)]
    for _, _, folder in users:
        os.makedirs(f"{root}/{folder}", exist_ok=True)
    with open(path, "w") as f:
        f.writelines(f"{u}\t{p}\t{d}\n" for u, p, d in users)
    return [(u, p) for u, p, _ in users]


def start(binary, port, root, users_file, log_path):
    # Every session holds a control and a data socket: 1,024 fds would not do.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    log = open(log_path, "w")
    proc = subprocess.Popen([binary, "--bind", "127.0.0.1", "--port", str(port), "--root", root,
                             "--users", users_file], stdout=log, stderr=subprocess.STDOUT)
    for _ in range(100):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                if s.recv(100).startswith(b"220"):
                    return proc
        except OSError:
            pass
        if proc.poll() is not None:
            raise RuntimeError(f"tovask-ftpd exited at start (see {log_path})")
        time.sleep(0.1)
    proc.kill()
    raise RuntimeError(f"tovask-ftpd did not greet on port {port}")


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def open_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def sample(pid):
    return {"private_mib": private_bytes(pid) / 2**20, "fds": open_fds(pid)}


class Sampler:
    """Peak memory and fds, read twice a second on a thread of its own."""

    def __init__(self, pid, every=0.5):
        self.pid, self.every = pid, every
        self.peak = sample(pid)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while not self.stopping.wait(self.every):
            s = sample(self.pid)
            for k in s:
                self.peak[k] = max(self.peak[k], s[k])

    def stop(self):
        self.stopping.set()
        self.thread.join()
        return self.peak
