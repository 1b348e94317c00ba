#!/usr/bin/env python3
"""A small HTTPS (or plain HTTP) file server for the update tests.

Serves files from --root. routes.json in the root, read on every request, can give a path a
special answer:
  {"redirect": "<address>"}      302 to that address
  {"status": 404}                 that status, empty body
  {"stall": seconds}              200 with a large Content-Length, 10 bytes, then silence
  {"truncate": n}                 200 with the file's true Content-Length, only n bytes, then close
  {"trickle": r, "seconds": s}    200 with the file's true Content-Length, the body at r bytes per
                                  second, for at most s seconds (default 120), then close
  {"burst": n, "every": p, "seconds": s}
                                  200 with the file's true Content-Length, the body in pieces of
                                  n bytes every p seconds, for at most s seconds, then close
Every request's path is appended to requests.log in the root. Prints the port on stdout.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(self.root, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        routes = {}
        try:
            with open(os.path.join(self.root, "routes.json")) as f:
                routes = json.load(f)
        except FileNotFoundError:
            pass
        route = routes.get(self.path, {})
        if "redirect" in route:
            self.send_response(302)
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "status" in route:
            self.send_response(route["status"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "stall" in route:
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(min(float(route["stall"]), 60.0))
            self.close_connection = True
            return
        if "burst" in route:
            self.bursts(int(route["burst"]), float(route["every"]), float(route.get("seconds", 120)))
            return
        if "trickle" in route:
            self.trickle(float(route["trickle"]), float(route.get("seconds", 120)))
            return
        body = self.file_body()
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "truncate" in route:
            body = body[: int(route["truncate"])]
            self.close_connection = True
        self.wfile.write(body)


    def trickle(self, rate, seconds):
        # Ten pieces a second (or one a second below 10 bytes/s), each on time.
        piece = max(1, int(rate / 10))
        self.paced(piece, lambda start, sent: max(0.0, start + sent / rate - time.monotonic()), seconds)

    def bursts(self, size, every, seconds):
        self.paced(size, lambda start, sent: every, seconds)

    def paced(self, piece, pause, seconds):
        """The file with its true Content-Length, in pieces of `piece` bytes, sleeping
        pause(start, sent) seconds after each, for at most `seconds`; then the connection closes."""
        body = self.file_body() or b""
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        start = time.monotonic()
        sent = 0
        try:
            while sent < len(body) and time.monotonic() - start < seconds:
                self.wfile.write(body[sent : sent + piece])
                self.wfile.flush()
                sent += piece
                time.sleep(pause(start, sent))
        except OSError:
            pass  # the client gave up

    def file_body(self):
        path = os.path.normpath(os.path.join(self.root, self.path.lstrip("/")))
        if not path.startswith(os.path.abspath(self.root)) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    Handler.root = os.path.abspath(args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
