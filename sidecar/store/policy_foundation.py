"""The access-policy foundation: the saved default list of claim mappings."""
from sidecar.store import clock
from sidecar.store import settings as kv
from sidecar.store.database import store

KEY = "policy_foundation"


def record():
    """{attribute_schema, updated_at, pending_push}, or None when nothing was saved."""
    with store.read() as conn:
        return kv.get(conn, KEY)


def get():
    """The saved claim mappings, or None."""
    saved = record()
    return None if saved is None else saved["attribute_schema"]


def put(attribute_schema, pending_push=True):
    """Saves a list of claim mappings (None clears it); `pending_push` marks it for the cloud."""
    with store.write() as conn:
        kv.put(conn, KEY, {"attribute_schema": attribute_schema, "updated_at": clock.now_ms(),
                           "pending_push": pending_push})


def mark_pushed(updated_at):
    """Clears the push mark, unless the foundation was saved again since `updated_at`."""
    with store.write() as conn:
        saved = kv.get(conn, KEY)
        if saved is not None and saved["updated_at"] == updated_at:
            kv.put(conn, KEY, dict(saved, pending_push=False))
