"""Another account's flood of idle connections to a port: opens up to COUNT connections to
127.0.0.1:PORT, sends nothing, opens a new one for each the server closes, and writes READY once
it has held COUNT at the same time. Runs until it is killed.

Usage: flood.py PORT COUNT READY"""

import resource
import selectors
import socket
import sys
import time

PORT, COUNT, READY = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

selector = selectors.DefaultSelector()
held = 0
told = False


def open_one():
    global held
    connection = socket.socket()
    connection.setblocking(False)
    try:
        connection.connect(("127.0.0.1", PORT))
    except BlockingIOError:
        pass
    except OSError:
        connection.close()
        return
    selector.register(connection, selectors.EVENT_READ)
    held += 1


while True:
    while held < COUNT:
        before = held
        open_one()
        if held == before:
            time.sleep(0.01)
            break
    if held >= COUNT and not told:
        with open(READY, "w") as f:
            f.write("ready\n")
        told = True
    for key, _ in selector.select(timeout=0.2):
        try:
            data = key.fileobj.recv(4096)
        except OSError:
            data = b""
        if not data:  # closed by the server: take the place again
            selector.unregister(key.fileobj)
            key.fileobj.close()
            held -= 1
