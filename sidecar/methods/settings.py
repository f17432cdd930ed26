"""Settings of the history: its retention, and clearing it."""
from sidecar.errors import MethodError
from sidecar.methods.store_args import obj, store_failures
from sidecar.registry import method
from sidecar.store import history


@method("settings.get_retention")
def get_retention(params):
    with store_failures():
        return {"retention": history.get_retention()}


@method("settings.set_retention")
def set_retention(params):
    value = obj(params).get("retention")
    if value not in history.RETENTION_DAYS:
        raise MethodError("settings.invalid_retention", f"retention must be one of {', '.join(history.RETENTION_DAYS)}")
    with store_failures():
        return {"retention": value, "removed": history.set_retention(value)}


@method("settings.clear_history")
def clear_history(params):
    with store_failures():
        return {"removed": history.clear()}
