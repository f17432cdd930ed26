"""Params parsing shared by the method areas, and the store's error mapping."""
import contextlib
import sqlite3

from sidecar.errors import MethodError, invalid_params
from sidecar.log import log
from sidecar.store.database import StoreUnavailable


def obj(params):
    if params is None:
        return {}
    if not isinstance(params, dict):
        raise invalid_params("params must be an object")
    return params


def text(params, key, default=None, required=True):
    value = params.get(key)
    if value is None and not required:
        return default
    if not isinstance(value, str) or (required and not value):
        raise invalid_params(f"{key} must be a non-empty text" if required else f"{key} must be a text")
    return value


def integer(params, key, default):
    value = params.get(key)
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise invalid_params(f"{key} must be a whole number of 0 or more")
    return value


@contextlib.contextmanager
def store_failures(code="store.failed"):
    """Turns a store that cannot be used into a coded error (the cause goes to the log only)."""
    try:
        yield
    except StoreUnavailable:
        raise MethodError("store.unavailable", "the local store could not be opened") from None
    except sqlite3.Error as exc:
        log(f"store operation failed: {type(exc).__name__}: {exc}")
        raise MethodError(code, "the local store could not complete the operation") from None
