"""The generation history: one record per generation, newest first, with its retention.

Interface for the areas that make generations (generation, pickup, preview servers):

- `insert(record: dict) -> None`: adds a record, or replaces the one with the same
  `generation_id`. Fields, all optional except the first three:
  `generation_id` (text), `generator_type` ("rest", "graphql", "grpc", "soap", "mcp"),
  `status` ("success" or "error"), `db_kind` (the engine id, such as "postgres"; the history
  page's spellings "postgresql", "mssql", "mongo" are turned into engine ids),
  `table_selections` (a list of "schema.table" texts or objects; stored as JSON text),
  `error_code`, `error_message`, `created_at` (ISO text; now when absent), `source`
  ("local", "cloud-pickup" or "cloud-sync"; "local" when absent), `local_path`,
  `generation_hash`, `published` (boolean), `bundle_name` (the name part of the preview
  server's key: the bundle name, or the table part of a single table), `user_sub`,
  `display_name`, `endpoint_name`, `custom_query`, `selected_columns`, `selected_schemas`,
  `selected_language`, `options`, `inputs_hash`, `db_config_sanitized`, `cloud_s3_key`,
  `picked_up_at`, `synced_at`, `cloud_generation_id` (the cloud's id of a generation; the
  generation id itself for a record whose source is not "local"), and `inputs`: the full
  generation inputs, credentials stripped, so that the generation can be made again.
  Connection records (`db_config_sanitized`, `inputs["db_config"]`) are reduced to the
  credential allowlist here as well. Raises ValueError for a record it cannot store.
- `get(generation_id) -> dict | None`: the record with its `inputs`.
- `find_latest(bundle_name, generator_type) -> dict | None`: the newest record of that name and type.
- `find_by_cloud_generation_id(cloud_id) -> dict | None`.
- `update(generation_id, changes: dict) -> bool`: merges fields into a record (`published`, `synced_at`, …).
"""
import datetime
import json

from sidecar.store import allowlist, clock
from sidecar.store import settings as kv
from sidecar.store.database import store

# Spellings of the history page's database filter, and the engine ids they stand for.
ENGINE_ALIASES = {"postgresql": "postgres", "mssql": "sqlserver", "mongo": "mongodb"}
JSON_TEXT_FIELDS = ("table_selections", "selected_columns", "db_config_sanitized")
FIELDS = ("generation_id", "user_sub", "generator_type", "db_kind", "table_selections", "status", "error_code",
          "error_message", "created_at", "cloud_s3_key", "source", "local_path", "picked_up_at", "synced_at",
          "display_name", "generation_hash", "inputs_hash", "custom_query", "selected_columns", "endpoint_name",
          "bundle_name", "selected_schemas", "selected_language", "options", "db_config_sanitized", "published")
SEARCHED = ("generation_id", "display_name", "bundle_name", "endpoint_name", "generator_type", "db_kind",
            "table_selections", "error_code", "error_message", "source")
RETENTION_DAYS = {"7d": 7, "30d": 30, "90d": 90, "forever": None}
DEFAULT_RETENTION = "forever"
DAY_MS = 86_400_000
DEFAULT_LIMIT = 50
MAX_LIMIT = 1000
FILTERS = (("generator_types", "generator_type"), ("db_kinds", "db_kind"), ("statuses", "status"),
           ("sources", "source"))


class QueryError(ValueError):
    """A history query or setting that cannot be applied."""


def engine_id(kind):
    return ENGINE_ALIASES.get(kind.lower(), kind.lower()) if isinstance(kind, str) else kind


def _epoch_ms(text):
    when = datetime.datetime.fromisoformat(text)
    if when.tzinfo is None:
        when = when.replace(tzinfo=datetime.timezone.utc)
    return int(when.timestamp() * 1000)


def iso_now():
    now = datetime.datetime.fromtimestamp(clock.now_ms() / 1000, datetime.timezone.utc)
    return now.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def _sanitized_config(value, engine):
    try:
        config = json.loads(value) if isinstance(value, str) else value
    except ValueError:
        config = None
    if not isinstance(config, dict):
        raise ValueError("a connection record must be an object or its JSON text")
    kind = config.get("kind") or engine
    kept = allowlist.sanitize_db_config(engine_id(kind), config)
    if "kind" in config:
        kept["kind"] = config["kind"]
    return kept


def _prepare(record):
    if not isinstance(record, dict):
        raise ValueError("a history record must be a dict")
    rec = dict(record)
    inputs = rec.pop("inputs", None)
    for key in ("generation_id", "generator_type", "status"):
        if not isinstance(rec.get(key), str) or not rec[key]:
            raise ValueError(f"a history record needs the text {key}")
    rec["db_kind"] = engine_id(rec.get("db_kind"))
    rec.setdefault("source", "local")
    rec["published"] = bool(rec.get("published", False))
    if rec.get("created_at") is None:
        rec["created_at"] = iso_now()
    try:
        created_ms = _epoch_ms(rec["created_at"])
    except (TypeError, ValueError):
        raise ValueError("created_at must be ISO date and time text") from None
    if rec.get("db_config_sanitized") is not None:
        rec["db_config_sanitized"] = _sanitized_config(rec["db_config_sanitized"], rec["db_kind"])
    if isinstance(inputs, dict) and isinstance(inputs.get("db_config"), dict):
        inputs = dict(inputs, db_config=_sanitized_config(inputs["db_config"], rec["db_kind"]))
    for key in JSON_TEXT_FIELDS:
        if rec.get(key) is not None and not isinstance(rec[key], str):
            rec[key] = json.dumps(rec[key], ensure_ascii=False)
    cloud_id = rec.get("cloud_generation_id") or (rec["generation_id"] if rec["source"] != "local" else None)
    search = " ".join(str(rec[k]) for k in SEARCHED if rec.get(k) is not None).lower()
    if rec["db_kind"] in ENGINE_ALIASES.values():
        search += " " + next(alias for alias, engine in ENGINE_ALIASES.items() if engine == rec["db_kind"])
    return (rec["generation_id"], created_ms, rec["generator_type"], rec["db_kind"], rec["status"], rec["source"],
            rec.get("bundle_name"), cloud_id, search, json.dumps(rec, ensure_ascii=False),
            None if inputs is None else json.dumps(inputs, ensure_ascii=False))


def _write(conn, row):
    conn.execute("INSERT OR REPLACE INTO history (generation_id, created_ms, generator_type, db_kind, status, source,"
                 " bundle_name, cloud_generation_id, search_text, record, inputs)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", row)


def insert(record):
    row = _prepare(record)
    with store.write() as conn:
        _write(conn, row)
        _apply_retention(conn)


def _record(row, with_inputs=True):
    rec = dict.fromkeys(FIELDS)
    rec["published"] = False
    rec.update(json.loads(row[0]))
    if with_inputs:
        rec["inputs"] = None if row[1] is None else json.loads(row[1])
    return rec


def _one(where, args, with_inputs=True):
    with store.read() as conn:
        row = conn.execute(f"SELECT record, inputs FROM history WHERE {where} ORDER BY created_ms DESC LIMIT 1",
                           args).fetchone()
    return None if row is None else _record(row, with_inputs)


def get(generation_id, with_inputs=True):
    return _one("generation_id = ?", (generation_id,), with_inputs)


def find_latest(bundle_name, generator_type):
    return _one("bundle_name = ? AND generator_type = ?", (bundle_name, generator_type))


def find_by_cloud_generation_id(cloud_id, with_inputs=True):
    return _one("cloud_generation_id = ?", (cloud_id,), with_inputs)


def update(generation_id, changes):
    with store.write() as conn:
        row = conn.execute("SELECT record, inputs FROM history WHERE generation_id = ?", (generation_id,)).fetchone()
        if row is None:
            return False
        rec = _record(row)
        rec.update(changes)
        _write(conn, _prepare(rec))
    return True


def delete(generation_id):
    with store.write() as conn:
        return conn.execute("DELETE FROM history WHERE generation_id = ?", (generation_id,)).rowcount > 0


def clear():
    """Removes every record; bundles on disk stay."""
    with store.write() as conn:
        return conn.execute("DELETE FROM history").rowcount


def _text_list(query, key):
    values = query.get(key)
    if values is None:
        return []
    if not isinstance(values, list) or not all(isinstance(v, str) for v in values):
        raise QueryError(f"{key} must be a list of texts")
    return values


def _positive_int(query, key, default):
    value = query.get(key)
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise QueryError(f"{key} must be a whole number of 1 or more")
    return value


def _time_bound(query, key):
    value = query.get(key)
    if value is None:
        return None
    if isinstance(value, str):
        try:
            return _epoch_ms(value)
        except ValueError:
            pass
    raise QueryError(f"{key} must be ISO date and time text")


def list_records(query):
    """One page of records matching `query` (the history page's filters), newest first."""
    if not isinstance(query, dict):
        raise QueryError("the query must be an object")
    where, args = [], []
    q = query.get("q")
    if q is not None and not isinstance(q, str):
        raise QueryError("q must be a text")
    if q and q.strip():
        where.append("instr(search_text, ?) > 0")
        args.append(q.strip().lower())
    for key, column in FILTERS:
        values = _text_list(query, key)
        if key == "db_kinds":
            values = [engine_id(v) for v in values]
        if values:
            where.append(f"{column} IN ({', '.join('?' * len(values))})")
            args.extend(values)
    for key, op in (("after", ">"), ("before", "<")):
        bound = _time_bound(query, key)
        if bound is not None:
            where.append(f"created_ms {op} ?")
            args.append(bound)
    page = _positive_int(query, "page", 1)
    limit = min(_positive_int(query, "limit", DEFAULT_LIMIT), MAX_LIMIT)
    sql_where = f" WHERE {' AND '.join(where)}" if where else ""
    with store.write() as conn:
        _apply_retention(conn)
        # One scan gives the page and the count of every match.
        rows = conn.execute(f"SELECT record, NULL, count(*) OVER () FROM history{sql_where}"
                            f" ORDER BY created_ms DESC, generation_id LIMIT ? OFFSET ?",
                            args + [limit, (page - 1) * limit]).fetchall()
        if rows:
            total = rows[0][2]
        else:
            total = conn.execute(f"SELECT count(*) FROM history{sql_where}", args).fetchone()[0] if page > 1 else 0
    items = [_record(row, with_inputs=False) for row in rows]
    more = (page - 1) * limit + len(items) < total
    return {"items": items, "total": total, "next_cursor": str(page + 1) if more else None,
            "server_time": iso_now()}


def get_retention():
    with store.read() as conn:
        return kv.get(conn, "history_retention", DEFAULT_RETENTION)


def set_retention(value):
    """Stores the retention and removes what it no longer keeps; the number removed."""
    if value not in RETENTION_DAYS:
        raise QueryError(f"retention must be one of {', '.join(RETENTION_DAYS)}")
    with store.write() as conn:
        kv.put(conn, "history_retention", value)
        return _apply_retention(conn)


def _apply_retention(conn):
    days = RETENTION_DAYS.get(kv.get(conn, "history_retention", DEFAULT_RETENTION))
    if days is None:
        return 0
    cutoff = clock.now_ms() - days * DAY_MS
    return conn.execute("DELETE FROM history WHERE created_ms < ?", (cutoff,)).rowcount
