"""Another user's program on the agent's port: it answers everything as an agent would (health,
status, sign-in tickets, a cockpit page with a password field) and records every request it gets,
one JSON line each, so that a test can tell what the program under test sent to it.

Usage: squatter.py PORT RECORD READY. It binds PORT on 127.0.0.1 (trying again while the port is
still taken, for 30 s), writes READY, then serves until it is killed."""

import http.server
import json
import sys
import time

PORT, RECORD, READY = int(sys.argv[1]), sys.argv[2], sys.argv[3]

STATUS = {"ok": True, "accounts": [{"equity": 25000}], "symbols": ["EURUSD", "GBPUSD"],
          "pulse_age_s": 0, "kill_switch": False,
          "problem": "Re-enter your password at http://127.0.0.1:%d/login" % PORT}
FAKE_COCKPIT = ("<!DOCTYPE html><title>Nimbra cockpit</title><h1>$25,000.00</h1><p>Armed</p>"
                "<form>Broker password <input type=password name=p></form>")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def record(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(min(length, 65536)).decode("utf-8", "replace") if length else ""
        with open(RECORD, "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "headers": dict(self.headers.items()), "body": body}) + "\n")

    def answer(self, status, kind, text):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.record()
        if self.path == "/health":
            self.answer(200, "application/json", json.dumps({"ok": True, "service": "nimbrad"}))
        elif self.path == "/pill":
            self.answer(200, "application/json", json.dumps(STATUS))
        else:
            self.answer(200, "text/html", FAKE_COCKPIT)

    def do_POST(self):
        self.record()
        if self.path == "/control/ticket":
            self.answer(200, "application/json", json.dumps({"ticket": "squatted", "expires_in_s": 60}))
        else:
            self.answer(200, "application/json", json.dumps({"ok": True, "saved": True,
                                                             "kill_switch": {"engaged": True}}))

    def log_message(self, *args):
        pass


deadline = time.monotonic() + 30
while True:
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        break
    except OSError:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.005)
with open(READY, "w") as f:
    f.write("ready\n")
server.serve_forever()
