"""The method table.

A method area is a module under `sidecar.methods` that registers its methods with the
decorators below when imported. Areas are imported on their first call, so startup stays
fast however many areas there are; `sidecar.methods.AREAS` maps area names to modules.

- `@method("area.verb")`: `fn(params) -> result`, runs on a worker thread (may block).
- `@method("name", inline=True)`: runs on the frame reader itself; only for trivial work.
- `@subscription("area.verb")`: `fn(params, stream)`, runs on a thread of its own and
  talks through `stream` (see `sidecar.core.Stream`); returning ends the stream.
"""
import importlib
import threading


class Method:
    __slots__ = ("name", "fn", "streaming", "inline")

    def __init__(self, name, fn, streaming=False, inline=False):
        self.name = name
        self.fn = fn
        self.streaming = streaming
        self.inline = inline


_table = {}
_loaded = set()
_lock = threading.Lock()


def _register(m):
    if m.name in _table:
        raise RuntimeError(f"method {m.name} registered twice")
    _table[m.name] = m


def method(name, inline=False):
    def deco(fn):
        _register(Method(name, fn, streaming=False, inline=inline))
        return fn

    return deco


def subscription(name):
    def deco(fn):
        _register(Method(name, fn, streaming=True))
        return fn

    return deco


def _load_area(area):
    from sidecar.methods import AREAS

    modules = AREAS.get(area)
    if modules is None:
        return
    with _lock:
        if area not in _loaded:
            for module in (modules,) if isinstance(modules, str) else modules:
                importlib.import_module(module)
            _loaded.add(area)


def lookup(name):
    """The method registered under `name`, or None."""
    m = _table.get(name)
    if m is not None:
        return m
    area = name.split(".", 1)[0] if "." in name else ""
    if area not in _loaded:
        _load_area(area)
        return _table.get(name)
    return None
