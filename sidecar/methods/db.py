"""Database methods: one current connection, discovery, counts and query preview."""
import threading
import time

from sidecar import db as engines
from sidecar.db.base import CONNECT_LIMIT, QUERY_LIMIT, TimedOut, check_limit, run_limited
from sidecar.errors import MethodError, invalid_params
from sidecar.errors import params_object as _obj
from sidecar.registry import method

COUNT_TTL = 300.0


class Session:
    """The current connection: its record (password in memory only) and a live connection
    made again when it is lost. One call at a time uses it."""

    def __init__(self, adapter, cfg, raw=None, info=None):
        self.adapter, self.cfg, self.raw, self.info = adapter, cfg, raw, info
        self.lock = threading.Lock()

    def run(self, op):
        with self.lock:
            for attempt in (0, 1):
                fresh = self.raw is None
                if fresh:
                    self.raw, self.info = self.adapter.connect(self.cfg)
                try:
                    return op(self.raw)
                except MethodError:
                    raise
                except Exception as exc:
                    if self.adapter.is_lost(exc):
                        self.adapter.close(self.raw)
                        self.raw = None
                        if not fresh and attempt == 0:
                            continue
                    raise self.adapter.map_error(exc, self.cfg) from None

    def close(self):
        if self.raw is not None:
            self.adapter.close(self.raw)
            self.raw = None


_current = None
_state = threading.Lock()
_counts = {}


def _connect(params):
    kind = params.get("database_type") if isinstance(params, dict) else None
    adapter = engines.adapter_for(kind)
    cfg = adapter.config(params)
    started = time.monotonic()
    raw, info = run_limited(lambda: adapter.connect(cfg), CONNECT_LIMIT, "db.unreachable",
                            "connecting", on_late=lambda r: adapter.close(r[0]))
    return adapter, cfg, raw, info, (time.monotonic() - started) * 1000


def _use(op, what):
    global _current
    session = _current
    if session is None:
        raise MethodError("db.not_connected", "no database is connected; connect first")
    try:
        return run_limited(lambda: session.run(lambda raw: op(session, raw)), QUERY_LIMIT, "db.query_failed", what)
    except TimedOut:
        # The stuck call keeps the old connection; later calls get a fresh one.
        with _state:
            if _current is session:
                _current = Session(session.adapter, session.cfg)
        raise


def on_current(op, what):
    """op(session, raw connection) on the current connection, for other areas' methods."""
    return _use(op, what)


@method("db.list_supported")
def list_supported(params):
    out = []
    for kind, (name, module, driver, _) in engines.CATALOGUE.items():
        available, version = engines.driver_status(kind)
        out.append({"id": kind, "name": name, "supported": module is not None and kind not in ("snowflake", "bigquery"),
                    "available": available, "driver": driver or ("http" if module else None), "version": version})
    return {"engines": out}


@method("db.validate")
def validate(params):
    adapter, cfg, raw, info, ms = _connect(params)
    adapter.close(raw)
    return {"ok": True, "latencyMs": round(ms, 1), **info.to_json()}


@method("db.connect")
def connect(params):
    global _current
    if not isinstance(params, dict):
        raise invalid_params("params must be an object")
    conn_params = params.get("connection_params")
    if not isinstance(conn_params, dict):
        raise MethodError("db.invalid_config", "connection_params must be an object")
    with _state:
        old, _current = _current, None  # a failed connect leaves no stale connection behind
    if old is not None:
        threading.Thread(target=old.close, daemon=True).start()
    adapter, cfg, raw, info, ms = _connect({**conn_params, "database_type": params.get("database_type")})
    with _state:
        _current = Session(adapter, cfg, raw, info)
    return {"connected": True, "databaseType": adapter.kind, "latencyMs": round(ms, 1), **info.to_json()}


def current_kind():
    session = _current
    return session.adapter.kind if session is not None else None


def current_public_config():
    """The current connection's fields without credentials, or None."""
    from sidecar.db.base import SECRET_KEYS

    session = _current
    if session is None:
        return None
    return {"kind": session.adapter.kind,
            **{k: v for k, v in session.cfg.fields.items() if k not in SECRET_KEYS}}


def current_config():
    """The current connection's record (with its password), or None."""
    session = _current
    return session.cfg if session is not None else None


@method("db.schemas")
def schemas(params):
    return {"schemas": _use(lambda s, raw: s.adapter.schemas(raw), "listing schemas")}


def _text_list(value, name):
    if value is None:
        return None
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise invalid_params(f"{name} must be a list of texts")
    return value


@method("db.tables")
def tables(params):
    wanted = _text_list(_obj(params).get("schemas"), "schemas")
    return {"tables": _use(lambda s, raw: s.adapter.tables(raw, wanted), "listing tables")}


@method("db.columns")
def columns(params):
    params = _obj(params)
    table, schema = params.get("table_name"), params.get("schema")
    if not isinstance(table, str) or not table:
        raise invalid_params("table_name must be a non-empty text")
    if schema is not None and not isinstance(schema, str):
        raise invalid_params("schema must be text or null")
    if schema is None and "." in table:
        schema, table = table.split(".", 1)
    return {"columns": _use(lambda s, raw: s.adapter.columns(raw, schema or None, table), "listing columns")}


def _query(params):
    query = _obj(params).get("query")
    if not isinstance(query, str):
        raise invalid_params("query must be text")
    return query


@method("db.validate_query")
def validate_query(params):
    query = _query(params)
    return _use(lambda s, raw: s.adapter.validate_query(raw, query), "validating the query")


@method("db.preview_query")
def preview_query(params):
    query = _query(params)
    limit = check_limit(params.get("limit"))
    return _use(lambda s, raw: s.adapter.preview(raw, query, limit), "running the preview")


def _pairs(params):
    pairs = _obj(params).get("pairs")
    if not isinstance(pairs, list):
        raise invalid_params("pairs must be a list of {schema, table}")
    out = []
    for p in pairs:
        if not isinstance(p, dict) or not isinstance(p.get("table"), str) or \
                not isinstance(p.get("schema"), (str, type(None))):
            raise invalid_params("each pair must be an object with text table and schema")
        out.append((p.get("schema") or None, p["table"]))
    return out, params.get("no_cache") is True


def _counts_call(params, what, key):
    pairs, no_cache = _pairs(params)

    def op(session, raw):
        adapter, ident = session.adapter, session.cfg.identity()
        count = adapter.row_count if what == "row" else adapter.column_count
        out = []
        for schema, table in pairs:
            ck = (ident, what, schema, table)
            hit = None if no_cache else _counts.get(ck)
            if hit is not None and time.monotonic() - hit[1] < COUNT_TTL:
                value = hit[0]
            else:
                try:
                    value = count(raw, schema, table)
                except Exception as exc:  # one failing pair gives a null count, not a failed call
                    if adapter.is_lost(exc):
                        raise
                    value = None
                if value is not None:
                    _counts[ck] = (value, time.monotonic())
            out.append({"schema": schema, "name": table, key: value})
        return out

    return {"counts": _use(op, f"counting {what}s")}


@method("db.row_counts")
def row_counts(params):
    return _counts_call(params, "row", "rowCount")


@method("db.column_counts")
def column_counts(params):
    return _counts_call(params, "column", "columnCount")
