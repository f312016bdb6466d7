#!/usr/bin/env python3
"""End to end: build/tovask-ftpd with a users file, real clients, signals, exit codes."""
import collections
import grp
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

FTPD = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tovask-ftpd"
PORT = 13050
# A Windows build (run through Wine) has no group and world permission bits.
WINDOWS_SERVER = FTPD.lower().endswith(".exe") or "wine" in os.path.basename(FTPD).lower()


def run(args, program=None, **kw):
    return subprocess.run([program or FTPD, *args], capture_output=True, text=True, timeout=30,
                          **kw)


class UsersCase(collections.namedtuple(
        "UsersCase", "name mode exit message kind owner folder_mode folder_owner runner "
        "runner_groups", defaults=("file", None, 0o755, None, None, []))):
    """A users file in a folder of its own: what it is, its mode and owner
    ("user[:group]"), its folder's, and who runs the server."""

    def needs_root(self):
        return bool(self.owner or self.folder_owner or self.runner)

    def make(self, folder):
        os.mkdir(folder)
        path = os.path.join(folder, "users.txt")
        if self.kind == "fifo":
            os.mkfifo(path)
        elif self.kind == "folder":
            os.mkdir(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write("ali\tpw\tali\n")
        os.chmod(path, self.mode)
        if self.owner:
            user, _, group = self.owner.partition(":")
            os.chown(path, pwd.getpwnam(user).pw_uid,
                     grp.getgrnam(group).gr_gid if group else -1)
        os.chmod(folder, self.folder_mode)
        if self.folder_owner:
            os.chown(folder, pwd.getpwnam(self.folder_owner).pw_uid, -1)
        return path

    def runner_args(self):
        if not self.runner:
            return {}
        groups = [grp.getgrnam(g).gr_gid for g in self.runner_groups]
        return {"user": self.runner, "group": "nogroup", "extra_groups": groups}


class Contract(unittest.TestCase):
    def test_help_and_bad_options(self):
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        self.assertIn("--users FILE", r.stdout)
        r = run(["--colour", "red"])
        self.assertEqual(r.returncode, 2)
        self.assertIn("unknown option: --colour", r.stderr)

    def test_version(self):
        r = run(["--version"])
        self.assertEqual((r.returncode, r.stdout), (0, "tovask-ftpd (Tovask FTP Server v0.1.0)\n"))

    @unittest.skipIf(WINDOWS_SERVER, "Windows files have no group and world permission bits")
    def test_users_file_access(self):
        # An invalid listen address makes an accepted users file end in exit 1.
        write = "may be changed by others than its owner; refusing it (chmod go-w)"
        owner = "belongs to neither this user nor root; refusing it"
        folder = "is in a folder that others may change; refusing it"
        kind = "is not a regular file"
        warned = "warning: users file {} holds passwords and may be read by others than its owner"
        cases = [
            UsersCase("private", 0o600, 1, None),
            UsersCase("group may read", 0o640, 1, warned),
            UsersCase("world may read", 0o604, 1, warned),
            UsersCase("group may write", 0o620, 2, write),
            UsersCase("world may write", 0o602, 2, write),
            UsersCase("all may write", 0o666, 2, write),
            UsersCase("folder group-writable", 0o600, 2, folder, folder_mode=0o775),
            UsersCase("folder world-writable", 0o600, 2, folder, folder_mode=0o777),
            # The sticky bit keeps others from renaming or removing the file.
            UsersCase("sticky folder world-writable", 0o600, 1, None, folder_mode=0o1777),
            UsersCase("a pipe", 0o600, 2, kind, kind="fifo"),
            UsersCase("a folder", 0o700, 2, kind, kind="folder"),
            UsersCase("another user's", 0o600, 2, owner, owner="nobody"),
            UsersCase("in another user's folder", 0o600, 2, folder, folder_owner="nobody"),
            # The service's case: root's file, read by the server's group.
            UsersCase("root's, runner's group reads", 0o640, 1, None, owner="root:nogroup",
                      runner="nobody"),
            UsersCase("root's, a group of others reads", 0o640, 1, warned, owner="root:root",
                      runner="nobody", runner_groups=["root"]),
            UsersCase("root's, world reads", 0o644, 1, warned, owner="root:nogroup",
                      runner="nobody"),
            UsersCase("root's, runner's group writes", 0o660, 2, write, owner="root:nogroup",
                      runner="nobody"),
            UsersCase("runner's own in root's folder", 0o600, 1, None, owner="nobody",
                      runner="nobody"),
        ]
        with tempfile.TemporaryDirectory() as base:
            os.chmod(base, 0o755)  # for the cases run as another user
            # That user runs a copy it can reach: the build may sit in a
            # folder only its owner can enter (a clone in a 0700 folder).
            reachable = None
            if not WINDOWS_SERVER:
                reachable = os.path.join(base, "tovask-ftpd")
                shutil.copy2(FTPD, reachable)
                os.chmod(reachable, 0o755)
            for n, case in enumerate(cases):
                with self.subTest(case.name):
                    if case.needs_root() and os.geteuid() != 0:
                        self.skipTest("owners other than the test's own user need root")
                    path = case.make(os.path.join(base, str(n)))
                    r = run(["--users", path, "--bind", "yok", "--port", str(PORT)],
                            program=reachable if case.runner else None, **case.runner_args())
                    self.assertEqual(r.returncode, case.exit, r.stderr)
                    if case.message is None:
                        self.assertNotIn("users file", r.stderr)
                    else:
                        self.assertIn(case.message.format(path), r.stderr)

    def test_malformed_users_file_names_the_line(self):
        with tempfile.NamedTemporaryFile("w", suffix=".users", delete=False) as f:
            f.write("# comment\n\nali\tpw\tali\tbelki\n")
        try:
            r = run(["--users", f.name, "--port", str(PORT)])
        finally:
            os.unlink(f.name)
        self.assertEqual(r.returncode, 2)
        self.assertIn("line 3", r.stderr)

    def test_invalid_setting_fails_like_the_window(self):
        r = run(["--bind", "localhost", "--port", str(PORT)])
        self.assertEqual(r.returncode, 1)
        self.assertIn("Error: Geçersiz dinleme adresi: localhost: invalid IP address syntax",
                      r.stderr)


class Serving(unittest.TestCase):
    def start(self, root, users_text, port):
        users = os.path.join(root, "users.txt")
        with open(users, "w", encoding="utf-8") as f:
            f.write(users_text)
        proc = subprocess.Popen(
            [FTPD, "--bind", "127.0.0.1", "--port", str(port), "--root",
             os.path.join(root, "ftp"), "--users", users],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = []
        deadline = time.time() + 15
        while time.time() < deadline:
            line = proc.stdout.readline()
            if not line:
                break
            lines.append(line.rstrip("\n"))
            if "Sunucu aktif." in line or "HATA:" in line:
                break
        return proc, lines

    def finish(self, proc):
        # Read through the same buffered pipe as start(): communicate() would
        # skip what that buffer already holds.
        out = proc.stdout.read()
        proc.wait(timeout=15)
        return out.splitlines()

    def test_login_activity_and_sigterm(self):
        with tempfile.TemporaryDirectory() as root:
            proc, lines = self.start(root, "ali\tSifre1\tali\nveli\tx\tveli\tpasif\n", PORT + 1)
            self.assertIn(f"Sunucu aktif. 127.0.0.1:{PORT + 1} dinleniyor.", lines[-1])
            r = subprocess.run(
                ["lftp", "-u", "ali,Sifre1", "-p", str(PORT + 1), "-e",
                 "set net:max-retries 1; mkdir yeni; bye", "127.0.0.1"],
                capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            time.sleep(0.5)
            proc.send_signal(signal.SIGTERM)
            lines += self.finish(proc)
            self.assertEqual(proc.returncode, 0)
            texts = [l[11:] for l in lines]
            self.assertIn("Kullanıcı tanımlı: veli | klasör: veli | durum: pasif", texts)
            for prefix in ["GELEN BAĞLANTI: 127.0.0.1:", "BAĞLANDI: ali (127.0.0.1:",
                           "KLASÖR OLUŞTU: yeni | 127.0.0.1:", "ÇIKIŞ: ali (127.0.0.1:"]:
                self.assertTrue(any(t.startswith(prefix) for t in texts), prefix)
            self.assertEqual(texts[-2:], ["Sunucu durduruldu.", "Sunucu kapandı."])
            self.assertTrue(os.path.isdir(os.path.join(root, "ftp", "ali", "yeni")))

    @unittest.skipIf(WINDOWS_SERVER, "Windows has no SIGUSR1")
    def test_sigusr1_prints_the_sessions_and_serving_goes_on(self):
        import ftplib
        import queue
        import threading
        port = 24051
        with tempfile.TemporaryDirectory() as root:
            proc, lines = self.start(root, "ali\tSifre1\tali\n", port)
            self.assertIn("Sunucu aktif.", lines[-1])
            seen = queue.Queue()
            reader = threading.Thread(
                target=lambda: [seen.put(l.rstrip("\n")) for l in proc.stdout], daemon=True)
            reader.start()

            def wait_for(pred):
                deadline = time.time() + 15
                while time.time() < deadline:
                    try:
                        line = seen.get(timeout=0.5)
                    except queue.Empty:
                        continue
                    if pred(line):
                        return line
                self.fail("no such line")

            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", port, timeout=15)
            ftp.login("ali", "Sifre1")
            data = ftp.transfercmd("STOR yari.bin")
            data.sendall(b"x" * 5000)
            time.sleep(0.5)
            proc.send_signal(signal.SIGUSR1)
            row = wait_for(lambda l: l.startswith("ali | 127.0.0.1:"))
            self.assertRegex(row, r"^ali \| 127\.0\.0\.1:\d+ \| 00:0\d \| Boşta$")
            self.assertEqual(wait_for(lambda l: l.startswith("  ")),
                             "  Yükleniyor: yari.bin | 5000 bayt")
            data.close()
            ftp.voidresp()
            ftp.quit()
            wait_for(lambda l: "ÇIKIŞ: ali" in l)
            proc.send_signal(signal.SIGUSR1)
            wait_for(lambda l: l == "Bağlı oturum yok.")
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=15)
            self.assertEqual(proc.returncode, 0)

    def test_port_in_use_prints_error_and_exits_1(self):
        import socket
        with socket.socket() as holder, tempfile.TemporaryDirectory() as root:
            holder.bind(("127.0.0.1", PORT + 2))
            holder.listen()
            proc, lines = self.start(root, "ali\tSifre1\tali\n", PORT + 2)
            lines += self.finish(proc)
            self.assertEqual(proc.returncode, 1)
            self.assertTrue(any(l[11:].startswith("HATA: FTP sunucusu dinlemeye başlayamadı: ")
                                for l in lines), lines)


if __name__ == "__main__":
    unittest.main()
