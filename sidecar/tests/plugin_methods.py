"""Test-only methods, registered by the test harness before the real sidecar's main() runs."""
import os
import threading

from sidecar import children
from sidecar.core import Stream, StreamCancelled
from sidecar.registry import method, subscription

_release = threading.Event()
_mirror_cancelled = threading.Event()


@method("test.block")
def block(params):
    _release.wait()
    return {"released": True}


@method("test.release", inline=True)
def release(params):
    _release.set()
    return {}


@method("test.pool_echo")
def pool_echo(params):
    return params


@method("test.noisy")
def noisy(params):
    print("noise from print")
    os.write(1, b"noise on fd 1\n")
    return {"ok": True}


@method("test.crash")
def crash(params):
    raise ValueError("password=hunter2 leaked?")


@method("test.result")
def result(params):
    return {"nan": float("nan"), "obj": object()}[params]


@method("test.spawn_child")
def spawn_child(params):
    return {"pid": children.spawn(["sleep", "1000"]).pid}


@subscription("test.mirror")
def mirror(params, stream):
    try:
        while True:
            item = stream.recv()
            if item is Stream.END:
                stream.send({"ended": True})
                return
            stream.send({"got": item})
    except StreamCancelled:
        _mirror_cancelled.set()
        raise


@method("test.mirror_cancelled")
def mirror_cancelled(params):
    return _mirror_cancelled.wait(30)
