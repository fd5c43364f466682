#!/usr/bin/python3
# A printer's raw port (as port 9100 of a network printer) on a free port of 127.0.0.1: prints
# the port number, then keeps every connection as one job, written to DIR/N.prn when it closes.
#   rawport.py DIR
import os
import socket
import sys

folder = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
print(server.getsockname()[1], flush=True)
n = 0
while True:
    connection, _ = server.accept()
    n += 1
    part = os.path.join(folder, "%d.part" % n)
    with open(part, "wb") as out:
        while True:
            data = connection.recv(1 << 16)
            if not data:
                break
            out.write(data)
    connection.close()
    os.rename(part, os.path.join(folder, "%d.prn" % n))
