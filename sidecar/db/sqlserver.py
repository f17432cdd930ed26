"""SQL Server through pymssql on FreeTDS. Encryption is set per connection in a FreeTDS
configuration file of our own, written only after host and port were validated."""
import os
import tempfile
import threading

from sidecar.db.base import Adapter, ConnInfo, rows_as_records, scrub, table_records, tls_method, unique_names
from sidecar.db.sqlcheck import check_read_only
from sidecar.errors import MethodError

_env_lock = threading.Lock()  # FREETDSCONF is process-wide
SYSTEM = ("sys", "INFORMATION_SCHEMA", "guest")


def make(kind):
    return SqlServer(kind)


def _quote(name):
    return "[" + name.replace("]", "]]") + "]"


class SqlServer(Adapter):
    dialect = "tsql"

    def _open(self, cfg, encryption):
        import pymssql

        port = cfg.port(1433)  # validated number; the host was checked by parse_config
        with tempfile.TemporaryDirectory(prefix="velquor-tds-") as d:
            conf = os.path.join(d, "freetds.conf")
            with open(conf, "w") as f:
                f.write(f"[velquor]\n\thost = {cfg.host}\n\tport = {port}\n\ttds version = 7.4\n"
                        f"\tencryption = {encryption}\n")
            with _env_lock:
                old = os.environ.get("FREETDSCONF")
                os.environ["FREETDSCONF"] = conf
                try:
                    return pymssql.connect(server="velquor", user=cfg.username, password=cfg.password,
                                           database=cfg.database or "", login_timeout=5, timeout=30,
                                           appname="velquor-apidravin")
                finally:
                    if old is None:
                        os.environ.pop("FREETDSCONF", None)
                    else:
                        os.environ["FREETDSCONF"] = old

    def connect(self, cfg):
        import pymssql

        mode = cfg.sslmode
        try:
            raw = self._open(cfg, "off" if mode == "disable" else ("require" if mode else "request"))
        except pymssql.Error as exc:
            text = str(exc)
            if "18456" in text or "Login failed" in text:
                raise MethodError("db.auth_failed", f"authentication failed for user {cfg.username!r}") from None
            raise MethodError("db.unreachable", scrub(text, cfg)) from None
        with raw.cursor() as cur:
            cur.execute("SELECT @@VERSION, encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID")
            version, enc = cur.fetchone()
        encrypted = str(enc).upper() == "TRUE"  # the live connection, not the request
        fallback = None if encrypted or mode == "disable" else "the server did not accept encryption"
        if fallback and mode == "require":
            raw.close()
            raise MethodError("db.ssl_failed", "the server does not support TLS")
        return raw, ConnInfo(version.splitlines()[0], tls_method("pymssql/FreeTDS", encrypted, False),
                             "require" if encrypted else "disable", fallback)

    def _all(self, raw, sql, args=None):
        with raw.cursor() as cur:
            cur.execute(sql, args)
            return cur.fetchall()

    def schemas(self, raw):
        return [r[0] for r in self._all(raw, "SELECT name FROM sys.schemas ORDER BY name")]

    def tables(self, raw, schemas):
        schemas = schemas if schemas is not None else [s for s in self.schemas(raw) if s not in SYSTEM]
        out = []
        for s in schemas:
            out += table_records(self._all(raw, """
                SELECT t.TABLE_SCHEMA, t.TABLE_NAME, NULL, c.COLUMN_NAME, c.DATA_TYPE
                FROM INFORMATION_SCHEMA.TABLES t LEFT JOIN INFORMATION_SCHEMA.COLUMNS c
                  ON c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME
                WHERE t.TABLE_SCHEMA = %s ORDER BY t.TABLE_NAME, c.ORDINAL_POSITION""", (s,)))
        return out

    def columns(self, raw, schema, table):
        rows = self._all(raw, """
            SELECT c.COLUMN_NAME, c.DATA_TYPE, c.IS_NULLABLE,
                   CASE WHEN k.COLUMN_NAME IS NULL THEN 0 ELSE 1 END
            FROM INFORMATION_SCHEMA.COLUMNS c
            LEFT JOIN (SELECT ku.TABLE_SCHEMA, ku.TABLE_NAME, ku.COLUMN_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc
                       JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE ku ON ku.CONSTRAINT_NAME = tc.CONSTRAINT_NAME
                       WHERE tc.CONSTRAINT_TYPE = 'PRIMARY KEY') k
              ON k.TABLE_SCHEMA = c.TABLE_SCHEMA AND k.TABLE_NAME = c.TABLE_NAME AND k.COLUMN_NAME = c.COLUMN_NAME
            WHERE c.TABLE_SCHEMA = COALESCE(%s, SCHEMA_NAME()) AND c.TABLE_NAME = %s ORDER BY c.ORDINAL_POSITION""",
                         (schema, table))
        if not rows:
            raise MethodError("db.query_failed", f"table {table!r} not found")
        return [{"name": n, "type": t, "nullable": nl == "YES", "primaryKey": bool(pk)} for n, t, nl, pk in rows]

    def row_count(self, raw, schema, table):
        self.columns(raw, schema, table)  # checks the name against the catalogue
        owner = schema or self._all(raw, "SELECT SCHEMA_NAME()")[0][0]
        return self._all(raw, f"SELECT COUNT_BIG(*) FROM {_quote(owner)}.{_quote(table)}")[0][0]

    def preview(self, raw, query, limit):
        stmt = check_read_only(query, self.dialect)
        with raw.cursor() as cur:
            try:
                cur.execute("BEGIN TRANSACTION")
                cur.execute(f"SET ROWCOUNT {max(int(limit), 1)}")  # 0 would mean no limit
                cur.execute(stmt)
                desc = cur.description or ()
                rows = cur.fetchmany(limit) if limit else []
            finally:
                cur.execute("SET ROWCOUNT 0")
                raw.rollback()
        names = unique_names(d[0] for d in desc)
        return {"columns": [{"name": n, "type": "unknown"} for n in names],
                "rows": rows_as_records(names, rows), "rowCount": len(rows)}
