"""Generation-history methods."""
from sidecar.errors import invalid_params
from sidecar.registry import method
from sidecar.servers import bundle, running


@method("history.diff_generated")
def diff_generated(params):
    gen_id = params.get("generation_id") if isinstance(params, dict) else None
    if not isinstance(gen_id, str) or not gen_id:
        raise invalid_params("generation_id must be a non-empty text")
    files = running.diff_generated(bundle.check_name(gen_id, "generation_id"))
    if not files:
        return {"files": {}}
    n = len(files)
    return {"summary": f"{n} generated file{'s' if n != 1 else ''} changed since the server started",
            "files": files}
