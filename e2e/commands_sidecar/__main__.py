"""A scripted stand-in for the sidecar in the end-to-end tests of the shell's commands.

Every frame it receives is appended, as received, to frames.jsonl beside build-resources.
A request is answered with {"id", "method", "params"} as they arrived, except for the
scripted methods below; a request whose params hold the text "__fail__" anywhere at the top level is
answered with an error.
"""
import json
import os
import sys
import threading
import time

ROOT = os.environ["PYTHONPATH"]
RECORD = open(os.path.join(ROOT, os.pardir, "frames.jsonl"), "a", buffering=1, encoding="utf-8")
PROXY_PORT = 4999
SNAPSHOT = {"auth": {"session_state": "not_signed_in"}, "online": True, "halvorn_url": "https://console.test"}
_out = sys.stdout.buffer
_lock = threading.Lock()


def send(frame):
    line = json.dumps(frame, separators=(",", ":"), ensure_ascii=False).encode()
    with _lock:
        _out.write(line + b"\n")
        _out.flush()


def respond(id_, payload):
    send({"id": id_, "kind": "response", "payload": payload})


def item(id_, payload, end=False):
    frame = {"id": id_, "kind": "stream", "payload": payload}
    if end:
        frame["end"] = True
    send(frame)


def end(id_):
    send({"id": id_, "kind": "stream", "end": True})


def wants_failure(params):
    return isinstance(params, dict) and "__fail__" in params.values()


# Streams fed by client frames, by id.
echo_streams = set()
started = {}  # generation id -> port of the servers started
watchers = set()  # ids of the servers.watch subscriptions
version = [time.monotonic_ns()]


def live():
    return {"version": version[0], "servers": [{"server_key": k, "port": p} for k, p in started.items()]}


def changed():
    version[0] += 1
    for w in watchers:
        item(w, live())


def request(frame):
    id_, cmd, params = frame["id"], frame.get("cmd"), frame.get("payload")
    if cmd in ("ping", "echo"):
        respond(id_, params)
    elif wants_failure(params):
        error = {"code": "test.failed", "reason": "scripted failure", "details": {"cmd": cmd}}
        send({"id": id_, "kind": "response", "error": error})
    elif cmd == "stream_test":
        for i in range(params.get("count", 5)):
            item(id_, {"seq": i})
        end(id_)
    elif cmd == "test.stream":
        # `count` items of `size` bytes of data each, numbered from 0, then the end; at most
        # `rate` items a second when it is given.
        count, size, rate = params.get("count", 3), params.get("size", 8), params.get("rate")
        start = time.monotonic()
        for i in range(count):
            if rate and i % 50 == 0:
                ahead = start + i / rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
            item(id_, {"i": i, "data": "x" * size})
        end(id_)
    elif cmd == "test.stream_errors":
        item(id_, {"i": 0})
        send({"id": id_, "kind": "stream", "error": {"code": "test.item_failed"}})
        item(id_, {"i": 1}, end=True)
    elif cmd == "test.echo_stream":
        echo_streams.add(id_)
    elif cmd == "servers.log_tail" and params.get("generation_id") == "gen-long":
        # Longer than one delivery of events to the page carries.
        for i in range(3000):
            item(id_, {"lines": [f"line {i}"]})
        end(id_)
    elif cmd == "servers.log_tail":
        item(id_, {"lines": ["first line"]})
        item(id_, {"lines": ["second line", "third line"]})
        end(id_)
    elif cmd == "servers.start":
        port = (params.get("db_config") or {}).get("port")
        started[params.get("generation_id")] = port
        changed()
        respond(id_, {"generation_id": params.get("generation_id"), "port": port})
    elif cmd == "servers.live":
        respond(id_, live())
    elif cmd == "servers.watch":
        watchers.add(id_)
        item(id_, live())
    elif cmd == "servers.list":
        # The web UI's store polls the list: what was started shows as running.
        running = [{"server_key": k, "generation_id": k, "status": "running", "port": p} for k, p in started.items()]
        respond(id_, {"servers": [{"server_key": "k-exposed", "port": 5001}, {"server_key": "k-other"}] + running})
    elif cmd == "status.snapshot":
        respond(id_, SNAPSHOT)
    else:
        if cmd == "servers.stop":
            started.pop(params.get("generation_id") or params.get("server_key"), None)
            changed()
        respond(id_, {"id": id_, "method": cmd, "params": params})


def main():
    send({"id": "sidecar-ready", "kind": "sidecar-ready", "payload": {"proxy_port": PROXY_PORT, "pid": os.getpid()}})
    for line in sys.stdin.buffer:
        RECORD.write(line.decode("utf-8", "replace").rstrip("\n") + "\n")
        frame = json.loads(line)
        kind, id_ = frame.get("kind"), frame.get("id")
        if kind == "request":
            request(frame)
        elif kind == "client_frame" and id_ in echo_streams:
            item(id_, {"echo": frame.get("payload")})
        elif kind == "client_end" and id_ in echo_streams:
            echo_streams.discard(id_)
            item(id_, {"half_closed": True}, end=True)
        elif kind == "client_cancel":
            echo_streams.discard(id_)
            watchers.discard(id_)


main()
