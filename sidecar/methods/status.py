"""The status snapshot, answered from memory on the frame reader."""
from sidecar.cloud.session import session
from sidecar.registry import method
from sidecar.store import status


@method("status.snapshot", inline=True)
def snapshot(params):
    return dict(status.snapshot(), **session.snapshot())
