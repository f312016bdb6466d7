#!/usr/bin/python3
"""pyftpdlib as a black-box peer: one user, a fixed passive range, foreground."""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

port, home, first, last = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
auth = DummyAuthorizer()
auth.add_user("bench", "benchpw", home, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.passive_ports = range(first, last + 1)
server = FTPServer(("127.0.0.1", port), FTPHandler)
server.max_cons = 0
server.max_cons_per_ip = 0
server.serve_forever(handle_exit=True)
