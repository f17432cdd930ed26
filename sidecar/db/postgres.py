"""PostgreSQL through psycopg2, connected by keyword arguments only."""
from sidecar.db.base import (ssl_used, STATEMENT_MS, Adapter, ConnInfo, column_record, not_found, rows_as_records,
                             scrub, table_records, tls_method, unique_names)
from sidecar.db.sqlcheck import check_read_only
from sidecar.errors import MethodError

CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SYSTEM_SCHEMAS = ("pg_catalog", "information_schema")
RELKINDS = ("r", "v", "m", "p", "f")
KINDS = {"int2": "int32", "int4": "int32", "int8": "int64", "oid": "int64", "float4": "float", "float8": "float",
         "numeric": "decimal", "money": "string", "bool": "bool", "date": "date", "timestamp": "datetime",
         "timestamptz": "datetime", "time": "time", "timetz": "time", "uuid": "uuid", "json": "json",
         "jsonb": "json", "bytea": "binary"}


class _NoTLS(Exception):
    pass


def make(kind):
    return Postgres(kind)


class Postgres(Adapter):
    dialect = "postgres"

    def _open(self, cfg, sslmode):
        import psycopg2

        kw = dict(host=cfg.host, port=cfg.port(5432), user=cfg.username or None, password=cfg.password or None,
                  dbname=cfg.database or None, connect_timeout=5, sslmode=sslmode,
                  application_name="velquor-apidravin", options="-c statement_timeout=30000")
        if sslmode in ("verify-ca", "verify-full"):
            kw["sslrootcert"] = CA_BUNDLE
        try:
            return psycopg2.connect(**{k: v for k, v in kw.items() if v is not None})
        except psycopg2.Error as exc:
            text = str(exc)
            if "server does not support SSL" in text:
                raise _NoTLS() from None
            raise self._connect_error(text, cfg, sslmode) from None

    def _connect_error(self, text, cfg, sslmode):
        low = text.lower()
        if "password authentication failed" in low or "authentication failed" in low:
            return MethodError("db.auth_failed", f"authentication failed for user {cfg.username!r}")
        if "no pg_hba.conf entry" in low:
            if "no encryption" in low and sslmode == "disable":
                return MethodError("db.ssl_required", "the server accepts only encrypted connections")
            return MethodError("db.auth_failed", "the server does not accept this user from this host")
        if "does not exist" in low and "database" in low:
            # the server answered but holds no such database: not a detail missing from the form
            return MethodError("db.unreachable", f"database {cfg.database!r} does not exist on this server")
        if "ssl" in low or "certificate" in low:
            return MethodError("db.ssl_failed", scrub(text, cfg))
        return MethodError("db.unreachable", scrub(text, cfg))

    def connect(self, cfg):
        mode = cfg.sslmode
        fallback = None
        if mode in (None, "prefer"):
            try:
                raw = self._open(cfg, "require")
            except _NoTLS:
                fallback = "the server does not support TLS; connected without encryption"
                raw = self._open(cfg, "disable")
        else:
            try:
                raw = self._open(cfg, mode)
            except _NoTLS:
                raise MethodError("db.ssl_failed", "the server does not support TLS") from None
        raw.autocommit = True
        encrypted = bool(raw.info.ssl_in_use)
        verified, used = ssl_used(encrypted, mode)
        with raw.cursor() as cur:
            cur.execute("SELECT version()")
            server = cur.fetchone()[0]
        proto = raw.info.ssl_attribute("protocol") if encrypted else None
        return raw, ConnInfo(server, tls_method("psycopg2", encrypted, verified, proto), used, fallback)

    def is_lost(self, exc):
        import psycopg2

        if isinstance(exc, psycopg2.InterfaceError):
            return True
        if not isinstance(exc, psycopg2.OperationalError):
            return False
        # psycopg2 raises OperationalError for refusals the server answered too (a materialized
        # view never refreshed, a statement timeout): only a failure without a server answer,
        # or one of a closing connection, is a lost connection.
        code = getattr(exc, "pgcode", None)
        return code is None or code.startswith(("08", "57P"))

    def map_error(self, exc, cfg):
        diag = getattr(exc, "diag", None)
        text = getattr(diag, "message_primary", None) or str(exc)
        return MethodError("db.query_failed", scrub(text, cfg))

    def _all(self, raw, sql, args=()):
        with raw.cursor() as cur:
            cur.execute(sql, args)
            return cur.fetchall()

    def schemas(self, raw):
        return [r[0] for r in self._all(raw, "SELECT nspname FROM pg_namespace WHERE nspname !~ '^pg_(toast|temp_)'"
                                             " AND has_schema_privilege(oid, 'USAGE') ORDER BY nspname")]

    def _check_schemas(self, raw, schemas):
        found = {r[0] for r in self._all(raw, "SELECT nspname FROM pg_namespace WHERE nspname = ANY(%s)", (schemas,))}
        missing = [s for s in schemas if s not in found]
        if missing:
            raise MethodError("db.unsupported_schema", f"schema {missing[0]!r} does not exist")

    def tables(self, raw, schemas):
        if schemas is None:
            schemas = [s for s in self.schemas(raw) if s not in SYSTEM_SCHEMAS]
        else:
            self._check_schemas(raw, schemas)
        rows = self._all(raw, """
            SELECT n.nspname, c.relname,
                   CASE WHEN c.relkind IN ('v', 'f') OR c.reltuples < 0 THEN NULL ELSE c.reltuples::bigint END,
                   a.attname,
                   format_type(a.atttypid, a.atttypmod), c.relkind IN ('v', 'm')
            FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
            LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
            WHERE n.nspname = ANY(%s) AND c.relkind = ANY(%s) AND NOT c.relispartition
            ORDER BY n.nspname, c.relname, a.attnum""", (schemas, list(RELKINDS)))
        # A partitioned table is listed once: its partitions hold its rows, not tables of their own.
        return table_records(rows)

    def _resolve(self, raw, schema, table):
        if schema is None:
            rows = self._all(raw, "SELECT c.oid, n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                  " WHERE c.oid = to_regclass(quote_ident(%s))", (table,))
        else:
            self._check_schemas(raw, [schema])
            rows = self._all(raw, "SELECT c.oid, n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                  " WHERE n.nspname = %s AND c.relname = %s AND c.relkind = ANY(%s)",
                             (schema, table, list(RELKINDS)))
        if not rows:
            raise MethodError("db.query_failed", f"table {table!r} not found")
        return rows[0]

    def columns(self, raw, schema, table):
        oid, _ = self._resolve(raw, schema, table)
        rows = self._all(raw, """
            SELECT a.attname, format_type(a.atttypid, a.atttypmod), NOT a.attnotnull,
                   COALESCE(a.attnum = ANY(i.indkey), false)
            FROM pg_attribute a LEFT JOIN pg_index i ON i.indrelid = a.attrelid AND i.indisprimary
            WHERE a.attrelid = %s AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum""", (oid,))
        return [{"name": n, "type": t, "nullable": nl, "primaryKey": pk} for n, t, nl, pk in rows]

    def row_count(self, raw, schema, table):
        from psycopg2 import sql

        _, schema = self._resolve(raw, schema, table)
        return self._all(raw, sql.SQL("SELECT count(*) FROM {}").format(sql.Identifier(schema, table)))[0][0]

    def column_count(self, raw, schema, table):
        oid, _ = self._resolve(raw, schema, table)
        return self._all(raw, "SELECT count(*) FROM pg_attribute WHERE attrelid = %s AND attnum > 0"
                              " AND NOT attisdropped", (oid,))[0][0]

    def preview(self, raw, query, limit):
        stmt = check_read_only(query, self.dialect)
        raw.autocommit = False
        try:
            with raw.cursor() as cur:
                cur.execute("SET TRANSACTION READ ONLY")
                cur.execute("SET LOCAL statement_timeout = %s", (STATEMENT_MS,))
                # A named cursor: DECLARE admits only SELECT/VALUES and fetches no more than asked.
                named = raw.cursor(name="velquor_preview")
                named.execute(stmt)
                rows = named.fetchmany(limit) if limit else []
                if named.description is None:
                    cur.execute('FETCH FORWARD 0 FROM "velquor_preview"')
                    desc = cur.description
                else:
                    desc = named.description
                names = unique_names(d.name for d in desc)
                oids = list({d.type_code for d in desc})
                cur.execute("SELECT oid, format_type(oid, NULL) FROM pg_type WHERE oid = ANY(%s)", (oids,))
                types = dict(cur.fetchall())
        finally:
            try:
                raw.rollback()
                raw.autocommit = True
            except Exception:
                pass
        return {"columns": [{"name": n, "type": types.get(d.type_code, "unknown")} for n, d in zip(names, desc)],
                "rows": rows_as_records(names, rows), "rowCount": len(rows)}

    def describe(self, raw, refs):
        # Three catalogue queries for the whole selection, however many tables it holds.
        idx = list(range(len(refs)))
        found = self._all(raw, """
            SELECT w.i, c.oid, n.nspname, c.relname, c.relkind,
                   ARRAY(SELECT o.op FROM unnest(ARRAY['insert', 'update', 'delete'], ARRAY[8, 4, 16]) AS o(op, bit)
                         WHERE c.relkind <> 'm' AND has_table_privilege(c.oid, upper(o.op))
                           AND (c.relkind IN ('r', 'p') OR pg_relation_is_updatable(c.oid, false) & o.bit <> 0))
            FROM unnest(%s::int[], %s::text[], %s::text[]) AS w(i, s, t)
            JOIN pg_class c ON c.oid = CASE WHEN w.s IS NULL THEN to_regclass(quote_ident(w.t))
                ELSE (SELECT c2.oid FROM pg_class c2 JOIN pg_namespace n2 ON n2.oid = c2.relnamespace
                      WHERE n2.nspname = w.s AND c2.relname = w.t) END
            JOIN pg_namespace n ON n.oid = c.relnamespace
            WHERE c.relkind = ANY(%s)""", (idx, [s for s, _ in refs], [t for _, t in refs], list(RELKINDS)))
        by_index = {r[0]: r[1:] for r in found}
        for i, ref in enumerate(refs):
            if i not in by_index:
                raise not_found(ref)
        oids = [r[1] for r in found]
        cols, keys = {}, {}
        for oid, name, typ, typname, cat, elem, notnull, hasdef, ident, gen, labels in self._all(raw, """
                SELECT a.attrelid, a.attname, format_type(a.atttypid, a.atttypmod),
                       COALESCE(bt.typname, t.typname), t.typcategory, et.typname,
                       a.attnotnull, a.atthasdef, a.attidentity <> '', a.attgenerated <> '',
                       ARRAY(SELECT e.enumlabel FROM pg_enum e
                             WHERE e.enumtypid = COALESCE(et.oid, bt.oid, t.oid) ORDER BY e.enumsortorder)
                FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid
                LEFT JOIN pg_type bt ON bt.oid = t.typbasetype AND t.typtype = 'd'
                LEFT JOIN pg_type et ON et.oid = t.typelem AND t.typcategory = 'A'
                WHERE a.attrelid = ANY(%s) AND a.attnum > 0 AND NOT a.attisdropped
                ORDER BY a.attrelid, a.attnum""", (oids,)):
            if cat == "A":
                kind, items = "array", KINDS.get(elem, "string")
            else:
                kind, items = KINDS.get(typname, "string"), None
            col = column_record(name, typ, not notnull, kind, hasdef or ident, gen, items)
            if labels:
                col["values"] = list(labels)  # an enum's values, in their order
            cols.setdefault(oid, []).append(col)
        for oid, primary, names in self._all(raw, """
                SELECT i.indrelid, i.indisprimary,
                       ARRAY(SELECT a.attname FROM unnest(i.indkey) WITH ORDINALITY k(n, o)
                             JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.n ORDER BY k.o)
                FROM pg_index i WHERE i.indrelid = ANY(%s) AND i.indisunique AND i.indpred IS NULL
                  AND i.indexprs IS NULL ORDER BY i.indrelid, NOT i.indisprimary, i.indexrelid""", (oids,)):
            entry = keys.setdefault(oid, {"primary_key": [], "unique": []})
            if primary:
                entry["primary_key"] = list(names)
            else:
                entry["unique"].append(list(names))
        out = []
        for i in idx:
            oid, schema, name, relkind, writes = by_index[i]
            k = keys.get(oid, {"primary_key": [], "unique": []})
            out.append({"schema": schema, "name": name, "view": relkind in ("v", "m", "f"), "columns": cols.get(oid, []),
                        "writes": list(writes), **k})
        return out
