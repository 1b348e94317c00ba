#!/usr/bin/env python3
"""Holds a loopback port the way a running agent would: every connection to 127.0.0.1:PORT gets
one HTTP 200 answer with a health-like JSON body, then is closed. tools/test.sh runs it on the
agent's default port during the test run, so that a test that relies on that port being free (or
answered by its own agent) fails every time instead of only beside a running Brisel.

When the port is taken already, something else plays the part: it says so and exits with 0.
Ends on SIGTERM or SIGINT."""

import errno
import signal
import socket
import sys
import threading

ANSWER = (b"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
          b'{"ok":true,"service":"port-holder"}')


def answer(connection):
    with connection:
        connection.settimeout(2)
        try:
            received = b""
            while b"\r\n\r\n" not in received and len(received) < 65536:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                received += chunk
            connection.sendall(ANSWER)
        except OSError:
            pass  # a peer that went away or stayed silent: nothing more to do for it


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8754
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Still refused while another socket listens there; lets the port be taken over from
    # connections of an earlier holder that linger in TIME_WAIT.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind(("127.0.0.1", port))
    except OSError as error:
        if error.errno != errno.EADDRINUSE:
            raise
        print(f"hold_port: 127.0.0.1:{port} is in use already; the tests run beside that program",
              flush=True)
        return 0
    listener.listen(64)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"hold_port: answering on 127.0.0.1:{port}", flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=answer, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
