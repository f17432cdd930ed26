"""The status snapshot, answered from memory on the frame reader."""
from sidecar.cloud import settings
from sidecar.cloud.session import session
from sidecar.errors import MethodError
from sidecar.registry import method


@method("status.snapshot", inline=True)
def snapshot(params):
    snap = session.snapshot()
    try:
        snap["halvorn_url"] = settings.console_url()
    except MethodError:
        snap["halvorn_url"] = None  # a malformed setting: no address rather than a wrong one
    return snap
