"""Oracle through python-oracledb in thin mode: the database field is the service name."""
from sidecar.db.base import STATEMENT_MS, Adapter, ConnInfo, rows_as_records, scrub, table_records, tls_method, unique_names
from sidecar.db.sqlcheck import check_read_only
from sidecar.errors import MethodError

SYSTEM = ("SYS", "SYSTEM", "XDB", "OUTLN", "DBSNMP", "APPQOSSYS", "AUDSYS", "GSMADMIN_INTERNAL", "OJVMSYS", "WMSYS")


def make(kind):
    return Oracle(kind)


class Oracle(Adapter):
    dialect = "oracle"

    def _open(self, cfg, tls):
        import oracledb

        params = oracledb.ConnectParams(host=cfg.host, port=cfg.port(1521), service_name=cfg.database or None,
                                        protocol="tcps" if tls else "tcp", tcp_connect_timeout=5,
                                        ssl_server_dn_match=False)
        return oracledb.connect(user=cfg.username, password=cfg.password, params=params)

    def connect(self, cfg):
        import oracledb

        mode = cfg.sslmode
        fallback = None
        try:
            if mode == "disable":
                raw = self._open(cfg, False)
            else:
                try:
                    raw = self._open(cfg, True)
                except oracledb.Error as exc:
                    if mode not in (None, "prefer") or "SSL" not in str(exc).upper() and "TLS" not in str(exc).upper():
                        raise
                    fallback = "the server does not support TLS; connected without encryption"
                    raw = self._open(cfg, False)
        except oracledb.Error as exc:
            text = str(exc)
            if "ORA-01017" in text:
                raise MethodError("db.auth_failed", f"authentication failed for user {cfg.username!r}") from None
            code = "db.ssl_failed" if ("SSL" in text or "TLS" in text) and not fallback else "db.unreachable"
            raise MethodError(code, scrub(text, cfg)) from None
        raw.call_timeout = STATEMENT_MS
        encrypted = fallback is None and mode != "disable"
        return raw, ConnInfo(f"Oracle {raw.version}", tls_method("oracledb thin", encrypted, False),
                             "require" if encrypted else "disable", fallback)

    def _all(self, raw, sql, args=None):
        with raw.cursor() as cur:
            cur.execute(sql, args or {})
            return cur.fetchall()

    def schemas(self, raw):
        return [r[0] for r in self._all(raw, "SELECT username FROM all_users ORDER BY username")]

    def tables(self, raw, schemas):
        schemas = schemas if schemas is not None else [s for s in self.schemas(raw) if s not in SYSTEM]
        out = []
        for s in schemas:
            rows = self._all(raw, """
                SELECT t.owner, t.table_name, t.num_rows, c.column_name, c.data_type
                FROM all_tables t LEFT JOIN all_tab_columns c ON c.owner = t.owner AND c.table_name = t.table_name
                WHERE t.owner = :o ORDER BY t.table_name, c.column_id""", {"o": s})
            out += table_records(rows)
        return out

    def columns(self, raw, schema, table):
        rows = self._all(raw, """
            SELECT c.column_name, c.data_type, c.nullable,
                   (SELECT COUNT(*) FROM all_constraints k JOIN all_cons_columns kc
                      ON kc.owner = k.owner AND kc.constraint_name = k.constraint_name
                    WHERE k.constraint_type = 'P' AND k.owner = c.owner AND k.table_name = c.table_name
                      AND kc.column_name = c.column_name)
            FROM all_tab_columns c WHERE c.owner = NVL(:o, USER) AND c.table_name = :t ORDER BY c.column_id""",
                         {"o": schema, "t": table})
        if not rows:
            raise MethodError("db.query_failed", f"table {table!r} not found")
        return [{"name": n, "type": t, "nullable": nl == "Y", "primaryKey": pk > 0} for n, t, nl, pk in rows]

    def row_count(self, raw, schema, table):
        self.columns(raw, schema, table)  # checks the name against the catalogue
        owner = schema or self._all(raw, "SELECT USER FROM dual")[0][0]
        q = '"' + owner.replace('"', '""') + '"."' + table.replace('"', '""') + '"'
        return self._all(raw, f"SELECT COUNT(*) FROM {q}")[0][0]

    def preview(self, raw, query, limit):
        stmt = check_read_only(query, self.dialect)
        try:
            raw.cursor().execute("SET TRANSACTION READ ONLY")
            with raw.cursor() as cur:
                cur.arraysize = max(limit, 1)
                cur.execute(stmt)
                rows = cur.fetchmany(limit) if limit else []
                desc = cur.description or ()
        finally:
            raw.rollback()
        names = unique_names(d[0] for d in desc)
        return {"columns": [{"name": n, "type": getattr(d[1], "name", str(d[1]))} for n, d in zip(names, desc)],
                "rows": rows_as_records(names, rows), "rowCount": len(rows)}
