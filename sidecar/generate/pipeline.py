"""One generation from params to bundle on disk, with its history record."""
import datetime
import uuid

from sidecar.db.base import kind_of
from sidecar.errors import MethodError
from sidecar.generate import bundle, common, inputs, plan as planner
from sidecar.generate.emitters import emitter


class Source:
    """What a generation reads from the connected database."""

    def __init__(self, db_kind, describe, preview):
        self.db_kind = db_kind
        self.describe = describe  # [(schema or None, table)] -> table descriptions
        self.preview = preview  # query -> [{name, type}]


def make_plan(inp, source):
    emitter(inp.api_type, source.db_kind)
    if inp.custom_query is not None:
        cols = [{"name": c["name"], "kind": kind_of(c.get("type"))} for c in source.preview(inp.custom_query)]
        return planner.build(inp, source.db_kind, [], cols)
    return planner.build(inp, source.db_kind, source.describe([(t.schema, t.name) for t in inp.tables]))


def _record(gen_id, params, inp, db_kind, status, started, result=None, err=None):
    tables = [t.label() for t in inp.tables] if inp is not None else []
    return {
        "generation_id": gen_id, "status": status,
        "generator_type": (inp.api_type if inp is not None else params.get("api_type") if isinstance(params, dict)
                           else None),
        "db_kind": db_kind, "table_selection": tables,
        "error_code": err.code if err is not None else None,
        "error_message": err.reason if err is not None else None,
        "created_at": started, "source": "local",
        "local_path": result["source_path"] if result else None,
        "generation_hash": result["bundle_digest"] if result else None,
        "published": False,
        "inputs": {k: params.get(k) for k in inputs.KEYS} if isinstance(params, dict) else {},
    }


def generate(params, source, root, record=None):
    """Makes one bundle; answers the result the wizard keeps. Every run, failed ones too, is
    handed to `record` with the full inputs (they carry no credential)."""
    gen_id = str(uuid.uuid4())
    started = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")
    inp = None
    try:
        inp = inputs.read(params)
        plan = make_plan(inp, source)
        files = common.files(plan, emitter(inp.api_type, source.db_kind))
        source_path, artifact_path, digest, size = bundle.write(root, gen_id, files)
    except MethodError as exc:
        if record is not None:
            record(_record(gen_id, params, inp, source.db_kind, "failed", started, err=exc))
        raise
    result = {
        "generation_id": gen_id, "api_name": plan["api_name"], "api_type": plan["api_type"],
        "columns_count": planner.columns_count(plan), "bundle_digest": digest, "bundle_size": size,
        "lib_version": plan["lib_version"], "artifact_path": artifact_path, "source_path": source_path,
        "supported_targets": list(common.SUPPORTED_TARGETS), "incompatible_targets": list(common.INCOMPATIBLE_TARGETS),
    }
    if record is not None:
        record(_record(gen_id, params, inp, source.db_kind, "success", started, result))
    return result
