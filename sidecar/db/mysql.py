"""MySQL and MariaDB through PyMySQL."""
import re

from sidecar.db.base import (WRITES, ssl_used, STATEMENT_MS, Adapter, ConnInfo, column_record, kind_of, not_found,
                             rows_as_records, scrub, table_records, tls_method, unique_names)
from sidecar.db.sqlcheck import check_read_only
from sidecar.errors import MethodError

SYSTEM_SCHEMAS = ("information_schema", "mysql", "performance_schema", "sys")


class _NoTLS(Exception):
    pass


def make(kind):
    return MySQL(kind)


def _connection_class():
    import pymysql
    from pymysql.constants import CLIENT

    class Connection(pymysql.connections.Connection):
        # PyMySQL sends the credentials in the clear when TLS was asked for but the server has
        # no TLS; stop before that.
        def _request_authentication(self):
            if self.ssl and not self.server_capabilities & CLIENT.SSL:
                raise _NoTLS()
            super()._request_authentication()

    return Connection


_ENUM_VALUE = re.compile(r"'((?:[^']|'')*)'")


def _like(pattern):
    """A database grant's name pattern (LIKE wildcards, backslash escapes) as a regular expression."""
    out = []
    i = 0
    while i < len(pattern):
        ch = pattern[i]
        if ch == "\\" and i + 1 < len(pattern):
            i += 1
            out.append(re.escape(pattern[i]))
        else:
            out.append(".*" if ch == "%" else "." if ch == "_" else re.escape(ch))
        i += 1
    return re.compile("".join(out), re.S)


def _quote(name):
    return "`" + name.replace("`", "``") + "`"


class MySQL(Adapter):
    dialect = "mysql"

    def _open(self, cfg, sslmode):
        import ssl

        import pymysql

        ctx = None
        if sslmode != "disable":
            ctx = ssl.create_default_context()
            if sslmode not in ("verify-ca", "verify-full"):
                ctx.check_hostname = False
                ctx.verify_mode = ssl.CERT_NONE
            elif sslmode == "verify-ca":
                ctx.check_hostname = False
        kw = dict(host=cfg.host, port=cfg.port(3306), user=cfg.username, password=cfg.password,
                  database=cfg.database or None, connect_timeout=5, read_timeout=60, write_timeout=60,
                  charset="utf8mb4", autocommit=True, local_infile=False, ssl=ctx, ssl_disabled=ctx is None)
        try:
            return _connection_class()(**kw)
        except _NoTLS:
            raise
        except pymysql.Error as exc:
            raise self._connect_error(exc, cfg, sslmode) from None

    def _connect_error(self, exc, cfg, sslmode):
        code = exc.args[0] if exc.args and isinstance(exc.args[0], int) else None
        text = str(exc.args[1]) if len(exc.args) > 1 else str(exc)
        if code in (1045, 1698):
            return MethodError("db.auth_failed", f"authentication failed for user {cfg.username!r}")
        if code == 1049:
            # the server answered but holds no such database: not a detail missing from the form
            return MethodError("db.unreachable", f"database {cfg.database!r} does not exist on this server")
        if code == 1044:
            return MethodError("db.auth_failed", f"user {cfg.username!r} may not use database {cfg.database!r}")
        if code == 3159 or "insecure transport" in text.lower():
            return MethodError("db.ssl_required", "the server accepts only encrypted connections")
        if "ssl" in text.lower() or "certificate" in text.lower():
            return MethodError("db.ssl_failed", scrub(text, cfg))
        return MethodError("db.unreachable", scrub(text, cfg))

    def connect(self, cfg):
        mode = cfg.sslmode
        fallback = None
        try:
            raw = self._open(cfg, "require" if mode in (None, "prefer") else mode)
        except _NoTLS:
            if mode not in (None, "prefer"):
                raise MethodError("db.ssl_failed", "the server does not support TLS") from None
            fallback = "the server does not support TLS; connected without encryption"
            raw = self._open(cfg, "disable")
        with raw.cursor() as cur:
            cur.execute("SELECT VERSION(), @@version_comment")
            version, comment = cur.fetchone()
            cur.execute("SHOW SESSION STATUS LIKE 'Ssl_version'")
            row = cur.fetchone()
        proto = row[1] if row and row[1] else None
        encrypted = proto is not None
        verified, used = ssl_used(encrypted, mode)
        raw.velquor_mariadb = "mariadb" in f"{version} {comment}".lower()
        return raw, ConnInfo(f"{comment} {version}".strip(), tls_method("PyMySQL", encrypted, verified, proto),
                             used, fallback)

    def is_lost(self, exc):
        import pymysql

        return isinstance(exc, (pymysql.OperationalError, pymysql.InterfaceError)) and \
            (not exc.args or exc.args[0] in (0, 2006, 2013, 2014))

    def map_error(self, exc, cfg):
        text = exc.args[1] if len(getattr(exc, "args", ())) > 1 else exc
        return MethodError("db.query_failed", scrub(text, cfg))

    def _all(self, raw, sql, args=None):
        with raw.cursor() as cur:
            cur.execute(sql, args)
            return cur.fetchall()

    def schemas(self, raw):
        return [r[0] for r in self._all(raw, "SELECT schema_name FROM information_schema.schemata ORDER BY 1")]

    def _check_schemas(self, raw, schemas):
        found = {r[0] for r in self._all(raw, "SELECT schema_name FROM information_schema.schemata "
                                              "WHERE schema_name IN %s", (schemas,))} if schemas else set()
        missing = [s for s in schemas if s not in found]
        if missing:
            raise MethodError("db.unsupported_schema", f"schema {missing[0]!r} does not exist")

    def tables(self, raw, schemas):
        if schemas is None:
            schemas = [s for s in self.schemas(raw) if s.lower() not in SYSTEM_SCHEMAS]
        else:
            self._check_schemas(raw, schemas)
        if not schemas:
            return []
        rows = self._all(raw, """
            SELECT t.table_schema, t.table_name, CASE WHEN t.table_type = 'VIEW' THEN NULL ELSE t.table_rows END,
                   c.column_name, c.column_type, t.table_type = 'VIEW'
            FROM information_schema.tables t
            LEFT JOIN information_schema.columns c ON c.table_schema = t.table_schema AND c.table_name = t.table_name
            WHERE t.table_schema IN %s
            ORDER BY t.table_schema, t.table_name, c.ordinal_position""", (schemas,))
        return table_records(rows)

    def _resolve(self, raw, schema, table):
        if schema is None:
            schema = self._all(raw, "SELECT DATABASE()")[0][0]
            if schema is None:
                raise MethodError("db.query_failed", "no schema given and the connection has no database")
        else:
            self._check_schemas(raw, [schema])
        rows = self._all(raw, "SELECT table_schema, table_name FROM information_schema.tables "
                              "WHERE table_schema = %s AND table_name = %s", (schema, table))
        if not rows:
            raise MethodError("db.query_failed", f"table {table!r} not found")
        return rows[0]

    def columns(self, raw, schema, table):
        schema, table = self._resolve(raw, schema, table)
        rows = self._all(raw, "SELECT column_name, column_type, is_nullable, column_key FROM information_schema.columns"
                              " WHERE table_schema = %s AND table_name = %s ORDER BY ordinal_position", (schema, table))
        return [{"name": n, "type": t, "nullable": nl == "YES", "primaryKey": k == "PRI"} for n, t, nl, k in rows]

    def row_count(self, raw, schema, table):
        schema, table = self._resolve(raw, schema, table)
        return self._all(raw, f"SELECT COUNT(*) FROM {_quote(schema)}.{_quote(table)}")[0][0]

    def column_count(self, raw, schema, table):
        schema, table = self._resolve(raw, schema, table)
        return self._all(raw, "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = %s"
                              " AND table_name = %s", (schema, table))[0][0]

    def preview(self, raw, query, limit):
        import pymysql.cursors

        stmt = check_read_only(query, self.dialect)
        timer = ("SET SESSION max_statement_time = %s" % (STATEMENT_MS / 1000) if raw.velquor_mariadb
                 else "SET SESSION max_execution_time = %d" % STATEMENT_MS)
        with raw.cursor() as cur:
            cur.execute(timer)
            cur.execute("SET SESSION sql_select_limit = %s", (limit,))
            cur.execute("START TRANSACTION READ ONLY")
        drained = True
        cur = raw.cursor(pymysql.cursors.SSCursor)
        try:
            # Unbuffered, so that only `limit` rows are read even when the query's own LIMIT is larger.
            cur.execute(stmt)
            desc = cur.description or ()
            rows = cur.fetchmany(limit) if limit else []  # fetchmany(0) would give a row
            if limit and len(rows) == limit:
                drained = cur.fetchone() is None
        finally:
            if not drained:
                # The rest of the result is still on the wire; drop the connection rather than read it.
                self.close(raw)
            else:
                cur.close()
                with raw.cursor() as c:
                    c.execute("ROLLBACK")
                    c.execute("SET SESSION sql_select_limit = DEFAULT")
                    c.execute(timer.rsplit("=", 1)[0] + "= DEFAULT")
        names = unique_names(d[0] for d in desc)
        from pymysql.constants import FIELD_TYPE

        type_names = {v: k.lower() for k, v in vars(FIELD_TYPE).items() if k.isupper()}
        return {"columns": [{"name": n, "type": type_names.get(d[1], "unknown")} for n, d in zip(names, desc)],
                "rows": rows_as_records(names, rows), "rowCount": len(rows)}

    def _has_checks(self, raw):
        return bool(self._all(raw, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema ="
                                   " 'information_schema' AND table_name = 'CHECK_CONSTRAINTS'")[0][0])

    def describe(self, raw, refs):
        current = self._all(raw, "SELECT DATABASE()")[0][0]
        wanted = [(s or current, t) for s, t in refs]
        if not wanted or any(s is None for s, _ in wanted):
            raise MethodError("gen.schema_incompatible", "no schema given and the connection has no database")
        pairs = " OR ".join(["(table_schema = %s AND table_name = %s)"] * len(wanted))
        args = [x for p in wanted for x in p]
        tables = {(s, t): v for s, t, v in self._all(
            raw, f"SELECT table_schema, table_name, table_type = 'VIEW' FROM information_schema.tables WHERE {pairs}", args)}
        for ref, w in zip(refs, wanted):
            if w not in tables:
                raise not_found(ref)
        cols, keys = {}, {}
        # MariaDB's JSON is longtext with a json_valid check of the column
        checks = " OR ".join(["(constraint_schema = %s AND table_name = %s)"] * len(wanted))
        json_cols = {(s, t, clause[12:-2].replace("``", "`")) for s, t, clause in self._all(
            raw, f"SELECT constraint_schema, table_name, check_clause FROM information_schema.check_constraints"
                 f" WHERE ({checks}) AND check_clause LIKE 'json\\_valid(`%%`)'", args)} if self._has_checks(raw) else set()
        for s, t, name, data_type, col_type, nullable, default, extra in self._all(raw, f"""
                SELECT table_schema, table_name, column_name, data_type, column_type, is_nullable, column_default, extra
                FROM information_schema.columns WHERE {pairs} ORDER BY table_schema, table_name, ordinal_position""", args):
            extra = (extra or "").lower()
            kind = "bool" if col_type.lower().startswith("tinyint(1)") else kind_of(data_type)
            if data_type.lower() == "longtext" and ("json" in col_type.lower() or (s, t, name) in json_cols):
                kind = "json"
            elif data_type.lower() == "year":
                kind = "int32"
            elif data_type.lower() == "bit" and col_type.lower() not in ("bit(1)", "bit"):
                kind = "int64"
            col = column_record(name, col_type, nullable == "YES", kind, default is not None or "auto_increment" in extra,
                                "generated" in extra and "default_generated" not in extra)
            if data_type.lower() == "bit":
                col["bits"] = True  # read as bytes
            elif data_type.lower() == "enum":
                col["values"] = [v.replace("''", "'") for v in _ENUM_VALUE.findall(col_type[5:-1])]
            cols.setdefault((s, t), []).append(col)
        for s, t, index, names in self._all(raw, f"""
                SELECT table_schema, table_name, index_name, GROUP_CONCAT(column_name ORDER BY seq_in_index SEPARATOR '\\0')
                FROM information_schema.statistics WHERE non_unique = 0 AND ({pairs})
                GROUP BY table_schema, table_name, index_name ORDER BY index_name <> 'PRIMARY', index_name""", args):
            entry = keys.setdefault((s, t), {"primary_key": [], "unique": []})
            names = names.split("\0")
            if index == "PRIMARY":
                entry["primary_key"] = names
            else:
                entry["unique"].append(names)
        allowed = self._privileges(raw)
        return [{"schema": w[0], "name": w[1], "view": bool(tables[w]), "columns": cols.get(w, []),
                 "writes": [] if tables[w] else [op for op in WRITES if allowed is None or op.upper() in allowed(*w)],
                 **keys.get(w, {"primary_key": [], "unique": []})}
                for w in wanted]

    def _privileges(self, raw):
        """privileges(schema, table) of the login from its global, database and table grants, or
        None when roles are granted to it (their grants are not read: every statement is offered)."""
        if self._all(raw, "SELECT COUNT(*) FROM information_schema.applicable_roles")[0][0]:
            return None
        me = ("(SELECT CONCAT(\"'\", SUBSTRING_INDEX(CURRENT_USER(), '@', 1), \"'@'\","
              " SUBSTRING_INDEX(CURRENT_USER(), '@', -1), \"'\"))")
        glob = {p for (p,) in self._all(raw, "SELECT privilege_type FROM information_schema.user_privileges"
                                             f" WHERE grantee = {me}")}
        dbs = [(_like(s), p) for s, p in self._all(raw, "SELECT table_schema, privilege_type FROM"
                                                       f" information_schema.schema_privileges WHERE grantee = {me}")]
        tabs = {}
        for s, t, p in self._all(raw, "SELECT table_schema, table_name, privilege_type FROM"
                                      f" information_schema.table_privileges WHERE grantee = {me}"):
            tabs.setdefault((s, t), set()).add(p)
        return lambda schema, table: glob | {p for pattern, p in dbs if pattern.fullmatch(schema)} | \
            tabs.get((schema, table), set())
