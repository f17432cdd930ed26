"""Engines whose driver is not part of this build: driver_status reports them missing first."""
from sidecar.errors import MethodError


def make(kind):
    raise MethodError("db.driver_missing", f"no driver for {kind} is available in this build")
