#!/usr/bin/env python3
"""Real clients against build/tovask-ftpd: resumed curl transfers, lftp mirrors of a
tree with Turkish names in both directions, and ftplib for REST/APPE/STOU/ABOR and a
100 MiB round trip."""
import ftplib
import hashlib
import io
import os
import subprocess
import sys
import tempfile
import time
import unittest

FTPD = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tovask-ftpd"
PORT = 53060
USER, PASSWORD = "ali", "Şifre 1"
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def tree(root):
    """Relative path -> file bytes (None for folders) of everything below root."""
    out = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(base, d), root)] = None
        for f in files:
            p = os.path.join(base, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, root)] = fh.read()
    return out


class Clients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.tmp.name, "ftp")
        cls.home = os.path.join(cls.root, "ali")
        users = os.path.join(cls.tmp.name, "users.txt")
        with open(users, "w", encoding="utf-8") as f:
            f.write(f"{USER}\t{PASSWORD}\tali\n")
        cls.proc = subprocess.Popen(
            [FTPD, "--bind", "127.0.0.1", "--port", str(PORT), "--root", cls.root,
             "--users", users], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 15
        while time.time() < deadline:
            try:
                probe = ftplib.FTP()
                probe.connect("127.0.0.1", PORT, timeout=2)
                probe.close()
                break
            except OSError:
                time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(timeout=15)
        cls.tmp.cleanup()

    def ftp(self):
        f = ftplib.FTP(timeout=30, encoding="utf-8")
        f.connect("127.0.0.1", PORT)
        f.login(USER, PASSWORD)
        return f

    def local(self, name, data=b""):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_curl_resumes_downloads_and_uploads(self):
        data = os.urandom(300_000)
        with open(os.path.join(self.home, "devam.bin"), "wb") as f:
            f.write(data)
        part = self.local("devam.part", data[:100_000])
        url = f"ftp://{USER}:%C5%9Eifre%201@127.0.0.1:{PORT}/"
        r = subprocess.run(["curl", "-sS", "-C", "-", "-o", part, url + "devam.bin"],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(part, "rb") as f:
            self.assertEqual(f.read(), data)

        with open(os.path.join(self.home, "yarim.bin"), "wb") as f:
            f.write(data[:123_456])
        whole = self.local("yarim.bin", data)
        r = subprocess.run(["curl", "-sS", "-C", "-", "-T", whole, url],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.home, "yarim.bin"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_lftp_mirrors_a_turkish_tree_both_ways(self):
        src = os.path.join(self.tmp.name, "kaynak")
        files = {
            "çalışma/öğrenci listesi.txt": b"Ay\xc5\x9fe\n" * 100,
            "çalışma/İstanbul/ğüşıöç.bin": os.urandom(70_000),
            "çalışma/İstanbul/boş": b"",
            "çalışma/Ünlü/derin/en derin/son.txt": b"son\n",
        }
        for rel, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            with open(os.path.join(src, rel), "wb") as f:
                f.write(data)
        back = os.path.join(self.tmp.name, "geri")
        script = ("set ftp:charset utf-8; set file:charset utf-8; set net:max-retries 1; "
                  f"mirror -R {src}/çalışma /çalışma; mirror /çalışma {back}; bye")
        r = subprocess.run(["lftp", "-u", f"{USER},{PASSWORD}", "-p", str(PORT), "-e", script,
                            "127.0.0.1"], capture_output=True, text=True, timeout=120, env=ENV)
        self.assertEqual(r.returncode, 0, r.stderr)
        want = tree(os.path.join(src, "çalışma"))
        self.assertEqual(tree(os.path.join(self.home, "çalışma")), want)
        self.assertEqual(tree(back), want)

    def test_ftplib_rest_appe_stou_abor(self):
        f = self.ftp()
        f.storbinary("STOR on.txt", io.BytesIO(b"0123456789"))
        got = io.BytesIO()
        f.retrbinary("RETR on.txt", got.write, rest=5)
        self.assertEqual(got.getvalue(), b"56789")
        got = io.BytesIO()
        f.retrbinary("RETR on.txt", got.write)  # the offset applied once only
        self.assertEqual(got.getvalue(), b"0123456789")

        f.storbinary("APPE on.txt", io.BytesIO(b"AB"))
        f.storbinary("APPE yok.txt", io.BytesIO(b"yeni"))
        with open(os.path.join(self.home, "on.txt"), "rb") as fh:
            self.assertEqual(fh.read(), b"0123456789AB")
        with open(os.path.join(self.home, "yok.txt"), "rb") as fh:
            self.assertEqual(fh.read(), b"yeni")

        conn, _ = f.ntransfercmd("STOU")
        conn.sendall(b"benzersiz")
        conn.close()
        self.assertEqual(f.voidresp(), "226 File successfully written")
        names = set(os.listdir(self.home))
        unique = [n for n in names if len(n) == 36 and n.count("-") == 4]
        self.assertEqual(len(unique), 1, names)

        f.sendcmd("PASV")
        self.assertEqual(f.sendcmd("ABOR"), "226 Closed data channel")
        self.assertEqual(f.sendcmd("ABOR"), "226 Data channel already closed")
        f.quit()

    def test_ftplib_renames_files_and_folders(self):
        f = self.ftp()
        f.storbinary("STOR eski.txt", io.BytesIO(b"veri"))
        f.mkd("klasör")
        self.assertEqual(f.rename("eski.txt", "klasör/yeni ad.txt"), "250 Renamed")
        self.assertEqual(f.rename("klasör", "arşiv"), "250 Renamed")
        with self.assertRaises(ftplib.error_perm):
            f.rename("yok.txt", "var.txt")
        f.quit()
        with open(os.path.join(self.home, "arşiv", "yeni ad.txt"), "rb") as fh:
            self.assertEqual(fh.read(), b"veri")
        self.assertFalse(os.path.exists(os.path.join(self.home, "eski.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.home, "klasör")))

    def test_ftplib_100_mib_round_trip(self):
        size = 100 * 1024 * 1024
        block = os.urandom(1024 * 1024)
        sent = hashlib.sha256()

        class Source:
            """Generated data, so the test holds only one block in memory."""
            left = size

            def read(self, n):
                chunk = block[:min(n, self.left)]
                sent.update(chunk)
                self.left -= len(chunk)
                return chunk

        f = self.ftp()
        f.storbinary("STOR büyük.bin", Source(), blocksize=1 << 20)
        received = hashlib.sha256()
        f.retrbinary("RETR büyük.bin", received.update, blocksize=1 << 20)
        self.assertEqual(f.size("büyük.bin"), size)
        f.quit()
        self.assertEqual(received.hexdigest(), sent.hexdigest())


if __name__ == "__main__":
    unittest.main()
