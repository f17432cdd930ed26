"""What every engine adapter shares: the connection record, time limits, values, errors."""
import math
import re
import threading

from sidecar.errors import MethodError

CONNECT_LIMIT = 10.0  # whole connect, fallback included
QUERY_LIMIT = 30.0  # one discovery or preview call
STATEMENT_MS = 15000  # server-side limit of one preview or count statement
SSL_MODES = {"disable", "prefer", "require", "verify-ca", "verify-full"}
SECRET_KEYS = ("password", "secretAccessKey", "accessKeyId")
_HOST = re.compile(r"^(?:[A-Za-z0-9_](?:[A-Za-z0-9_.-]*[A-Za-z0-9_])?|\[?[0-9A-Fa-f:.]+\]?)$")
_CONTROL = re.compile(r"[\x00-\x1f\x7f]")


class Config:
    """A connection record. Its repr never shows secrets."""

    def __init__(self, kind, fields):
        self.kind = kind
        self.fields = fields

    def get(self, key, default=""):
        v = self.fields.get(key)
        return default if v is None or v == "" else v

    @property
    def host(self):
        return self.get("host")

    @property
    def database(self):
        return self.get("database")

    @property
    def username(self):
        return self.get("username")

    @property
    def password(self):
        return self.get("password")

    @property
    def sslmode(self):
        return self.get("sslmode", None)

    def port(self, default):
        raw = self.get("port", "")
        if raw == "":
            return default
        if isinstance(raw, int) and not isinstance(raw, bool):
            raw = str(raw)
        if not isinstance(raw, str) or not raw.isdigit() or not 0 < int(raw) < 65536:
            raise invalid("port must be a number from 1 to 65535")
        return int(raw)

    def secrets(self):
        return [v for k in SECRET_KEYS if isinstance(v := self.fields.get(k), str) and len(v) >= 3]

    def identity(self):
        return (self.kind, self.host, str(self.get("port")), self.database, self.username)

    def __repr__(self):
        return f"Config({self.kind}, host={self.host!r}, database={self.database!r})"


def invalid(reason):
    return MethodError("db.invalid_config", reason)


def parse_config(kind, params, need_host=True):
    if not isinstance(params, dict):
        raise invalid("connection parameters must be an object")
    fields = {}
    for k, v in params.items():
        if k == "database_type" or v is None:
            continue
        if isinstance(v, bool) or (k == "port" and isinstance(v, int)):
            fields[k] = v
        elif not isinstance(v, str):
            raise invalid(f"{k} must be text")
        elif _CONTROL.search(v) and k not in SECRET_KEYS:
            raise invalid(f"{k} must not contain control characters")
        else:
            fields[k] = v
    cfg = Config(kind, fields)
    if cfg.sslmode is not None and cfg.sslmode not in SSL_MODES:
        raise invalid("sslmode must be one of " + ", ".join(sorted(SSL_MODES)))
    if need_host:
        if not cfg.host:
            raise invalid("host is required")
        if not _HOST.match(cfg.host):
            raise invalid("host must be a host name or an IP address")
    return cfg


def scrub(text, cfg):
    """Driver text without any secret of the connection record, short, one line."""
    text = str(text).strip().splitlines()[0] if str(text).strip() else ""
    for s in cfg.secrets() if cfg is not None else ():
        text = text.replace(s, "***")
    return text if len(text) <= 300 else text[:300] + "…"


class TimedOut(MethodError):
    pass


def run_limited(fn, limit, code, what, on_late=None):
    """fn() on a thread of its own, waited for at most `limit` seconds, so a hung driver never
    holds its caller. A late result is dropped."""
    box = {}
    done = threading.Event()
    lock = threading.Lock()

    def run():
        try:
            value = fn()
        except BaseException as exc:  # handed to the caller
            box["error"] = exc
        else:
            with lock:
                late = box.get("abandoned", False)
                box["value"] = value
            if late and on_late is not None:
                on_late(value)
        done.set()

    threading.Thread(target=run, daemon=True, name="sidecar-db").start()
    if not done.wait(limit):
        with lock:
            box["abandoned"] = "value" not in box and "error" not in box
        if box["abandoned"]:
            raise TimedOut(code, f"{what} did not finish within {limit:g} s")
    if "error" in box:
        raise box["error"]
    return box["value"]


def json_value(v):
    """A driver value as JSON: exact numbers as text when a float would round them."""
    if v is None or isinstance(v, (bool, int, str)):
        return v
    if isinstance(v, float):
        if math.isfinite(v):
            return v
        return "NaN" if math.isnan(v) else ("Infinity" if v > 0 else "-Infinity")
    if isinstance(v, (bytes, bytearray, memoryview)):
        return "\\x" + bytes(v).hex()
    if isinstance(v, (list, tuple)):
        return [json_value(x) for x in v]
    if isinstance(v, dict):
        return {str(k): json_value(x) for k, x in v.items()}
    if hasattr(v, "isoformat"):
        return v.isoformat()
    return str(v)  # Decimal, UUID, intervals, driver-specific types


def unique_names(names):
    """Column names made unique, so that rows keyed by name lose no value."""
    seen, out = {}, []
    for n in names:
        n = str(n)
        if n in seen:
            k = seen[n] + 1
            while f"{n}_{k}" in seen:
                k += 1
            seen[n] = k
            n = f"{n}_{k}"
        seen.setdefault(n, 1)
        out.append(n)
    return out


def rows_as_records(names, rows):
    return [{n: json_value(v) for n, v in zip(names, r)} for r in rows]


def table_records(rows):
    """Table records from rows of (schema, table, row estimate, column or None, type[, view]),
    ordered by table. Views (materialized ones too) are marked `view`."""
    out, last = [], None
    for schema, name, estimate, col, typ, *view in rows:
        if (schema, name) != last:
            last = (schema, name)
            out.append({"name": name, "schema": schema, "columns": [],
                        "rowCount": None if estimate is None else int(estimate)})
            if view and view[0]:
                out[-1]["view"] = True
        if col is not None:
            out[-1]["columns"].append({"name": col, "type": typ})
    return out


def check_limit(limit):
    if limit is None:
        return 5
    if isinstance(limit, bool) or not isinstance(limit, int) or limit < 0:
        raise MethodError("sidecar.invalid_params", "limit must be a non-negative integer")
    return min(limit, 10000)


class ConnInfo:
    def __init__(self, server_info, method, ssl_mode_used, ssl_fallback_error=None):
        self.server_info = server_info
        self.method = method
        self.ssl_mode_used = ssl_mode_used
        self.ssl_fallback_error = ssl_fallback_error

    def to_json(self):
        out = {"serverInfo": self.server_info, "method": self.method, "sslModeUsed": self.ssl_mode_used}
        if self.ssl_fallback_error is not None:
            out["sslFallbackError"] = self.ssl_fallback_error
        return out


def ssl_used(encrypted, mode):
    """(verified, sslModeUsed) of a live connection made with the asked `mode`."""
    verified = encrypted and mode in ("verify-ca", "verify-full")
    return verified, "disable" if not encrypted else (mode if verified else "require")


def tls_method(driver, encrypted, verified, protocol=None):
    if not encrypted:
        return f"{driver}, unencrypted"
    proto = f" ({protocol})" if protocol else ""
    return f"{driver}, TLS{proto}, certificate {'verified' if verified else 'not verified'}"


class Adapter:
    """One engine. Subclasses implement connect and the discovery calls on a raw connection."""

    kind = ""
    dialect = None  # for the SQL statement check

    def __init__(self, kind):
        self.kind = kind

    def config(self, params):
        return parse_config(self.kind, params)

    def connect(self, cfg):
        """(raw connection, ConnInfo)."""
        raise NotImplementedError

    def close(self, raw):
        try:
            raw.close()
        except Exception:
            pass

    def map_error(self, exc, cfg):
        """A MethodError for a driver failure."""
        return MethodError("db.query_failed", scrub(exc, cfg))

    def is_lost(self, exc):
        """Whether a failure means the connection is gone (it is then made again)."""
        return False

    def schemas(self, raw):
        raise NotImplementedError

    def tables(self, raw, schemas):
        raise NotImplementedError

    def columns(self, raw, schema, table):
        raise NotImplementedError

    def preview(self, raw, query, limit):
        raise NotImplementedError

    def validate_query(self, raw, query):
        result = self.preview(raw, query, 0)
        return {"valid": True, "columns": result["columns"]}

    def row_count(self, raw, schema, table):
        raise NotImplementedError

    def column_count(self, raw, schema, table):
        return len(self.columns(raw, schema, table))

    def column_kind(self, type_text):
        """The kind of an engine's own type name that `kind_of` cannot tell, else None."""
        return None

    def describe(self, raw, refs):
        """What a generator needs of each (schema or None, table) in `refs`, in order:
        {schema, name, view, columns (see `column_record`), primary_key, unique, writes (the
        statements of WRITES the login may run on it; all of them when not given)}."""
        out = []
        for schema, table in refs:
            try:
                cols = self.columns(raw, schema, table)
            except MethodError:
                raise not_found((schema, table)) from None
            out.append({"schema": schema, "name": table, "view": False,
                        "columns": [column_record(c["name"], c["type"], c.get("nullable", True),
                                                  self.column_kind(c["type"])) for c in cols],
                        "primary_key": [c["name"] for c in cols if c.get("primaryKey")], "unique": []})
        return out


_KIND_RULES = (
    (re.compile(r"^(bigint|int8|bigserial|long)\b"), "int64"),
    (re.compile(r"^(int|integer|smallint|tinyint|mediumint|int2|int4|serial|smallserial|short|byte)\b"), "int32"),
    (re.compile(r"^(float|double|real|binary_float|binary_double|float4|float8)\b"), "float"),
    (re.compile(r"^(decimal|numeric|number|money|smallmoney|dec)\b"), "decimal"),
    (re.compile(r"^(bool|boolean|bit)\b"), "bool"),
    (re.compile(r"^(timestamp|datetime|datetime2|smalldatetime|datetimeoffset)\b"), "datetime"),
    (re.compile(r"^date\b"), "date"),
    (re.compile(r"^time\b"), "time"),
    (re.compile(r"^(uuid|uniqueidentifier)\b"), "uuid"),
    (re.compile(r"^(json|jsonb|object|nested|map|list|document|array)\b"), "json"),
    (re.compile(r"^(blob|tinyblob|mediumblob|longblob|bytea|binary|varbinary|raw|long raw|image|bytes)\b"), "binary"),
)


WRITES = ("insert", "update", "delete")


def kind_of(type_text):
    """The portable kind of a column type: int32, int64, float, decimal, bool, date, datetime,
    time, uuid, json, binary, array or string."""
    t = (type_text or "").strip().lower()
    if t.endswith("[]"):  # PostgreSQL arrays, by their element's kind (see `items_of`)
        return "array"
    for pattern, kind in _KIND_RULES:
        if pattern.match(t):
            return kind
    return "string"


def items_of(type_text):
    """The kind of an array type's elements, else None."""
    t = (type_text or "").strip()
    return kind_of(t[:-2]) if t.endswith("[]") else None


def column_record(name, type_text, nullable, kind=None, has_default=False, generated=False, items=None):
    col = {"name": name, "type": type_text, "kind": kind or kind_of(type_text), "nullable": bool(nullable),
           "has_default": bool(has_default), "generated": bool(generated)}
    if items is not None:
        col["items"] = items
    return col


def not_found(ref):
    schema, table = ref
    label = f"{schema}.{table}" if schema else table
    return MethodError("gen.schema_incompatible", f"table {label!r} not found")
