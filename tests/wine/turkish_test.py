#!/usr/bin/env python3
"""tovask-ftpd.exe on a Turkish Windows (Wine with code page 1254): its root
folder is C:\\Paylaşım, given on the command line, and its user's folder is
"Müşteri İşleri". Names with ı, İ, ş, ğ, ö, ü and ç go up and come back byte
for byte with ftplib, curl and lftp, stand on the disk in those letters, show
in the listings as they are, and the runner's console lines carry them intact.

Usage: turkish_test.py FTPD_COMMAND DRIVE_C
  FTPD_COMMAND runs tovask-ftpd.exe under Wine in the Turkish prefix;
  DRIVE_C is that prefix's drive_c folder.
"""
import ftplib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import quote

FTPD = sys.argv.pop(1)
DRIVE_C = sys.argv.pop(1)
HOST, PORT = "127.0.0.1", 14121
USER, PASSWORD = "müşteri", "Gizli Şifre ığ"
ROOT = "C:\\Paylaşım"
FOLDER = "Müşteri İşleri"
# As the disk holds them: Wine keeps Windows names in UTF-8 on Linux.
HOME = os.path.join(DRIVE_C, "Paylaşım", FOLDER)

# Each letter in both cases where it has two; the dotted and dotless i apart.
NAMES = ["ılık İğne şeker.txt", "IŞIK ışık iİ.txt", "Öğrenci Ünvanları çizelgesi.csv",
         "ÇĞÖŞÜ çğöşü.bin"]
FOLDERS = ["Gölge Işığı", "Gölge Işığı/ağaç dalı"]

runner = None


class Runner:
    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        users = os.path.join(self.tmp.name, "users.txt")
        with open(users, "w", encoding="utf-8") as f:
            f.write(f"{USER}\t{PASSWORD}\t{FOLDER}\n")
        self.log_path = os.path.join(self.tmp.name, "log.txt")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            [FTPD, "--bind", HOST, "--port", str(PORT), "--root", ROOT, "--users", users],
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while "Sunucu aktif" not in self.text():
            if time.time() > deadline or self.proc.poll() is not None:
                raise RuntimeError("tovask-ftpd.exe did not start:\n" + self.text())
            time.sleep(0.1)

    def raw(self):
        with open(self.log_path, "rb") as f:
            return f.read()

    def text(self):
        return self.raw().decode("utf-8", errors="replace")

    def wait_line(self, line):
        """True once the console printed a line holding `line` in UTF-8."""
        want = line.encode("utf-8")
        deadline = time.time() + 10
        while want not in self.raw():
            if time.time() > deadline:
                return False
            time.sleep(0.1)
        return True

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.log.close()
        self.tmp.cleanup()


def setUpModule():
    global runner
    # The root as a fresh install finds it: not there yet.
    shutil.rmtree(os.path.join(DRIVE_C, "Paylaşım"), ignore_errors=True)
    runner = Runner()


def tearDownModule():
    runner.stop()


def content(name):
    """Different bytes per name, so that no file can pass for another."""
    return (name.encode("utf-8") + b"\n") * 1000


def connect():
    f = ftplib.FTP(encoding="utf-8")
    f.connect(HOST, PORT, timeout=30)
    f.login(USER, PASSWORD)
    return f


def disk_names(folder):
    return sorted(os.listdir(os.fsencode(folder)))


class TurkishNames(unittest.TestCase):
    def test_1_root_and_user_folder_are_made_with_their_names(self):
        self.assertTrue(os.path.isdir(HOME), os.listdir(DRIVE_C))
        self.assertIn("Paylaşım".encode("utf-8"), disk_names(DRIVE_C))
        self.assertIn(FOLDER.encode("utf-8"), disk_names(os.path.join(DRIVE_C, "Paylaşım")))
        self.assertIn(ROOT, runner.text())  # the start line names the root as given

    def test_2_ftplib_round_trip_and_listings(self):
        with connect() as f:
            self.assertTrue(runner.wait_line(f"BAĞLANDI: {USER} (127.0.0.1:"), runner.text())
            for folder in FOLDERS:
                f.mkd(folder)
            for name in NAMES:
                f.storbinary(f"STOR {FOLDERS[1]}/{name}", io.BytesIO(content(name)))
            # On the disk, in those letters.
            where = os.path.join(HOME, *FOLDERS[1].split("/"))
            self.assertEqual(disk_names(where), sorted(n.encode("utf-8") for n in NAMES))
            for name in NAMES:
                with open(os.path.join(where, name), "rb") as disk:
                    self.assertEqual(disk.read(), content(name), name)
            # Back byte for byte.
            for name in NAMES:
                got = io.BytesIO()
                f.retrbinary(f"RETR {FOLDERS[1]}/{name}", got.write)
                self.assertEqual(got.getvalue(), content(name), name)
            # Every listing shows the names as they are.
            self.assertEqual(sorted(f.nlst(FOLDERS[1])), sorted(NAMES))
            facts = dict(f.mlsd(FOLDERS[1]))
            self.assertEqual(sorted(facts), sorted(NAMES))
            lines = []
            f.retrlines(f"LIST {FOLDERS[1]}", lines.append)
            self.assertEqual(sorted(line.split(None, 8)[8] for line in lines), sorted(NAMES))
            f.cwd(FOLDERS[0])
            self.assertEqual(f.pwd(), "/" + FOLDERS[0])
            f.cwd("/")
            # A rename to another Turkish name, and its delete.
            f.rename(f"{FOLDERS[1]}/{NAMES[0]}", f"{FOLDERS[0]}/Ilık İĞNE.txt")
            self.assertIn("Ilık İĞNE.txt".encode("utf-8"), disk_names(os.path.join(HOME, FOLDERS[0])))
            f.delete(f"{FOLDERS[0]}/Ilık İĞNE.txt")
        # The console printed each name as it is.
        for name in NAMES:
            self.assertTrue(runner.wait_line(f"YÜKLENDİ: {name} | 127.0.0.1:"), name)
            self.assertTrue(runner.wait_line(f"İNDİRİLDİ: {name} | 127.0.0.1:"), name)
        self.assertTrue(runner.wait_line("KLASÖR OLUŞTU: ağaç dalı | "))
        self.assertTrue(runner.wait_line(f"YENİ AD: {NAMES[0]} -> Ilık İĞNE.txt | "))
        self.assertTrue(runner.wait_line("SİLİNDİ: Ilık İĞNE.txt | "))
        self.assertNotIn("\ufffd", runner.text())

    def test_3_curl_and_lftp(self):
        name = "çığır ŞÖĞÜ.txt"
        with tempfile.TemporaryDirectory() as local:
            source = os.path.join(local, "source")
            with open(source, "wb") as f:
                f.write(content(name))
            url = f"ftp://{HOST}:{PORT}/{quote(FOLDERS[0])}/{quote(name)}"
            auth = ["--user", f"{USER}:{PASSWORD}"]
            subprocess.run(["curl", "-s", "-S", *auth, "-T", source, url], check=True, timeout=60)
            with open(os.path.join(HOME, FOLDERS[0], name), "rb") as disk:
                self.assertEqual(disk.read(), content(name))
            got = subprocess.run(["curl", "-s", "-S", *auth, url], check=True, timeout=60,
                                 capture_output=True).stdout
            self.assertEqual(got, content(name))
            listing = subprocess.run(["curl", "-s", "-S", "--list-only", *auth,
                                      f"ftp://{HOST}:{PORT}/{quote(FOLDERS[0])}/"],
                                     check=True, timeout=60, capture_output=True).stdout
            self.assertIn(name.encode("utf-8"), listing.splitlines())
            env = dict(os.environ, HOME=local, LC_ALL="C.UTF-8")
            out = subprocess.run(["lftp", "-u", f"{USER},{PASSWORD}", "-p", str(PORT), "-e",
                                  f"set ftp:charset utf-8; cd '{FOLDERS[0]}'; cls -1; "
                                  f"get '{name}' -o '{local}/back'; quit", HOST],
                                 check=True, timeout=60, capture_output=True, env=env).stdout
            self.assertIn(name.encode("utf-8"), out.splitlines())
            with open(os.path.join(local, "back"), "rb") as f:
                self.assertEqual(f.read(), content(name))
        self.assertTrue(runner.wait_line(f"YÜKLENDİ: {name} | 127.0.0.1:"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
