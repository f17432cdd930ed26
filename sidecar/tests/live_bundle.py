"""Generated bundles started as real server processes, and a small HTTP client for them."""
import http.client
import json
import os
import subprocess

from sidecar.tests.servers import APP_PASSWORD

PYTHON = "/usr/bin/python3"


def db_env(server):
    return {"DB_HOST": "127.0.0.1", "DB_PORT": str(server.port), "DB_NAME": "shop", "DB_USER": "velquor",
            "DB_PASSWORD": APP_PASSWORD, "DB_SSLMODE": "disable"}


class Running:
    """A bundle's server on a free loopback port, stopped by closing its standard input."""

    def __init__(self, source_path, env):
        rfd, wfd = os.pipe()
        full = {k: v for k, v in os.environ.items() if not k.startswith(("DB_", "VELQUOR_"))}
        full.update({"VELQUOR_WORKERS": "1", **env}, VELQUOR_PORT="0", VELQUOR_READY_FD=str(wfd))
        self.proc = subprocess.Popen([PYTHON, os.path.join(source_path, "generated", "serve.py")], cwd=source_path,
                                     env=full, pass_fds=[wfd], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        os.close(wfd)
        with os.fdopen(rfd, "rb") as ready:
            line = ready.readline().decode()
        if not line.startswith("ready "):
            out = self.proc.communicate(timeout=30)[0].decode()
            raise RuntimeError(f"bundle did not start: {out}")
        self.port = int(line.split()[1])

    def request(self, method, path, body=None, headers=None, raw=None):
        """(status, headers, parsed JSON or text)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        hdrs = dict(headers or {})
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
            hdrs.setdefault("Content-Type", "application/json")
        conn.request(method, path, body=data, headers=hdrs)
        resp = conn.getresponse()
        text = resp.read().decode()
        conn.close()
        ctype = resp.getheader("content-type") or ""
        value = json.loads(text) if text and ctype.startswith("application/json") else text
        return resp.status, {k.lower(): v for k, v in resp.getheaders()}, value

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.stdout.read().decode()
