"""Live objects the shell refers to by an id of ours (connections, previews)."""
import threading
import uuid

from sidecar.errors import MethodError


class Handles:
    def __init__(self, prefix, missing_code, missing_reason):
        self._prefix = prefix
        self._missing = (missing_code, missing_reason)
        self._items = {}
        self._lock = threading.Lock()

    def add(self, item):
        id_ = self._prefix + str(uuid.uuid4())
        with self._lock:
            self._items[id_] = item
        return id_

    def get(self, id_):
        with self._lock:
            item = self._items.get(id_) if isinstance(id_, str) else None
        if item is None:
            raise MethodError(*self._missing)
        return item

    def pop(self, id_):
        """The item, no longer held; None when there was none."""
        with self._lock:
            return self._items.pop(id_, None) if isinstance(id_, str) else None
