"""Process entry: protects the protocol's streams, opens the listener, announces itself, routes frames."""
import os
import signal
import sys
import threading

from sidecar import http_listener
from sidecar.core import Core, Output
from sidecar.log import log


def _take_protocol_fds():
    # Private copies for the protocol; fd 0 becomes /dev/null and fd 1 a copy of stderr, so that
    # anything printed by libraries (Python or C) or inherited by children never reaches the frames.
    proto_in = os.dup(0)
    proto_out = os.dup(1)
    devnull = os.open(os.devnull, os.O_RDONLY)
    os.dup2(devnull, 0)
    os.close(devnull)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    sys.stdin = open(os.devnull)
    return proto_in, proto_out


def _on_term(signum, frame):
    raise SystemExit(0)


def _read_lines(fd, core):
    with open(fd, "rb", buffering=1 << 16) as f:
        for line in f:
            if line.endswith(b"\n"):
                line = line[:-1]
                if line.endswith(b"\r"):
                    line = line[:-1]
            core.handle_line(line)


def _warm_up():
    # The stored cloud session and the last sync time, loaded before the first status
    # snapshot asks for them.
    from sidecar.cloud import sync
    from sidecar.cloud.session import session

    session.warm_up()
    try:
        sync.restore_last_sync()
    except Exception as exc:  # an unusable store is reported by the methods that need it
        log(f"last sync time not restored: {type(exc).__name__}")


def main():
    proto_in, proto_out = _take_protocol_fds()
    signal.signal(signal.SIGTERM, _on_term)
    out = Output(proto_out)
    core = Core(out)
    port = http_listener.start()
    out.write({"id": "sidecar-ready", "kind": "sidecar-ready", "payload": {"proxy_port": port, "pid": os.getpid()}})
    threading.Thread(target=_warm_up, daemon=True, name="sidecar-warm-up").start()
    code = 0
    try:
        _read_lines(proto_in, core)
    except (SystemExit, KeyboardInterrupt):
        pass
    except OSError as exc:
        log(f"standard input failed: {exc.strerror}")
        code = 1
    try:
        core.shutdown()
    finally:
        sys.stderr.flush()
        # Worker threads may sit in blocking driver calls; they must not hold the exit.
        os._exit(code)
