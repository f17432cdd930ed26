"""The session status, kept in memory so that a snapshot never waits on a file or a network."""
import os
import threading

# The address of the cloud web app; the build's default unless the environment names another.
DEFAULT_CLOUD_CONSOLE_URL = "https://halvorn.velquor.example"

_lock = threading.Lock()
_state = {"auth": {"session_state": "not_signed_in"}, "online": True, "last_sync_at": None}


def snapshot():
    with _lock:
        snap = {k: dict(v) if isinstance(v, dict) else v for k, v in _state.items()}
    snap["halvorn_url"] = os.environ.get("VELQUOR_CLOUD_CONSOLE_URL") or DEFAULT_CLOUD_CONSOLE_URL
    return snap


def update(**changes):
    """Replaces top-level members (`auth`, `online`, `last_sync_at`)."""
    with _lock:
        _state.update(changes)
