"""The access-policy foundation: the saved default list of claim mappings."""
from sidecar.store import clock
from sidecar.store import settings as kv
from sidecar.store.database import store

KEY = "policy_foundation"


def get():
    """The saved claim mappings, or None."""
    with store.read() as conn:
        saved = kv.get(conn, KEY)
    return None if saved is None else saved["attribute_schema"]


def put(attribute_schema):
    """Saves a list of claim mappings (None clears it), marked for the cloud push."""
    with store.write() as conn:
        kv.put(conn, KEY, {"attribute_schema": attribute_schema, "updated_at": clock.now_ms(), "pending_push": True})
