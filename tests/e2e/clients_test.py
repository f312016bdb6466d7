#!/usr/bin/env python3
"""Real FTP clients against tovask-ftpd, as one table of client x operation.

Every cell is one test, test_<operation>__<client>, with the same checks for
every client; a client that cannot do an operation, or is not installed, skips
its cell with the reason. The table of outcomes is printed at the end. Below
the table, ftplib alone drives REST, APPE, STOU, ABOR and a 100 MiB round trip.
"""
import ftplib
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import quote

FTPD = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tovask-ftpd"
HOST, PORT = "127.0.0.1", 13060
USER, PASSWORD, WRONG = "ali", "Şifre 1", "yanlış"
BIG = 5 * 1024**3 + 12345  # above 4 GiB: sizes and offsets need 64 bits
TAIL = 256 * 1024

server = None  # the running tovask-ftpd, its folders and its log



class Server:
    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "ftp", USER)
        self.local = os.path.join(self.tmp.name, "local")
        # Clients read and write their own settings below HOME.
        os.makedirs(os.path.join(self.tmp.name, "home"))
        self.env = dict(os.environ, LC_ALL="C.UTF-8", HOME=os.path.join(self.tmp.name, "home"))
        users = os.path.join(self.tmp.name, "users.txt")
        with open(users, "w", encoding="utf-8") as f:
            f.write(f"{USER}\t{PASSWORD}\t{USER}\n")
        os.chmod(users, 0o600)
        self.log_path = os.path.join(self.tmp.name, "log.txt")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            [FTPD, "--bind", HOST, "--port", str(PORT), "--root",
             os.path.join(self.tmp.name, "ftp"), "--users", users],
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 15
        while "Sunucu aktif" not in self.log_text():
            if time.time() > deadline or self.proc.poll() is not None:
                raise RuntimeError("tovask-ftpd did not start:\n" + self.log_text())
            time.sleep(0.1)

    def log_text(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_log(self, pattern):
        """The activity line matching pattern, waiting for the runner to print it."""
        deadline = time.time() + 5
        while True:
            found = re.search(pattern, self.log_text(), re.M)
            if found or time.time() > deadline:
                return found and found.group(0)
            time.sleep(0.1)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=15)
        self.log.close()
        self.tmp.cleanup()


def setUpModule():
    global server
    server = Server()


def tearDownModule():
    server.stop()
    print_table()


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, errors="replace", timeout=180,
                          env=server.env)


def must(r):
    if r.returncode != 0:
        raise AssertionError(f"exit {r.returncode}\n{r.stdout}\n{r.stderr}")
    return r.stdout


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(root):
    """Relative path -> file bytes (None for folders) of everything below root."""
    out = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(base, d), root)] = None
        for f in files:
            out[os.path.relpath(os.path.join(base, f), root)] = read(os.path.join(base, f))
    return out


def sparse(path, size, tail=b""):
    """A file of `size` bytes that takes no room but its tail."""
    with open(path, "wb") as f:
        f.truncate(size)
        f.seek(size - len(tail))
        f.write(tail)


def parse_list(text):
    """Name -> size (None for folders) of LIST lines
    ("-rw-r--r-- 1 0 0 SIZE Mon DD HH:MM NAME")."""
    out = {}
    for line in text.splitlines():
        fields = line.split(None, 8)
        if len(fields) == 9 and fields[0][0] in "-dl":
            out[fields[8]] = None if fields[0][0] == "d" else int(fields[4])
    return out


class Cell:
    """One cell's folder below the user's home: `remote` as clients name it,
    `server` on disk, and `local` on the client's side."""

    def __init__(self, client, op):
        self.remote = f"{op}_{client}"
        self.server = os.path.join(server.home, self.remote)
        self.local = os.path.join(server.local, self.remote)
        os.makedirs(self.server)
        os.makedirs(self.local)

    def path(self, *parts):
        return "/".join(("", self.remote) + parts)


# --- the clients: each turns an operation into its own commands ---

class Client:
    name = program = ""
    recursive = False  # uploads and downloads whole folder trees
    cannot = {}  # operation -> why this client cannot do it

    def unavailable(self, op):
        if shutil.which(self.program) is None:
            return f"{self.program} is not installed"
        return self.cannot.get(op)


class Curl(Client):
    name = program = "curl"
    cannot = {"wildcards": "curl takes no wildcards in FTP paths"}

    def curl(self, *args, password=PASSWORD):
        return run(["curl", "-sS", "--max-time", "120", "--ftp-pasv", "-u", f"{USER}:{password}",
                    *args])

    def url(self, path):
        return f"ftp://{HOST}:{PORT}{quote(path)}"

    def login(self, password):
        r = self.curl(self.url("/"), password=password)
        if r.returncode != 0 and "530" not in r.stderr:
            raise AssertionError(r.stderr)  # a refusal must be the server's 530
        return r.returncode == 0

    def put_tree(self, cell, src, name):
        for f in sorted(os.listdir(src)):
            must(self.curl("--ftp-create-dirs", "-T", os.path.join(src, f),
                           self.url(cell.path(name, f))))

    def get_tree(self, cell, name, dest):
        os.makedirs(os.path.join(dest, name))
        for f in must(self.curl("-l", self.url(cell.path(name, "")))).splitlines():
            must(self.curl("-o", os.path.join(dest, name, f), self.url(cell.path(name, f))))

    def resume_get(self, cell, name, local):
        must(self.curl("-C", "-", "-o", local, self.url(cell.path(name))))

    def resume_put(self, cell, local, name):
        must(self.curl("-C", "-", "-T", local, self.url(cell.path(name))))

    def listing(self, cell, folder):
        return parse_list(must(self.curl(self.url(cell.path(folder, "")))))

    def size(self, cell, name):
        head = must(self.curl("-I", self.url(cell.path(name))))
        if not re.search(r"^Last-Modified: \w{3}, \d\d \w{3} \d{4} ", head, re.M):
            raise AssertionError(head)
        return int(re.search(r"^Content-Length: (\d+)", head, re.M).group(1))

    def names(self, cell, folder):
        return must(self.curl("-l", self.url(cell.path(folder, "")))).splitlines()

    def manage(self, cell):
        p = cell.path
        must(self.curl("-Q", f"MKD {p('Arşiv')}", "-Q", f"RNFR {p('taşınacak.txt')}",
                       "-Q", f"RNTO {p('Arşiv', 'taşındı.txt')}", "-Q", f"DELE {p('silinecek.txt')}",
                       "-Q", f"MKD {p('geçici')}", "-Q", f"RMD {p('geçici')}", self.url("/")))
        # curl turns the CR LF after each name into LF.
        names = must(self.curl("-l", self.url(p("Arşiv", ""))))
        if names != "taşındı.txt\n":
            raise AssertionError(repr(names))


class Lftp(Client):
    name = program = "lftp"
    recursive = True
    cannot = {"wildcards": "lftp expands wildcards itself, from its own listing"}

    def lftp(self, script, password=PASSWORD):
        settings = ("set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 10; "
                    "set ftp:ssl-allow no; set ftp:passive-mode yes; set ftp:charset utf-8; "
                    "set file:charset utf-8; set xfer:clobber on; ")
        return run(["lftp", "-u", f"{USER},{password}", "-p", str(PORT), "-e",
                    settings + script + "; bye", HOST])

    def login(self, password):
        return self.lftp("cls -1 /", password=password).returncode == 0

    def put_tree(self, cell, src, name):
        must(self.lftp(f'mirror -R "{src}" "{cell.path(name)}"'))

    def get_tree(self, cell, name, dest):
        must(self.lftp(f'mirror "{cell.path(name)}" "{os.path.join(dest, name)}"'))

    def resume_get(self, cell, name, local):
        must(self.lftp(f'get -c "{cell.path(name)}" -o "{local}"'))

    def resume_put(self, cell, local, name):
        must(self.lftp(f'put -c "{local}" -o "{cell.path(name)}"'))

    def listing(self, cell, folder):
        out = must(self.lftp(f'cd "{cell.path(folder)}"; cls -1 --size --block-size=1'))
        sizes = {}
        for line in out.splitlines():
            size, name = line.strip().split(" ", 1)
            sizes[name.rstrip("/")] = None if name.endswith("/") else int(size)
        return sizes

    def names(self, cell, folder):
        return must(self.lftp(f'nlist "{cell.path(folder)}"')).splitlines()

    def size(self, cell, name):
        out = must(self.lftp(f'quote SIZE "{cell.path(name)}"'))
        return int(re.search(r"^213 (\d+)$", out, re.M).group(1))

    def manage(self, cell):
        out = must(self.lftp(
            f'cd "{cell.path()}"; mkdir Arşiv; mv taşınacak.txt Arşiv/taşındı.txt; '
            'rm silinecek.txt; mkdir geçici; rmdir geçici; quote MDTM Arşiv/taşındı.txt'))
        if not re.search(r"^213 \d{14}$", out, re.M):
            raise AssertionError(out)


class Ftplib(Client):
    name, program = "ftplib", sys.executable
    cannot = {"wildcards": "ftplib has no wildcard commands"}

    def connect(self):
        f = ftplib.FTP(timeout=60, encoding="utf-8")
        f.connect(HOST, PORT)
        return f

    def session(self):
        f = self.connect()
        f.login(USER, PASSWORD)
        return f

    def login(self, password):
        f = self.connect()
        if password != PASSWORD:
            try:
                f.login(USER, password)
                return True
            except ftplib.error_perm:
                return False
            finally:
                f.close()
        # The login rules a scripted client runs into, in one conversation.
        replies = [f.getwelcome()]
        for user, pw in [(USER, WRONG), ("", "x"), ("kimse", PASSWORD)]:
            try:
                f.login(user, pw)
            except ftplib.error_perm as e:
                replies.append(str(e))
        try:
            f.sendcmd(f"PASS {PASSWORD}")
        except ftplib.error_perm as e:
            replies.append(str(e))
        replies.append(f.login("Ali", password))  # user names ignore case
        try:
            f.login(USER, PASSWORD)
        except ftplib.error_perm as e:
            replies.append(str(e))
        replies += [f.pwd(), f.quit()]
        want = ["220 Tovask FTP Server v0.1.0 hazır"] + ["530 Authentication failed"] * 3 + [
            "503 Please supply a username first", "230 User logged in, proceed",
            "503 Please create a new connection to switch user", "/", "221 Bye!"]
        if replies != want:
            raise AssertionError(replies)
        return True

    def put_tree(self, cell, src, name):
        f = self.session()
        f.mkd(cell.path(name))
        for n in sorted(os.listdir(src)):
            with open(os.path.join(src, n), "rb") as fh:
                f.storbinary(f"STOR {cell.path(name, n)}", fh)
        f.quit()

    def get_tree(self, cell, name, dest):
        f = self.session()
        os.makedirs(os.path.join(dest, name))
        for n, facts in f.mlsd(cell.path(name)):
            with open(os.path.join(dest, name, n), "wb") as fh:
                f.retrbinary(f"RETR {cell.path(name, n)}", fh.write)
        f.quit()

    def resume_get(self, cell, name, local):
        f = self.session()
        with open(local, "ab") as fh:
            f.retrbinary(f"RETR {cell.path(name)}", fh.write, rest=fh.tell())
        f.quit()

    def resume_put(self, cell, local, name):
        # REST before STOR: curl and ncftp resume with APPE instead.
        f = self.session()
        done = f.size(cell.path(name))
        with open(local, "rb") as fh:
            fh.seek(done)
            f.storbinary(f"STOR {cell.path(name)}", fh, rest=done)
        f.quit()

    def listing(self, cell, folder):
        f = self.session()
        facts = dict(f.mlsd(cell.path(folder)))
        f.quit()
        return {n: int(x["size"]) if x["type"] == "file" else None for n, x in facts.items()}

    def names(self, cell, folder):
        f = self.session()
        names = f.nlst(cell.path(folder))
        f.quit()
        return names

    def size(self, cell, name):
        f = self.session()
        size = f.size(cell.path(name))
        f.quit()
        return size

    def manage(self, cell):
        f = self.session()
        f.cwd(cell.path())
        f.mkd("Arşiv")
        f.rename("taşınacak.txt", "Arşiv/taşındı.txt")
        f.delete("silinecek.txt")
        f.mkd("geçici")
        f.rmd("geçici")
        if f.nlst("Arşiv") != ["taşındı.txt"]:
            raise AssertionError(f.nlst("Arşiv"))
        f.quit()


class Ncftp(Client):
    name, program = "ncftp", "ncftpget"
    recursive = True
    cannot = {
        "manage": "ncftp's batch tools (ncftpget, ncftpput, ncftpls) only move files and list",
        "wildcards": "ncftp's batch tools delete nothing",
        # Seen with ncftpput 3.2.6: it sends REST n, STOR, then the whole file.
        "resume_up": "ncftpput -z sends the whole file after REST, so the copy grows",
    }

    def flags(self, password=PASSWORD):
        return ["-u", USER, "-p", password, "-P", str(PORT), "-F", "-t", "60"]

    def login(self, password):
        return run(["ncftpls", *self.flags(password), "-l", f"ftp://{HOST}/"]).returncode == 0

    def put_tree(self, cell, src, name):
        must(run(["ncftpput", *self.flags(), "-R", HOST, cell.path(), src]))

    def get_tree(self, cell, name, dest):
        must(run(["ncftpget", *self.flags(), "-R", HOST, dest, cell.path(name)]))

    def resume_get(self, cell, name, local):
        must(run(["ncftpget", *self.flags(), "-z", HOST, os.path.dirname(local), cell.path(name)]))

    def resume_put(self, cell, local, name):
        must(run(["ncftpput", *self.flags(), "-z", HOST, cell.path(), local]))

    def listing(self, cell, folder):
        # The long and machine formats; the others are names only (op_names).
        url = f"ftp://{HOST}{cell.path(folder, '')}"
        long = parse_list(must(run(["ncftpls", *self.flags(), "-l", url])))
        machine = {}
        for line in must(run(["ncftpls", *self.flags(), "-m", url])).splitlines():
            facts, name = line.split(" ", 1)
            size = int(re.search(r"size=(\d+);", facts).group(1))
            machine[name] = size if "type=file;" in facts else None
        if long != machine:
            raise AssertionError(f"{long} != {machine}")
        return long

    def size(self, cell, name):
        return self.listing(cell, "")[name]

    def names(self, cell, folder):
        # The default format sends "NLST -CF", -1 sends "NLST -1": both must
        # list the folder, one name a line.
        url = f"ftp://{HOST}{cell.path(folder, '')}"
        default = must(run(["ncftpls", *self.flags(), url])).splitlines()
        one = must(run(["ncftpls", *self.flags(), "-1", url])).splitlines()
        if sorted(default) != sorted(one):
            raise AssertionError(f"{default} != {one}")
        return one


class ClassicFtp(Client):
    """The BSD command-line client, as Debian's tnftp package installs it."""
    name, program = "ftp", "tnftp"

    def session(self, commands, password=PASSWORD):
        script = f'user {USER} "{password}"\nbinary\n' + "\n".join(commands) + "\nbye\n"
        out = must(run(["tnftp", "-n", "-i", "-p", "-v", "-e", HOST, str(PORT)], stdin=script))
        return out

    def checked(self, commands):
        """The session's output; any 4xx or 5xx reply fails it."""
        out = self.session(commands)
        # "500 bytes received in ..." is tnftp's own line, not a reply.
        bad = [line for line in out.splitlines() if re.match(r"[45]\d\d (?!bytes )", line)]
        if bad or "230 " not in out:
            raise AssertionError(out)
        return out

    def login(self, password):
        out = self.session(["pwd"], password=password)
        return "230 User logged in" in out and "530" not in out

    def put_tree(self, cell, src, name):
        self.checked([f'mkdir "{cell.path(name)}"', f'cd "{cell.path(name)}"', f'lcd "{src}"'] +
                     [f'put "{n}"' for n in sorted(os.listdir(src))])

    @staticmethod
    def data_lines(out):
        """The lines that came over the data connection, between 150 and 226."""
        return out.split("\n150 ", 1)[1].split("\n", 1)[1].split("\n226 ", 1)[0].splitlines()

    def names(self, cell, folder):
        return self.data_lines(self.checked([f'nlist "{cell.path(folder)}"']))

    def get_tree(self, cell, name, dest):
        # Names from a plain NLST, then one get each (mget has a cell of its own).
        names = self.names(cell, name)
        os.makedirs(os.path.join(dest, name))
        self.checked([f'cd "{cell.path(name)}"', f'lcd "{os.path.join(dest, name)}"'] +
                     [f'get "{n}"' for n in names])

    def resume_get(self, cell, name, local):
        self.checked([f'reget "{cell.path(name)}" "{local}"'])

    def resume_put(self, cell, local, name):
        done = os.path.getsize(os.path.join(cell.server, name))
        self.checked([f"restart {done}", f'put "{local}" "{cell.path(name)}"'])

    def listing(self, cell, folder):
        return parse_list(self.checked([f'dir "{cell.path(folder)}"']))

    def size(self, cell, name):
        out = self.checked([f'size "{cell.path(name)}"'])
        return int(re.search(r"\t(\d+)$", out, re.M).group(1))

    def wildcards(self, cell, local):
        # mget and mdelete send their pattern with NLST and then fetch or
        # delete each name the server gave.
        self.checked([f'cd "{cell.path()}"', f'lcd "{local}"', "mget *", "mdelete *.txt"])

    def manage(self, cell):
        out = self.checked([f'cd "{cell.path()}"', "mkdir Arşiv",
                            "rename taşınacak.txt Arşiv/taşındı.txt", "delete silinecek.txt",
                            "mkdir geçici", "rmdir geçici", "nlist Arşiv"])
        if "\ntaşındı.txt\n" not in out:
            raise AssertionError(out)


CLIENTS = [Curl(), Lftp(), Ftplib(), Ncftp(), ClassicFtp()]


# --- the operations: the same checks for every client ---

FLAT = {"öğrenci listesi.txt": "Ayşe Çağrı Işık İğde\n".encode() * 100,
        "ğüşıöç ÇĞİÖŞÜ.bin": os.urandom(70_000),
        "boş": b""}
NESTED = {"Ünlü": None, "Ünlü/derin": None, "Ünlü/derin/son ş.txt": b"son\n"}


def tree_for(client):
    return {**FLAT, **(NESTED if client.recursive else {})}


def put_files(root, files):
    for rel, data in files.items():
        if data is None:
            os.makedirs(os.path.join(root, rel), exist_ok=True)
        else:
            write(os.path.join(root, rel), data)


def op_login(t, client, cell):
    t.assertTrue(client.login(PASSWORD))
    t.assertFalse(client.login(WRONG))


def op_folder_up(t, client, cell):
    """A Turkish folder with Turkish file names, made by the client."""
    files = tree_for(client)
    put_files(os.path.join(cell.local, "çalışma İstanbul"), files)
    client.put_tree(cell, os.path.join(cell.local, "çalışma İstanbul"), "çalışma İstanbul")
    t.assertEqual(tree(os.path.join(cell.server, "çalışma İstanbul")), files)


def op_folder_down(t, client, cell):
    files = tree_for(client)
    put_files(os.path.join(cell.server, "Şehir Ölçüm"), files)
    client.get_tree(cell, "Şehir Ölçüm", cell.local)
    t.assertEqual(tree(os.path.join(cell.local, "Şehir Ölçüm")), files)


def op_resume_down(t, client, cell):
    name, data = f"yarım indirme {client.name}.bin", os.urandom(300_000)
    write(os.path.join(cell.server, name), data)
    write(os.path.join(cell.local, name), data[:100_000])
    client.resume_get(cell, name, os.path.join(cell.local, name))
    t.assertEqual(read(os.path.join(cell.local, name)), data)
    # Only the missing part travelled.
    t.assertTrue(server.wait_log(rf"İNDİRİLDİ: {re.escape(name)} \| .* \| 200000 bayt$"))


def op_resume_up(t, client, cell):
    name, data = f"yarım yükleme {client.name}.bin", os.urandom(300_000)
    write(os.path.join(cell.server, name), data[:123_456])
    write(os.path.join(cell.local, name), data)
    client.resume_put(cell, os.path.join(cell.local, name), name)
    t.assertEqual(read(os.path.join(cell.server, name)), data)
    t.assertTrue(server.wait_log(rf"YÜKLENDİ: {re.escape(name)} \| .* \| 176544 bayt$"))


def op_listing(t, client, cell):
    write(os.path.join(cell.server, "liste", "ç1.txt"), b"abc\n")
    write(os.path.join(cell.server, "liste", "Şu dosya.bin"), b"x" * 1000)
    os.makedirs(os.path.join(cell.server, "liste", "İç klasör"))
    got = client.listing(cell, "liste")
    t.assertEqual(got, {"ç1.txt": 4, "Şu dosya.bin": 1000, "İç klasör": None})


def op_names(t, client, cell):
    """Names only, as NLST gives them."""
    write(os.path.join(cell.server, "liste", "ç1.txt"), b"abc\n")
    write(os.path.join(cell.server, "liste", "Şu dosya.bin"), b"x")
    os.makedirs(os.path.join(cell.server, "liste", "İç klasör"))
    want = ["ç1.txt", "Şu dosya.bin", "İç klasör"]
    t.assertEqual(sorted(client.names(cell, "liste")), sorted(want))


def op_wildcards(t, client, cell):
    """Every visible file fetched by "*", then the .txt files deleted by "*.txt"."""
    kept = {"ğüşıöç ÇĞİÖŞÜ.bin": b"\0" * 500, ".gizli.txt": b"gizli\n"}
    files = {"öğrenci listesi.txt": b"liste\n", "İç.txt": b"ic\n", **kept}
    put_files(cell.server, files)
    client.wildcards(cell, cell.local)
    # "*" leaves the hidden file out, and so does "*.txt".
    t.assertEqual(tree(cell.local), {n: d for n, d in files.items() if not n.startswith(".")})
    t.assertEqual(tree(cell.server), kept)


def op_manage(t, client, cell):
    """Make and remove a folder, rename a file into another, delete one."""
    write(os.path.join(cell.server, "taşınacak.txt"), "taşın\n".encode())
    write(os.path.join(cell.server, "silinecek.txt"), b"sil\n")
    client.manage(cell)
    t.assertEqual(tree(cell.server), {"Arşiv": None, "Arşiv/taşındı.txt": "taşın\n".encode()})


def op_big_file(t, client, cell):
    """Above 4 GiB, sparse: the size, the listing and a resumed tail."""
    name, tail = f"büyük {client.name}.bin", os.urandom(TAIL)
    sparse(os.path.join(cell.server, name), BIG, tail)
    t.assertEqual(client.size(cell, name), BIG)
    t.assertEqual(client.listing(cell, "")[name], BIG)
    local = os.path.join(cell.local, name)
    sparse(local, BIG - TAIL)
    client.resume_get(cell, name, local)
    t.assertEqual(os.path.getsize(local), BIG)
    with open(local, "rb") as f:
        f.seek(BIG - TAIL - 1)
        t.assertEqual(f.read(), b"\0" + tail)
    t.assertTrue(server.wait_log(rf"İNDİRİLDİ: {re.escape(name)} \| .* \| {TAIL} bayt$"))


OPERATIONS = {
    "login": op_login,
    "folder_up": op_folder_up,
    "folder_down": op_folder_down,
    "resume_down": op_resume_down,
    "resume_up": op_resume_up,
    "listing": op_listing,
    "names": op_names,
    "wildcards": op_wildcards,
    "manage": op_manage,
    "big_file": op_big_file,
}
OUTCOMES = {}  # (operation, client) -> "ok", "skip" or "FAIL"


class ClientTable(unittest.TestCase):
    """test_<operation>__<client>, made for every pair below."""


def make_cell(op, client):
    def test(self):
        why = client.unavailable(op)
        OUTCOMES[op, client.name] = "skip" if why else "FAIL"
        if why:
            self.skipTest(why)
        OPERATIONS[op](self, client, Cell(client.name, op))
        OUTCOMES[op, client.name] = "ok"
    return test


for _op in OPERATIONS:
    for _client in CLIENTS:
        setattr(ClientTable, f"test_{_op}__{_client.name}", make_cell(_op, _client))


def print_table():
    width = max(map(len, OPERATIONS))
    lines = [" " * width + "".join(f"{c.name:>8}" for c in CLIENTS)]
    for op in OPERATIONS:
        lines.append(f"{op:<{width}}" + "".join(
            f"{OUTCOMES.get((op, c.name), '-'):>8}" for c in CLIENTS))
    print("\n".join(lines), file=sys.stderr)


class FtplibProtocol(unittest.TestCase):
    """Protocol corners that only a scriptable client reaches."""

    def ftp(self, folder):
        """A logged-in client inside a new folder of the test's own."""
        f = ftplib.FTP(timeout=60, encoding="utf-8")
        f.connect(HOST, PORT)
        f.login(USER, PASSWORD)
        f.mkd(folder)
        f.cwd(folder)
        self.dir = os.path.join(server.home, folder)
        return f

    def test_rest_appe_stou_abor(self):
        f = self.ftp("protokol")
        f.storbinary("STOR on.txt", io.BytesIO(b"0123456789"))
        got = io.BytesIO()
        f.retrbinary("RETR on.txt", got.write, rest=5)
        self.assertEqual(got.getvalue(), b"56789")
        got = io.BytesIO()
        f.retrbinary("RETR on.txt", got.write)  # the offset applied once only
        self.assertEqual(got.getvalue(), b"0123456789")

        f.storbinary("APPE on.txt", io.BytesIO(b"AB"))
        f.storbinary("APPE yok.txt", io.BytesIO(b"yeni"))
        self.assertEqual(read(os.path.join(self.dir, "on.txt")), b"0123456789AB")
        self.assertEqual(read(os.path.join(self.dir, "yok.txt")), b"yeni")

        conn, _ = f.ntransfercmd("STOU")
        conn.sendall(b"benzersiz")
        conn.close()
        self.assertEqual(f.voidresp(), "226 File successfully written")
        names = set(os.listdir(self.dir))
        unique = [n for n in names if len(n) == 36 and n.count("-") == 4]
        self.assertEqual(len(unique), 1, names)

        f.sendcmd("PASV")
        self.assertEqual(f.sendcmd("ABOR"), "226 Closed data channel")
        self.assertEqual(f.sendcmd("ABOR"), "226 Data channel already closed")
        f.quit()

    def test_ftplib_renames_files_and_folders(self):
        f = self.ftp("adlar")
        f.storbinary("STOR eski.txt", io.BytesIO(b"veri"))
        f.mkd("klasör")
        self.assertEqual(f.rename("eski.txt", "klasör/yeni ad.txt"), "250 Renamed")
        self.assertEqual(f.rename("klasör", "arşiv"), "250 Renamed")
        with self.assertRaises(ftplib.error_perm):
            f.rename("yok.txt", "var.txt")
        f.quit()
        self.assertEqual(read(os.path.join(self.dir, "arşiv", "yeni ad.txt")), b"veri")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "eski.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "klasör")))

    def test_100_mib_round_trip(self):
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

        f = ftplib.FTP(timeout=60, encoding="utf-8")
        f.connect(HOST, PORT)
        f.login(USER, PASSWORD)
        f.storbinary("STOR büyük.bin", Source(), blocksize=1 << 20)
        received = hashlib.sha256()
        f.retrbinary("RETR büyük.bin", received.update, blocksize=1 << 20)
        self.assertEqual(f.size("büyük.bin"), size)
        f.quit()
        self.assertEqual(received.hexdigest(), sent.hexdigest())


if __name__ == "__main__":
    unittest.main()
