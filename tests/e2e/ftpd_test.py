#!/usr/bin/env python3
"""End to end: build/tovask-ftpd with a users file, real clients, signals, exit codes."""
import os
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


def run(args, **kw):
    return subprocess.run([FTPD, *args], capture_output=True, text=True, timeout=30, **kw)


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
    def test_users_file_permissions(self):
        # An invalid listen address makes an accepted users file end in exit 1.
        refused = "may be changed by others than its owner; refusing it (chmod go-w)"
        warned = "warning: users file {} holds passwords and may be read by others than its owner"
        cases = [(0o600, 1, None), (0o640, 1, warned), (0o604, 1, warned),
                 (0o620, 2, refused), (0o602, 2, refused), (0o666, 2, refused)]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "users.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write("ali\tpw\tali\n")
            for mode, code, message in cases:
                with self.subTest(mode=oct(mode)):
                    os.chmod(path, mode)
                    r = run(["--users", path, "--bind", "yok", "--port", str(PORT)])
                    self.assertEqual(r.returncode, code, r.stderr)
                    if message is None:
                        self.assertNotIn("users file", r.stderr)
                    else:
                        self.assertIn(message.format(path), r.stderr)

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
