"""Test-only store methods: recording generations as the generator does, moving the store's
clock, and holding the store busy."""
import threading

from sidecar.registry import method
from sidecar.store import clock, history
from sidecar.store.database import store

_hold = threading.Event()


@method("test.history_insert")
def history_insert(params):
    for record in params:
        history.insert(record)
    return {"inserted": len(params)}


@method("test.history_raw")
def history_raw(params):
    """What the Python interface gives the generator and preview servers."""
    kind, args = params
    fn = {"get": history.get, "find_latest": history.find_latest, "update": history.update}[kind]
    return fn(*args)


@method("test.clock", inline=True)
def move_clock(params):
    clock.offset_ms = params["offset_ms"]
    return {}


@method("test.hold_store")
def hold_store(params):
    with store.write():
        _hold.wait(30)
    return {"held": True}


@method("test.release_store", inline=True)
def release_store(params):
    _hold.set()
    return {}
