"""Frame helpers for the fake sidecars. A fake runs as `python3 -u -m sidecar` with
PYTHONPATH at a folder holding this module, its script as sidecar/__main__.py and params.json."""
import json
import os
import sys

_root = os.environ["PYTHONPATH"]
try:
    with open(os.path.join(_root, "params.json")) as f:
        params = json.load(f)
except FileNotFoundError:
    params = {}

out = sys.stdout.buffer
err = sys.stderr.buffer


def write_line(data):
    out.write(data + b"\n")
    out.flush()


def send(frame):
    write_line(json.dumps(frame, separators=(",", ":")).encode())


def handshake(port=1):
    send({"id": "sidecar-ready", "kind": "sidecar-ready", "payload": {"proxy_port": port, "pid": os.getpid()}})


def respond(frame, payload):
    send({"id": frame["id"], "kind": "response", "payload": payload})


def requests():
    """Frames from the shell, one per line, until standard input ends."""
    for line in sys.stdin.buffer:
        yield json.loads(line)


def serve():
    """Answers ping and echo until standard input ends."""
    for frame in requests():
        if frame.get("cmd") in ("ping", "echo"):
            respond(frame, frame.get("payload"))


def log(text):
    err.write(text.encode() + b"\n")
    err.flush()
