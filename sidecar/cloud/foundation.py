"""The access-policy foundation in step with the account's workspace default: a local change
not yet pushed wins and is pushed; otherwise the cloud's copy is taken. Without the service
the local copy serves."""
from sidecar.cloud import cloud_client
from sidecar.cloud.session import session
from sidecar.errors import MethodError
from sidecar.log import log
from sidecar.store import policy_foundation as local


def sync():
    """The foundation after one exchange with the service (when signed in and reachable)."""
    if session.current() is not None:
        try:
            _exchange()
        except MethodError as exc:
            log(f"policy foundation kept locally: {exc.code}")
    return local.get()


def _exchange():
    saved = local.record()
    if saved is not None and saved.get("pending_push"):
        session.call(lambda tok: cloud_client.put_foundation(tok, saved["attribute_schema"]))
        local.mark_pushed(saved["updated_at"])
        return
    remote = session.call(cloud_client.get_foundation).get("attribute_schema")
    if saved is None or remote != saved["attribute_schema"]:
        local.put(remote, pending_push=False)
