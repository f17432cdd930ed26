"""Generation history methods: records over the local store, their synchronisation with the
cloud, diffs of running preview servers."""
from sidecar.cloud import sync
from sidecar.errors import MethodError, invalid_params
from sidecar.methods.store_args import obj, store_failures, text
from sidecar.registry import method
from sidecar.servers import bundle, running
from sidecar.store import history


@method("history.list")
def list_(params):
    with store_failures():
        try:
            return history.list_records(obj(params))
        except history.QueryError as exc:
            raise invalid_params(str(exc)) from None


@method("history.get")
def get(params):
    gen_id = text(obj(params), "gen_id")
    with store_failures():
        rec = history.get(gen_id, with_inputs=False)
    if rec is None:
        raise MethodError("history.not_found", "no such generation")
    return rec


@method("history.delete")
def delete(params):
    gen_id = text(obj(params), "gen_id")
    with store_failures():
        return {"deleted": history.delete(gen_id)}


@method("history.find_by_cloud_gen_id")
def find_by_cloud_gen_id(params):
    gen_id = text(obj(params), "generation_id")
    with store_failures():
        return history.find_by_cloud_generation_id(gen_id, with_inputs=False)


@method("history.sync")
def sync_(params):
    with store_failures():
        return sync.sync_history()


@method("history.diff_generated")
def diff_generated(params):
    gen_id = text(obj(params), "generation_id")
    files = running.diff_generated(bundle.check_name(gen_id, "generation_id"))
    if not files:
        return {"files": {}}
    n = len(files)
    return {"summary": f"{n} generated file{'s' if n != 1 else ''} changed since the server started",
            "files": files}


@method("history.regenerate")
def regenerate(params):
    from sidecar.methods import gen

    gen_id = text(obj(params), "generation_id")
    with store_failures():
        rec = history.get(gen_id)
    if rec is None:
        raise MethodError("history.not_found", "no such generation")
    result = gen.regenerate(rec)
    return {"new_generation_id": result["generation_id"]}
