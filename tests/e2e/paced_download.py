#!/usr/bin/env python3
"""Downloads a file over FTP no faster than a given rate, by its own clock.

Usage: paced_download.py PORT USER PASSWORD PATH OUTPUT BYTES_PER_SECOND

It reads in small pieces and sleeps whenever it is ahead of the rate counted
from the transfer's start, so it never ends before size / rate seconds (a
client that paces itself by windows, as curl --limit-rate does, may catch up
on what the socket buffers held in bursts and end early). Exits 0 when the
whole transfer ended with the server's 226, 1 with the reason on any error.
"""
import ftplib
import sys
import time


def main() -> int:
    port, user, password, path, output, rate = sys.argv[1:7]
    rate = float(rate)
    try:
        with ftplib.FTP() as ftp, open(output, "wb") as out:
            ftp.encoding = "utf-8"
            ftp.connect("127.0.0.1", int(port), timeout=120)
            ftp.login(user, password)
            ftp.voidcmd("TYPE I")
            with ftp.transfercmd("RETR " + path) as conn:
                start = time.monotonic()
                got = 0
                while True:
                    piece = conn.recv(8192)
                    if not piece:
                        break
                    out.write(piece)
                    got += len(piece)
                    ahead = got / rate - (time.monotonic() - start)
                    if ahead > 0:
                        time.sleep(ahead)
            ftp.voidresp()
            ftp.quit()
    except (OSError, EOFError, ftplib.Error) as e:
        print(f"paced_download: {e!r}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
