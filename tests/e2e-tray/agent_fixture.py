"""The reference agent as the program meets it: a private agent home, a free port, the bundle's
own node and script, and a reader for the agent's /pill document with the home's token."""

import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AgentHome:
    def __init__(self, bundle_dir, script=None):
        self.root = tempfile.mkdtemp(prefix="brisel-e2e-")
        self.home = os.path.join(self.root, "agent-home")
        self.port = free_port()
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.root, "BRISEL_HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
        })
        self.env.pop("NIMBRA_HOME", None)
        node = os.path.join(bundle_dir, "node")
        script = script or os.path.join(bundle_dir, "resources", "nimbrad", "nimbrad.mjs")
        subprocess.run([node, script, "setup", "--yes", "--port", str(self.port)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(self.home, "config.json")) as f:
            self.token = json.load(f)["secrets"]["pill_token"]

    def get(self, path, token=None):
        """(status, body) of a GET to the agent, or None when nothing answers."""
        try:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=3)
            headers = {"Authorization": "Bearer " + token} if token is not None else {}
            conn.request("GET", path, headers=headers)
            response = conn.getresponse()
            return response.status, response.read().decode()
        except OSError:
            return None

    def pill(self):
        answer = self.get("/pill", self.token)
        return json.loads(answer[1]) if answer and answer[0] == 200 else None

    def kill_switch(self):
        with open(os.path.join(self.home, "state.json")) as f:
            return json.load(f)["kill_switch"]

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)
