#!/usr/bin/python3
"""The physical limit for a download: no FTP, no user-space copy. Each
connection to 127.0.0.1:PORT gets the whole file with sendfile, then is closed.
One connection at a time, as a single download is measured."""
import os
import socket
import sys

port, path = int(sys.argv[1]), sys.argv[2]
listener = socket.create_server(("127.0.0.1", port), backlog=16)
while True:
    conn, _ = listener.accept()
    try:
        with open(path, "rb") as f:
            size, offset = os.fstat(f.fileno()).st_size, 0
            while offset < size:
                sent = os.sendfile(conn.fileno(), f.fileno(), offset, size - offset)
                if not sent:
                    break  # the file shrank
                offset += sent
    except OSError:
        pass  # the start-up probe and an aborted client close early
    finally:
        conn.close()
