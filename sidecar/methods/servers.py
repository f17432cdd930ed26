"""Preview-server methods: the params of each call, checked, for the servers area."""
from sidecar import db as engines
from sidecar.errors import MethodError, invalid_params
from sidecar.methods import db as db_methods
from sidecar.registry import method, subscription
from sidecar.servers import bundle, conflict, running

API_TYPES = ("rest", "graphql", "grpc", "soap", "mcp")


def _obj(params):
    if not isinstance(params, dict):
        raise invalid_params("params must be an object")
    return params


def _opt_text(params, name):
    v = params.get(name)
    if v is not None and not isinstance(v, str):
        raise invalid_params(f"{name} must be text or null")
    return v or None


def _key(params):
    """The server named by generation_id (a generation id or a server key) or server_key."""
    params = _obj(params)
    key = _opt_text(params, "generation_id") or _opt_text(params, "server_key")
    if key is None:
        raise invalid_params("generation_id or server_key is required")
    return bundle.check_name(key, "generation_id")


def _db_config(raw, bundle_kind):
    """`{}` or null: the current connection's settings."""
    if raw is None or raw == {}:
        cfg = db_methods.current_config()
        if cfg is None:
            raise MethodError("db.invalid_config",
                              "no database settings: connect to the database or pass db_config")
        if bundle_kind and cfg.kind != bundle_kind:
            raise MethodError("db.invalid_config", f"the bundle runs over {bundle_kind}, but the current "
                              f"connection is to {cfg.kind}: connect to its database first")
        return cfg
    if not isinstance(raw, dict):
        raise MethodError("db.invalid_config", "db_config must be an object")
    kind = raw.get("database_type") or bundle_kind or db_methods.current_kind()
    return engines.adapter_for(kind).config(raw)


@method("servers.start")
def start(params):
    params = _obj(params)
    table_name = bundle.check_name(params.get("table_name"), "table_name")
    api_type = params.get("api_type")
    if api_type not in API_TYPES:
        raise invalid_params("api_type must be one of " + ", ".join(API_TYPES))
    generation_id = _opt_text(params, "generation_id")
    if generation_id is not None:
        found, key = bundle.by_generation(generation_id), generation_id
    else:
        found, key = bundle.newest(table_name, api_type), f"{table_name}_{api_type}"
    cfg = _db_config(params.get("db_config"), found.db_kind)
    display_name = _opt_text(params, "display_name") or found.name or table_name
    return running.start(key, generation_id or "", table_name, api_type, display_name, found, cfg)


@method("servers.stop")
def stop(params):
    return running.stop(_key(params))


@method("servers.restart")
def restart(params):
    return running.restart(_key(params))


@method("servers.rename")
def rename(params):
    name = _obj(params).get("display_name")
    if not isinstance(name, str):
        raise invalid_params("display_name must be text")
    return running.rename(_key(params), name)


@method("servers.list")
def listing(params):
    return running.listing()


@method("servers.active")
def active(params):
    return running.active()


@method("servers.live")
def live(params):
    return running.live()


@subscription("servers.watch")
def watch(params, stream):
    running.watch(stream)


@method("servers.find_conflict")
def find_conflict(params):
    return running.find_conflict(conflict.Inputs.parse(_obj(params).get("inputs")))


@subscription("servers.log_tail")
def log_tail(params, stream):
    key = _key(params)
    lines = params.get("tail_lines", 200)
    if lines is None:
        lines = 200
    if isinstance(lines, bool) or not isinstance(lines, int) or lines < 0:
        raise invalid_params("tail_lines must be a non-negative integer")
    running.tail(key, min(lines, 100000), stream)
