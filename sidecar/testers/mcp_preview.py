"""Generated MCP bundles run as stdio children for the inspector, and the client snippet.

A bundle folder D holds the package B; it runs as `python -m B.B_stdio` in D and speaks
JSON-RPC 2.0, one message a line."""
import collections
import json
import os
import queue
import re
import subprocess
import threading
import time

from sidecar import children, paths
from sidecar.errors import MethodError, invalid_params
from sidecar.testers.handles import Handles

ANSWER_WAIT_S = 30.0
STOP_GRACE_S = 3.0
STDERR_TAIL_LINES = 40
PASSWORD_PLACEHOLDER = "<your-db-password>"
_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
_ROLE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]{0,62}$")
_SECRET_PAIR = re.compile(r"(?i)\b(password|passwd|pwd|secret|token)(\s*[=:]\s*)\S+")


def _has_entry(folder, name):
    return isinstance(name, str) and bool(_NAME.match(name)) and \
        os.path.isfile(os.path.join(folder, name, name + "_stdio.py"))


def _manifest_package(folder):
    """The package the bundle's mcp_manifest.json names, or None."""
    try:
        with open(os.path.join(folder, "mcp_manifest.json"), encoding="utf-8") as f:
            name = json.load(f).get("name")
    except (OSError, ValueError, AttributeError):
        return None
    return name if _has_entry(folder, name) else None


def _bundle(bundle_dir, bundle_name):
    """The resolved bundle folder and package name, only inside the bundle roots. The page
    names a bundle by its API name, which need not be a package name: the bundle's manifest
    then names its package."""
    if not isinstance(bundle_name, str) or not bundle_name:
        raise invalid_params("bundle_name must be a non-empty text")
    if not isinstance(bundle_dir, str) or not os.path.isabs(bundle_dir):
        raise invalid_params("bundle_dir must be an absolute path")
    real = os.path.realpath(bundle_dir)
    roots = [os.path.realpath(r) for r in paths.bundle_roots()]
    if not any(os.path.commonpath([real, r]) == r and real != r for r in roots):
        raise MethodError("fs.forbidden", "bundle_dir is not a generated or picked-up bundle")
    name = bundle_name if _has_entry(real, bundle_name) else _manifest_package(real)
    if name is None and not _NAME.match(bundle_name):
        raise invalid_params("bundle_name must be a Python package name")
    if name is None:
        raise MethodError("fs.not_found", f"the bundle has no {bundle_name}/{bundle_name}_stdio.py")
    return real, name


def redact(text, secret):
    if secret:
        text = text.replace(secret, "[REDACTED]")
    return _SECRET_PAIR.sub(r"\1\2[REDACTED]", text)


class Preview:
    def __init__(self, bundle_dir, bundle_name, db_password, role):
        env = children.bundle_env(PYTHONIOENCODING="utf-8", MCP_DB_PASSWORD=db_password,
                                  MCP_SESSION_ROLE=role or "anonymous")
        self._secret = db_password
        self.proc = children.spawn([children.bundle_python(), "-m", f"{bundle_name}.{bundle_name}_stdio"], cwd=bundle_dir,
                                   env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._lines = queue.SimpleQueue()
        self._stderr = collections.deque(maxlen=STDERR_TAIL_LINES)
        self._send_lock = threading.Lock()
        threading.Thread(target=self._read_stdout, daemon=True, name="mcp-preview-out").start()
        threading.Thread(target=self._read_stderr, daemon=True, name="mcp-preview-err").start()

    def _read_stdout(self):
        for raw in self.proc.stdout:
            self._lines.put(raw)
        self._lines.put(None)

    def _read_stderr(self):
        for raw in self.proc.stderr:
            self._stderr.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def _exited(self):
        code = self.proc.wait()
        tail = redact("\n".join(self._stderr), self._secret)
        return {"error": f"the bundle exited with code {code}" + (f": {tail}" if tail else "")}

    def send(self, message):
        """Writes one message; for a request, reads until the answer with its id."""
        line = json.dumps(message, separators=(",", ":"), ensure_ascii=False).encode() + b"\n"
        with self._send_lock:
            if self.proc.poll() is not None:
                return self._exited()
            try:
                self.proc.stdin.write(line)
                self.proc.stdin.flush()
            except (BrokenPipeError, OSError):
                return self._exited()
            if not isinstance(message, dict) or message.get("id") is None:
                return {"response": None}
            return self._answer(message["id"])

    def _answer(self, id_):
        deadline = time.monotonic() + ANSWER_WAIT_S
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return {"error": f"the bundle did not answer within {ANSWER_WAIT_S:g} s"}
            try:
                raw = self._lines.get(timeout=left)
            except queue.Empty:
                continue
            if raw is None:
                self._lines.put(None)  # keep the end for later sends
                return self._exited()
            try:
                reply = json.loads(raw)
            except ValueError:
                continue  # a stray print of the bundle
            if isinstance(reply, dict) and reply.get("id") == id_ and ("result" in reply or "error" in reply):
                return {"response": reply}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(STOP_GRACE_S)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except OSError:
                pass


_previews = Handles("mcp-", missing_code="mcp.preview_not_found", missing_reason="no such MCP preview; start it again")


def start(bundle_dir, bundle_name, db_password, role):
    folder, name = _bundle(bundle_dir, bundle_name)
    if not isinstance(db_password, str):
        raise invalid_params("db_password must be text")
    if role is not None and (not isinstance(role, str) or not _ROLE.match(role)):
        raise invalid_params("role must match ^[A-Za-z_][A-Za-z0-9_]{0,62}$")
    preview = Preview(folder, name, db_password, role)
    return {"preview_id": _previews.add(preview), "pid": preview.proc.pid}


def send(preview_id, message):
    if not isinstance(message, dict):
        raise invalid_params("message must be a JSON-RPC object")
    return _previews.get(preview_id).send(message)


def stop(preview_id):
    preview = _previews.pop(preview_id)
    if preview is not None:
        preview.stop()


def client_config(bundle_dir, bundle_name, db_config):
    """The client's configuration JSON; the password is always the placeholder."""
    folder, name = _bundle(bundle_dir, bundle_name)
    if db_config is not None and not isinstance(db_config, dict):
        raise invalid_params("db_config must be an object or null")
    env = {"MCP_DB_PASSWORD": PASSWORD_PLACEHOLDER, "MCP_SESSION_ROLE": "anonymous"}
    user = (db_config or {}).get("user")
    if isinstance(user, str) and user.strip():
        env["MCP_DB_USER"] = user.strip()
    python = children.bundle_python()
    server = {"command": python, "args": ["-m", f"{name}.{name}_stdio"], "cwd": folder, "env": env}
    return {"snippet": json.dumps({"mcpServers": {name: server}}, indent=2), "python_executable": python}
