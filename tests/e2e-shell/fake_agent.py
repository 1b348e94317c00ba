#!/usr/bin/python3
"""Stands in for the agent runtime in a copied bundle: `<script> start` serves a page of links on
the configured loopback port and records every request path; `<script> link --json` names that
page as the cockpit's address, or the page named in the home's file `cockpit-page`, or the whole
address in its file `cockpit-login`. Used to watch
what the window does with each kind of link and frame."""

import http.server
import json
import os
import sys

home = os.environ["BRISEL_HOME"]
with open(os.path.join(home, "config.json")) as f:
    port = json.load(f)["port"]

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>links</title>
<style>body{margin:0;font:32px sans-serif} a,button{display:block;height:80px;margin:0;
width:600px;border:0;padding:0;text-align:left;font:32px sans-serif}</style></head><body>
<a id="ctrl" href="/ctrl">ctrl-click me</a>
<a id="blank" href="/blank" target="_blank">opens a new window</a>
<a id="external" href="https://example.com/external">public site</a>
<a id="mail" href="mailto:desk@example.com">mail</a>
<button id="popup" onclick="window.open('http://127.0.0.1:%d/popup')">window.open</button>
<a id="middle" href="/middle">middle-click me</a>
<a id="plain" href="/plain">plain link</a>
</body></html>
""" % port

# Navigations a page makes by itself: two that leave loopback (refused in the window, opened in the
# default browser), then one to loopback, which loads in the window.
SCRIPTED = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>scripted</title></head><body>scripted
<script>
const steps = ["https://example.com/external", "mailto:desk@example.com", "/plain"];
steps.forEach((address, i) => setTimeout(() => { location.href = address; }, 1000 * (i + 1)));
</script></body></html>
"""
# An external frame between an external link and a loopback frame: the frames load in order.
FRAMES = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>frames</title>
<style>body{margin:0;font:32px sans-serif} a{display:block;height:80px;width:600px}</style></head><body>
<a id="external" href="https://example.com/clicked">public site</a>
<iframe src="https://example.com/frame" width="300" height="100"></iframe>
<iframe src="/inner-frame" width="300" height="100"></iframe>
</body></html>
"""
PAGES = {"/links.html": PAGE, "/iframe.html": FRAMES, "/scripted.html": SCRIPTED}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(home, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        body = PAGES.get(self.path, "<title>%s</title>ok" % self.path).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


args = sys.argv[2:]
if args[:1] == ["start"]:
    http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
elif args[:1] == ["link"] and os.path.exists(os.path.join(home, "cockpit-login")):
    # A whole address of the test's choosing, as a replaced agent might print.
    with open(os.path.join(home, "cockpit-login")) as f:
        print(json.dumps({"login": f.read().strip()}))
elif args[:1] == ["link"]:
    try:
        with open(os.path.join(home, "cockpit-page")) as f:
            page = f.read().strip()
    except FileNotFoundError:
        page = "/links.html"
    print(json.dumps({"login": "http://127.0.0.1:%d%s" % (port, page)}))
