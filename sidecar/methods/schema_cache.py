"""A small in-memory cache of table listings, keyed by engine and connection fields."""
import json
import threading
from collections import OrderedDict

from sidecar.errors import invalid_params
from sidecar.registry import method

MAX_ENTRIES = 32
KEY_FIELDS = ("host", "port", "database", "username")
_entries = OrderedDict()
_lock = threading.Lock()


def _key(params):
    if not isinstance(params, dict):
        raise invalid_params("the cache key must be an object")
    from sidecar.methods import db

    # The engine is part of the key, so two engines behind the same address never share entries.
    engine = params.get("database_type") or db.current_kind() or ""
    return json.dumps([engine] + [params.get(k) for k in KEY_FIELDS])


@method("schema_cache.get")
def get(params):
    key = _key(params)
    with _lock:
        if key not in _entries:
            return {"hit": False}
        _entries.move_to_end(key)
        return {"hit": True, "data": _entries[key]}


@method("schema_cache.put")
def put(params):
    key = _key(params)
    data = params.get("data")
    if not isinstance(data, dict):
        raise invalid_params("data must be an object")
    with _lock:
        _entries[key] = data
        _entries.move_to_end(key)
        while len(_entries) > MAX_ENTRIES:
            _entries.popitem(last=False)
    return {"stored": True}


@method("schema_cache.invalidate")
def invalidate(params):
    key = _key(params)
    with _lock:
        removed = _entries.pop(key, None) is not None
    return {"removed": removed}
