"""A real sidecar process driven over its frame pipes."""
import json
import os
import queue
import subprocess
import threading
from pathlib import Path

PYTHON = "/usr/bin/python3"
ROOT = str(Path(__file__).resolve().parents[2])
WAIT = 60  # a guard against hangs, not a speed check


class SidecarProc:
    def __init__(self, plugins=(), env=None):
        if plugins:
            code = "".join(f"import {p}\n" for p in plugins) + "from sidecar.app import main\nmain()\n"
            args = [PYTHON, "-u", "-c", code]
        else:
            args = [PYTHON, "-u", "-m", "sidecar"]
        full_env = dict(os.environ, PYTHONPATH=ROOT, PYTHONUNBUFFERED="1", PYTHONIOENCODING="utf-8")
        full_env.update(env or {})
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=ROOT, env=full_env)
        self.frames = []  # every frame read, in order
        self.bad_lines = []  # stdout lines that are not frames
        self._queues = {}
        self._qlock = threading.Lock()
        self._stderr = []
        self._seq = 0
        self._out = threading.Thread(target=self._read_stdout, daemon=True)
        self._err = threading.Thread(target=self._read_stderr, daemon=True)
        self._out.start()
        self._err.start()
        self.ready = self.next("sidecar-ready")

    def _queue(self, id_):
        with self._qlock:
            return self._queues.setdefault(id_, queue.Queue())

    def _read_stdout(self):
        for raw in self.proc.stdout:
            try:
                frame = json.loads(raw)
                assert isinstance(frame, dict) and raw.endswith(b"\n") and b"\n" not in raw[:-1]
            except Exception:
                self.bad_lines.append(raw)
                continue
            frame["_len"] = len(raw) - 1
            self.frames.append(frame)
            self._queue(frame["id"]).put(frame)

    def _read_stderr(self):
        for raw in self.proc.stderr:
            self._stderr.append(raw.decode("utf-8", "replace"))

    @property
    def stderr(self):
        return "".join(self._stderr)

    def new_id(self, prefix="req-"):
        self._seq += 1
        return f"{prefix}{self._seq:08d}-0000-4000-8000-000000000000"

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, frame):
        self.send_raw(json.dumps(frame, separators=(",", ":")).encode() + b"\n")

    def next(self, id_, timeout=WAIT):
        frame = self._queue(id_).get(timeout=timeout)
        frame.pop("_len", None)
        return frame

    def pending(self, id_):
        return self._queue(id_).qsize()

    def start(self, cmd, params=None, id_=None, with_payload=True):
        id_ = id_ or self.new_id()
        frame = {"id": id_, "kind": "request", "cmd": cmd}
        if with_payload:
            frame["payload"] = params
        self.send(frame)
        return id_

    def request(self, cmd, params=None, **kw):
        return self.next(self.start(cmd, params, **kw))

    def call(self, cmd, params=None):
        """The result of a request that must succeed."""
        frame = self.request(cmd, params)
        assert "error" not in frame, frame["error"]
        return frame.get("payload")

    def subscribe(self, cmd, params=None):
        return self.start(cmd, params, id_=self.new_id("sub-"))

    def stream(self, id_):
        """Every frame of a subscription up to the one with end true."""
        got = []
        while True:
            frame = self.next(id_)
            got.append(frame)
            if frame.get("end"):
                return got

    def client(self, kind, id_, payload=None, with_payload=False):
        frame = {"id": id_, "kind": kind}
        if with_payload:
            frame["payload"] = payload
        self.send(frame)

    def close(self):
        """Closes stdin and gives the exit status."""
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        rc = self.proc.wait(timeout=WAIT)
        self._out.join(WAIT)
        self._err.join(WAIT)
        return rc

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def store_sidecar(data):
    """A sidecar whose data folder is `data`, with the store's test-only methods."""
    return SidecarProc(plugins=["sidecar.tests.store_plugin"], env={"XDG_DATA_HOME": str(data)})
