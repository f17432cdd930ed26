"""One generation from params to bundle on disk, with its history record."""
import datetime
import uuid

from sidecar.db.base import items_of, kind_of
from sidecar.errors import MethodError
from sidecar.generate import bundle, common, inputs, plan as planner
from sidecar.generate.emitters import emitter


class Source:
    """What a generation reads from the connected database; `db_config` is its connection
    record without credentials."""

    def __init__(self, db_kind, describe, preview, db_config=None):
        self.db_kind = db_kind
        self.db_config = db_config
        self.describe = describe  # [(schema or None, table)] -> table descriptions
        self.preview = preview  # query -> [{name, type}]


SQL_KINDS = ("postgres", "mysql", "sqlserver", "oracle")


def make_plan(inp, source):
    if source.db_kind is None:
        raise MethodError("db.not_connected", "no database is connected; connect first")
    em = emitter(inp.api_type, source.db_kind)
    if inp.custom_query is not None:
        if source.db_kind not in SQL_KINDS:
            raise MethodError("gen.db_kind_unsupported", f"custom-query APIs are not generated for {source.db_kind}")
        cols = [{"name": c["name"], "kind": kind_of(c.get("type")), "items": items_of(c.get("type")),
                 "type": c.get("type")} for c in source.preview(inp.custom_query)]
        plan = planner.build(inp, source.db_kind, [], cols)
    else:
        plan = planner.build(inp, source.db_kind, source.describe([(t.schema, t.name) for t in inp.tables]))
    if hasattr(em, "section"):
        plan[inp.api_type] = em.section(plan, inp, source)
    return plan


def served_columns(plan, inp):
    """The columns a bundle serves, as its record keeps them: the query's, or each table's in the
    database's own names, by the table's name in `table_selections`."""
    if plan["query"] is not None:
        return [c["name"] for c in plan["query"]["columns"]]
    out = {}
    for t in inp.tables:
        for r in plan["resources"]:
            if r["table"] == t.name and t.schema in (None, r["schema"]):
                out[t.label()] = [c["name"] for c in r["columns"] if c["exposed"]]
                break
    return out


def _record(gen_id, params, inp, db_kind, status, started, result=None, err=None, db_config=None, plan=None):
    tables = [t.label() for t in inp.tables] if inp is not None else []
    api_type = params.get("api_type") if isinstance(params, dict) else None
    raw = {k: params.get(k) for k in inputs.KEYS} if isinstance(params, dict) else {}
    bundle_name = None
    if inp is not None:
        bundle_name = inp.bundle_name or inp.api_name if len(inp.tables) != 1 else inp.tables[0].name
    return {
        "generation_id": gen_id, "status": status,
        "generator_type": api_type if isinstance(api_type, str) and api_type else "unknown",
        "db_kind": db_kind, "table_selections": tables, "bundle_name": bundle_name,
        "custom_query": inp.custom_query if inp is not None else None,
        "endpoint_name": inp.endpoint_name if inp is not None else None,
        "selected_columns": served_columns(plan, inp) if plan is not None else raw.get("selected_columns"),
        "error_code": err.code if err is not None else None,
        "error_message": err.reason if err is not None else None,
        "created_at": started, "source": "local",
        "local_path": result["source_path"] if result else None,
        "generation_hash": result["bundle_digest"] if result else None,
        "published": False,
        "inputs": dict(raw, db_config=db_config) if db_config else raw,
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
        em = emitter(inp.api_type, source.db_kind)
        files = common.files(plan, em)
        source_path, artifact_path, digest, size = bundle.write(root, gen_id, files)
    except MethodError as exc:
        if record is not None:
            record(_record(gen_id, params, inp, source.db_kind, "error", started, err=exc, db_config=source.db_config))
        raise
    supported, incompatible = common.targets(em)
    result = {
        "generation_id": gen_id, "api_name": plan["api_name"], "api_type": plan["api_type"],
        "columns_count": planner.columns_count(plan), "bundle_digest": digest, "bundle_size": size,
        "lib_version": plan["lib_version"], "artifact_path": artifact_path, "source_path": source_path,
        "supported_targets": supported, "incompatible_targets": incompatible,
    }
    if record is not None:
        record(_record(gen_id, params, inp, source.db_kind, "success", started, result, db_config=source.db_config,
                       plan=plan))
    return result


def regenerate(rec, source, root, record=None):
    """The generation of a history record made again from its recorded inputs."""
    params = {k: v for k, v in (rec.get("inputs") or {}).items() if k in inputs.KEYS}
    if not isinstance(params.get("api_type"), str):
        raise MethodError("gen.config_rejected", "the record holds no generation inputs")
    kind = rec.get("db_kind")
    if kind and kind != source.db_kind:
        raise MethodError("gen.config_rejected", f"the generation was made over {kind}; connect to that database first")
    return generate(params, source, root, record)
