"""Draft methods over the local store, and their synchronisation with the cloud."""
from sidecar.cloud import sync
from sidecar.errors import MethodError, invalid_params
from sidecar.methods.store_args import integer, obj, store_failures, text
from sidecar.registry import method
from sidecar.store import drafts



def _owner(params):
    return text(params, "owner_sub", drafts.LOCAL_OWNER, required=False)


@method("drafts.list")
def list_(params):
    p = obj(params)
    include = p.get("include_deleted", False)
    if not isinstance(include, bool):
        raise invalid_params("include_deleted must be a boolean")
    with store_failures():
        return {"drafts": drafts.list_drafts(_owner(p), include)}


@method("drafts.get")
def get(params):
    p = obj(params)
    draft_id = text(p, "draft_id")
    with store_failures():
        rec = drafts.get(draft_id, _owner(p))
    return rec if rec is not None else {"error": "not_found", "draft_id": draft_id}


@method("drafts.save")
def save(params):
    p = obj(params)
    state = p.get("state")
    if not isinstance(state, dict):
        raise invalid_params("state must be an object")
    name = text(p, "name", required=False)
    with store_failures(code="drafts.save_failed"):
        return drafts.save(text(p, "draft_id"), state, integer(p, "base_revision", 0),
                           integer(p, "last_step", None), name)


def _trash_op(fn, params):
    p = obj(params)
    draft_id = text(p, "draft_id")
    with store_failures():
        try:
            return fn(draft_id, _owner(p))
        except drafts.NotFound:
            raise MethodError("drafts.not_found", "no such draft") from None


@method("drafts.delete")
def delete(params):
    return _trash_op(drafts.delete, params)


@method("drafts.restore")
def restore(params):
    return _trash_op(drafts.restore, params)


@method("drafts.sync_all")
def sync_all(params):
    with store_failures():
        return sync.sync_drafts()


@method("drafts.start_syncing_as")
def start_syncing_as(params):
    p = obj(params)
    with store_failures():
        return sync.start_syncing_as(text(p, "owner_sub"))


@method("drafts.list_conflicts")
def list_conflicts(params):
    with store_failures():
        return sync.list_conflicts()


@method("drafts.resolve_conflict")
def resolve_conflict(params):
    p = obj(params)
    with store_failures():
        return sync.resolve(text(p, "draft_id"), p.get("winner"))
