"""The cloud stand-in on loopback, and sidecars pointed at it, each with a data folder of its own."""
import base64
import hashlib
import json
import os
import secrets
import stat
import subprocess
import urllib.request

from cloud_standin.server import Standin
from sidecar.tests.sidecar_proc import PYTHON, ROOT, SidecarProc

FAKE_BROWSER = """#!/bin/sh
printf '%s\\n' "$1" >> "$(dirname "$0")/opened"
"""


def pkce():
    verifier = secrets.token_urlsafe(32)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    return verifier, challenge


class Cloud:
    """The stand-in in this process, or in a process of its own (`separate`), which keeps its
    work from competing with the caller's threads."""

    def __init__(self, separate=False):
        self.standin = self.proc = None
        if separate:
            self.proc = subprocess.Popen([PYTHON, "-m", "cloud_standin", "--port", "0"], cwd=ROOT,
                                         stdout=subprocess.PIPE, text=True)
            self.url = self.proc.stdout.readline().split(" on ", 1)[1].strip()
        else:
            self.standin = Standin().start()
            self.url = self.standin.url

    def control(self, path, body=None, method="POST"):
        data = None if method == "GET" else json.dumps(body or {}).encode()
        req = urllib.request.Request(self.url + "/_control/" + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as resp:
            return json.loads(resp.read())

    def calls(self, path):
        return [c for c in self.control("calls", method="GET")["calls"] if c["path"] == path]

    def code(self, challenge, email="ana@example.test"):
        return self.control("codes", {"challenge": challenge, "email": email})["code"]

    def token(self, email="ana@example.test", ttl=None):
        return self.control("tokens", {"email": email, "ttl": ttl})["token"]

    def account(self, email="ana@example.test"):
        return self.control("accounts?email=" + email, method="GET")

    def close(self):
        if self.proc is not None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        else:
            self.standin.shutdown()
            self.standin.server_close()


class CloudSidecar(SidecarProc):
    """A sidecar whose data folder is `home`, with a browser stand-in that records what it opens."""

    def __init__(self, cloud_url, home, env=None, plugins=()):
        self.home = home
        bin_dir = home / "bin"
        bin_dir.mkdir(parents=True, exist_ok=True)
        browser = bin_dir / "xdg-open"
        browser.write_text(FAKE_BROWSER)
        browser.chmod(0o755)
        full = {"XDG_DATA_HOME": str(home / "data"), "VELQUOR_CLOUD_API_URL": cloud_url,
                "VELQUOR_CLOUD_CONSOLE_URL": cloud_url, "DBUS_SESSION_BUS_ADDRESS": "",
                "PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}"}
        full.update(env or {})
        super().__init__(plugins=plugins, env=full)

    @property
    def data(self):
        return self.home / "data" / "velquor-apidravin"

    @property
    def secret_file(self):
        return self.data / "secrets" / "cloud-session.json"

    def opened(self):
        path = self.home / "bin" / "opened"
        return path.read_text().splitlines() if path.exists() else []

    def sign_in(self, cloud, email="ana@example.test"):
        verifier, challenge = pkce()
        answer = self.call("auth.complete_desktop_exchange", {"code": cloud.code(challenge, email), "verifier": verifier})
        assert answer.get("stored"), answer
        return answer

    def stored_tokens(self):
        return json.loads(self.secret_file.read_text())

    def error(self, cmd, params=None):
        frame = self.request(cmd, params)
        assert "error" in frame, frame
        return frame["error"]


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)
