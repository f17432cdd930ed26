"""The database side of an MCP bundle: one connection, one transaction per tool call, the
database role set for the call and reset after, the audit row written in the change's own
transaction, and pre-change rows kept for rollback."""
import json
import os
import re

from .database import _ssl_context, mysql_time_limit, settings
from .sql import DIALECTS
from .resources import key_columns
from .sqlguard import Refused, read_only_statement
from .values import BadValue, decoder, encoder, plain

ROLE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]{0,62}$")
AUDIT_TABLE = "mcp_audit_log"
ROLLBACK_TABLE = "mcp_rollback_log"
SQL_ROWS = 1000
# Roles whose members can read or write the server's files or run programs from SQL, which
# no check of a statement's text can hold.
PG_SERVER_ROLES = ("pg_read_server_files", "pg_write_server_files", "pg_execute_server_program")
MYSQL_GLOBAL = re.compile(r"^GRANT (.+?) ON \*\.\* TO ", re.I)
MYSQL_DEFAULT_ROLE = re.compile(r"^SET DEFAULT ROLE [`'\"]?([^`'\"]+)", re.I)
MYSQL_SERVER_PRIVILEGES = ("ALL PRIVILEGES", "FILE", "SUPER")


class ToolError(Exception):
    """A failed call, answered to the client as a tool error with this text."""


def session_role(default):
    """The role of this process: MCP_SESSION_DB_ROLE, else the generated default; blank means
    none. Checked again here, since the environment is outside input."""
    role = os.environ.get("MCP_SESSION_DB_ROLE")
    role = (default if role is None else role).strip()
    if role and not ROLE.match(role):
        raise SystemExit("MCP_SESSION_DB_ROLE must be a letter or underscore followed by up to 62 letters,"
                         " digits or underscores")
    return role or None


class Args:
    """Bound parameters of one statement in the engine's placeholder style."""

    def __init__(self, engine):
        self.dialect = DIALECTS[engine]()
        self.values = []

    def __call__(self, v, col=None):
        """The placeholder of `v`; with `col`, bound as that column's type."""
        self.values.append(v)
        return self.dialect.param(len(self.values), col)


class Conn:
    """One asyncpg or aiomysql connection behind the few calls the tools need."""

    def __init__(self, engine):
        self.engine = engine
        self.pg = engine == "postgres"
        self.raw = None
        self.cur = None
        self.statement_ms = None

    async def open(self):
        s = settings()
        self.statement_ms = s["statement_ms"]
        user = os.environ.get("MCP_DB_USER") or s["user"]
        password = os.environ.get("MCP_DB_PASSWORD") or s["password"]
        if self.pg:
            import asyncpg

            self.raw = await asyncpg.connect(host=s["host"], port=s["port"] or 5432, database=s["database"],
                                             user=user, password=password, ssl=s["sslmode"], timeout=10,
                                             server_settings={"application_name": "velquor-mcp"})
            return
        from aiomysql.connection import Connection
        from pymysql.constants import CLIENT

        raw = Connection(host=s["host"], port=s["port"] or 3306, db=s["database"], user=user,
                         password=password or "", connect_timeout=10, charset="utf8mb4", autocommit=True,
                         local_infile=False, ssl=_ssl_context(s["sslmode"]))
        # The driver always asks for multi-statement support; one statement per call is the rule.
        raw.client_flag &= ~CLIENT.MULTI_STATEMENTS
        await raw._connect()
        self.raw = raw
        async with raw.cursor() as cur:
            await cur.execute("SELECT version()")
            await cur.execute(mysql_time_limit((await cur.fetchone())[0], self.statement_ms))

    def lost(self, exc):
        """Whether a failure left the connection unusable."""
        if isinstance(exc, OSError) or "Connection" in type(exc).__name__:
            return True
        return self.raw.is_closed() if self.pg else self.raw.closed

    async def close(self):
        if self.raw is not None:
            if self.pg:
                await self.raw.close()
            else:
                self.raw.close()
            self.raw = None

    async def execute(self, sql, args=()):
        """Rows affected."""
        if self.pg:
            status = await self.raw.execute(sql, *args)
            tail = status.rsplit(" ", 1)[-1]
            return int(tail) if tail.isdigit() else 0
        async with self.raw.cursor() as cur:
            return await cur.execute(sql, args)

    async def fetch(self, sql, args=()):
        if self.pg:
            return [tuple(r) for r in await self.raw.fetch(sql, *args)]
        async with self.raw.cursor() as cur:
            await cur.execute(sql, args)
            return list(await cur.fetchall())

    async def insert_id(self, sql, args):
        """The generated id of a log row."""
        if self.pg:
            return await self.raw.fetchval(sql + " RETURNING id", *args)
        async with self.raw.cursor() as cur:
            await cur.execute(sql, args)
            return cur.lastrowid


class Codecs:
    """Per column of one resource: the decoder of written values and the encoders of served
    rows (masked) and of kept rows (raw, for rollback)."""

    def __init__(self, r, mask, engine):
        shown = [c for c in r["columns"] if c["exposed"]]
        self.names = [c["name"] for c in shown]
        self.served = [encoder(c, mask) for c in shown]
        self.raw = [encoder(dict(c, masked=False), mask) for c in shown]
        self.decoders = {c["name"]: decoder(c, engine=engine) for c in r["columns"]}
        self.masked = {c["name"] for c in shown if c["masked"]}
        self.mask = mask

    def writes(self, values):
        """The values a call may write: a masked column's mask text, as read, leaves it as it is."""
        for n, v in values.items():
            if n in self.masked and v != self.mask:
                raise ToolError(f"{n} is masked and read-only: leave it out or send it as read ({self.mask})")
        return {n: v for n, v in values.items() if n not in self.masked}

    def row(self, record, raw=False):
        fns = self.raw if raw else self.served
        return {n: v if fn is None else fn(v) for n, fn, v in zip(self.names, fns, record)}

    def decode(self, name, value):
        if value is None:
            return None
        try:
            return self.decoders[name](value)
        except BadValue as exc:
            raise ToolError(f"{name} must be {exc}") from None


class Database:
    def __init__(self, engine, resources, mask, role, audit, rollback, session_label):
        self.engine = engine
        self.pg = engine == "postgres"
        self.role = role
        self.audit = audit
        self.rollback = rollback
        self.session_label = session_label
        dialect = DIALECTS[engine]()
        self.q, self.wrap, self.select_item = dialect.quote, dialect.wrap_query, dialect.select_item
        resources = [_checked(r, engine) for r in resources]
        self.by_name = {r["table"]: {c["name"]: c for c in r["columns"]} for r in resources}
        self.tables = {r["table"]: r for r in resources}
        self.conn = Conn(engine)
        self._role_dropped = False
        self._codecs = {r["table"]: Codecs(r, mask, engine) for r in resources}
        self.sql_refusal = None  # why custom_sql is off for this login, once known

    async def open(self):
        await self.conn.open()
        try:
            self.sql_refusal = await (self._pg_rights() if self.pg else self._mysql_rights())
        except Exception as exc:
            self.sql_refusal = f"the login's rights could not be read ({message(exc)})"
        if self.audit or self.rollback:
            await self._create_logs()
        if self._session_settings():
            try:
                await self.conn.execute(self._session_settings())
            except BaseException:
                await self.conn.close()  # tried again by the next call
                raise

    def _session_settings(self, local=False):
        """The statement time limit and the role, for the session or (`local`) the transaction:
        set once per connection, so that a one-statement read is one round trip, and again in
        every transaction's first message, whatever an earlier statement changed."""
        scope = "LOCAL " if local else ""
        if self.pg:
            role = f"; SET {scope}ROLE {self.q(self.role)}" if self.role else ""
            return f"SET {scope}statement_timeout = {self.conn.statement_ms}{role}"
        return f"SET ROLE {self.q(self.role)}" if self.role else ""

    async def _pg_rights(self):
        """Why this login or the session role could step outside one read-only statement, or None."""
        rows = await self.conn.fetch(
            "SELECT u, EXISTS (SELECT 1 FROM pg_roles s WHERE s.rolsuper AND pg_has_role(u, s.oid, 'MEMBER')),"
            " ARRAY(SELECT g FROM unnest($2::text[]) g WHERE pg_has_role(u, g, 'MEMBER'))"
            " FROM unnest(ARRAY[session_user::text, $1::text]) u"
            " WHERE u IS NOT NULL AND EXISTS (SELECT 1 FROM pg_roles WHERE rolname = u)",
            (self.role, list(PG_SERVER_ROLES)))
        for user, superuser, server_roles in rows:
            if superuser:
                return f"the database role {user} has superuser rights"
            if server_roles:
                return f"the database role {user} is a member of {server_roles[0]}"
        return None

    async def _mysql_rights(self):
        seen, todo = set(), ["CURRENT_USER"] + ([self.q(self.role)] if self.role else [])
        while todo:
            who = todo.pop()
            if who in seen:
                continue
            seen.add(who)
            for (line,) in await self.conn.fetch(f"SHOW GRANTS FOR {who}"):
                m = MYSQL_GLOBAL.match(line)
                if m:
                    granted = {p.strip().upper() for p in m.group(1).split(",")}
                    hit = next((p for p in MYSQL_SERVER_PRIVILEGES if p in granted), None)
                    if hit:
                        name = "the login" if who == "CURRENT_USER" else f"the role {self.role}"
                        return f"{name} holds the global {hit} privilege"
                m = MYSQL_DEFAULT_ROLE.match(line)
                if m:
                    todo.append(self.q(m.group(1)))
        return None

    async def _create_logs(self):
        serial = "bigserial PRIMARY KEY" if self.pg else "bigint AUTO_INCREMENT PRIMARY KEY"
        at = "timestamptz NOT NULL DEFAULT now()" if self.pg else "datetime(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6)"
        if self.audit:
            await self.conn.execute(
                f"CREATE TABLE IF NOT EXISTS {self.q(AUDIT_TABLE)} (id {serial}, at {at}, tool text, table_name text,"
                " action text, row_key text, db_role text, session_role text, arguments text, change_id bigint)")
        if self.rollback:
            await self.conn.execute(
                f"CREATE TABLE IF NOT EXISTS {self.q(ROLLBACK_TABLE)} (id {serial}, at {at}, table_name text,"
                " action text, row_key text, before_row text, rolled_back boolean NOT NULL DEFAULT false)")

    # one call

    async def run(self, fn, read_only=False, single=False, cursor=False):
        """fn() inside one transaction under the session role; `single`: fn runs one statement
        that reads, which needs no transaction of its own; `cursor`: fn reads by a cursor. A
        failure of the database is the call's failure: the role is never dropped to retry with
        the bundle's own rights."""
        try:
            if self.conn.raw is None:
                await self.open()
            return await fn() if single else await self._transaction(fn, read_only, cursor)
        except ToolError:
            raise
        except Exception as exc:
            if self.conn.raw is None or self.conn.lost(exc):
                await self.conn.close()  # made again by the next call
                raise ToolError(f"the database cannot be reached: {message(exc)}") from None
            raise ToolError(message(exc)) from None

    async def _transaction(self, fn, read_only, cursor):
        c = self.conn
        if self.pg:
            # asyncpg's cursors need its transaction object; otherwise one message opens the
            # transaction and sets its limits and role
            tx = c.raw.transaction(readonly=read_only) if cursor else None
            if tx is not None:
                await tx.start()
                await c.execute(self._session_settings(local=True))
            else:
                await c.execute(f"BEGIN{' READ ONLY' if read_only else ''}; {self._session_settings(local=True)}")
            try:
                result = await fn()
            except BaseException:
                await (tx.rollback() if tx is not None else self._rollback())
                raise
            # what the statements set for the session (set_config(..., false)) is set back
            if tx is not None:
                await tx.commit()
                await c.execute(self._session_settings())
            else:
                await c.execute(f"COMMIT; {self._session_settings()}")
            return result
        try:
            await c.execute("START TRANSACTION READ ONLY" if read_only else "START TRANSACTION")
            try:
                result = await fn()
            except BaseException:
                await c.raw.rollback()
                raise
            await c.raw.commit()
            return result
        finally:
            if self.role and c.raw is not None and self._role_dropped:
                await self._as_role()

    async def _rollback(self):
        try:
            await self.conn.execute("ROLLBACK")
        except Exception:
            await self.conn.close()  # a connection that cannot roll back is made again

    async def _as_bundle(self):
        """Back to the connection user inside the transaction, so that log rows are written
        by the bundle, not by the session role."""
        if self.role:
            self._role_dropped = True
            await self.conn.execute("SET LOCAL ROLE NONE" if self.pg else "SET ROLE NONE")

    async def _as_role(self):
        if self.role:
            role = self.q(self.role)
            await self.conn.execute(f"SET LOCAL ROLE {role}" if self.pg else f"SET ROLE {role}")
            self._role_dropped = False

    # statements

    def qname(self, r):
        return ".".join(self.q(p) for p in (r.get("schema"), r["table"]) if p)

    def _shown(self, r):
        return [c for c in r["columns"] if c["exposed"]]

    def _select(self, r):
        return ", ".join(self.select_item(c) for c in self._shown(r))

    def _match(self, r, k, a):
        """The condition that picks the row of key values `k` (one per key column)."""
        cols = self.by_name[r["table"]]
        return " AND ".join(f"{self.q(n)} = {a(v, cols[n])}" for n, v in zip(key_columns(r), k))

    def _key(self, r, key):
        """The key values of a tool's key argument: the value of a one-column key, else an
        object of a value per key column."""
        codecs, names = self._codecs[r["table"]], key_columns(r)
        if len(names) == 1:
            return [codecs.decode(names[0], key)]
        return [codecs.decode(n, key[n]) for n in names]

    def _logged_key(self, r, k):
        """Key values as JSON: the value of a one-column key, else an object."""
        names = key_columns(r)
        return plain(k[0]) if len(names) == 1 else {n: plain(v) for n, v in zip(names, k)}

    def _assign(self, r, values, a):
        """[(quoted column, placeholder)] of the values to write."""
        codecs = self._codecs[r["table"]]
        cols = self.by_name[r["table"]]
        return [(self.q(n), a(codecs.decode(n, v), cols.get(n))) for n, v in values.items()]

    async def _before(self, r, k, key):
        """The row about to change, locked and raw; a missing row fails the call."""
        before = await self._one(r, k, raw=True, lock=True)
        if before is None:
            raise self._missing(r, key)
        return before

    def _missing(self, r, key):
        return ToolError(f"no row of {r['table']} has {', '.join(key_columns(r))} = {json.dumps(key)}")

    async def list(self, r, limit, offset):
        a = Args(self.engine)
        order = (" ORDER BY " + ", ".join(self.q(n) for n in key_columns(r))) if key_columns(r) else ""
        source = f"({self.wrap(r['sql'])}) velquor_m" if "sql" in r else self.qname(r)
        sql = f"SELECT {self._select(r)} FROM {source}{order} LIMIT {a(limit)} OFFSET {a(offset)}"

        async def go():
            codecs = self._codecs[r["table"]]
            return [codecs.row(rec) for rec in await self.conn.fetch(sql, a.values)]

        if "sql" in r:
            return await self.run(go, read_only=True)
        return await self.run(go, single=True)

    async def _one(self, r, key, raw=False, lock=False):
        a = Args(self.engine)
        sql = f"SELECT {self._select(r)} FROM {self.qname(r)} WHERE {self._match(r, key, a)}"
        rows = await self.conn.fetch(sql + (" FOR UPDATE" if lock else ""), a.values)
        if not rows:
            return None
        return self._codecs[r["table"]].row(rows[0], raw)

    async def get(self, r, key):
        k = self._key(r, key)

        async def go():
            row = await self._one(r, k)
            if row is None:
                raise self._missing(r, key)
            return row

        return await self.run(go, single=True)

    async def _log(self, tool, r, action, key, arguments, before):
        change_id = None
        await self._as_bundle()
        if self.rollback:
            a = Args(self.engine)
            change_id = await self.conn.insert_id(
                f"INSERT INTO {self.q(ROLLBACK_TABLE)} (table_name, action, row_key, before_row)"
                f" VALUES ({a(r['table'])}, {a(action)}, {a(json.dumps(key))},"
                f" {a(None if before is None else json.dumps(before))})", a.values)
        if self.audit:
            await self._audit(tool, r["table"], action, key, arguments, change_id)
        await self._as_role()
        return change_id

    async def _audit(self, tool, table, action, key, arguments, change_id):
        a = Args(self.engine)
        await self.conn.execute(
            f"INSERT INTO {self.q(AUDIT_TABLE)} (tool, table_name, action, row_key, db_role, session_role, arguments,"
            f" change_id) VALUES ({a(tool)}, {a(table)}, {a(action)}, {a(json.dumps(key))}, {a(self.role)},"
            f" {a(self.session_label)}, {a(json.dumps(arguments, default=str))}, {a(change_id)})", a.values)

    async def create(self, tool, r, values):
        keys = key_columns(r)
        values = self._codecs[r["table"]].writes(values)

        async def go():
            a = Args(self.engine)
            pairs = self._assign(r, values, a)
            cols = ", ".join(p[0] for p in pairs)
            sql = f"INSERT INTO {self.qname(r)} ({cols}) VALUES ({', '.join(p[1] for p in pairs)})"
            if self.pg and not pairs:
                sql = f"INSERT INTO {self.qname(r)} DEFAULT VALUES"
            missing = [n for n in keys if n not in values]
            if not keys or (len(missing) > 1 and not self.pg):
                await self.conn.execute(sql, a.values)
                key = None
            elif self.pg:
                key = list(await self.conn.raw.fetchrow(sql + " RETURNING " + ", ".join(self.q(n) for n in keys),
                                                        *a.values))
            else:
                codecs = self._codecs[r["table"]]
                new_id = await self.conn.insert_id(sql, a.values) if missing else await self.conn.execute(sql, a.values)
                key = [codecs.decode(n, values[n]) if n in values else new_id for n in keys]
            row = await self._one(r, key) if key else None
            change_id = await self._log(tool, r, "insert", self._logged_key(r, key) if key else None, {"values": values},
                                        None)
            return {"row": row, "change_id": change_id}

        return await self.run(go)

    async def update(self, tool, r, key, values):
        if not values:
            raise ToolError("values must name at least one column")
        values = self._codecs[r["table"]].writes(values)
        if not values:
            return {"row": await self.get(r, key), "change_id": None}
        k = self._key(r, key)

        async def go():
            before = await self._before(r, k, key)
            a = Args(self.engine)
            sets = ", ".join(f"{c} = {p}" for c, p in self._assign(r, values, a))
            await self.conn.execute(f"UPDATE {self.qname(r)} SET {sets} WHERE {self._match(r, k, a)}", a.values)
            codecs = self._codecs[r["table"]]
            new_key = [codecs.decode(n, values[n]) if n in values else v for n, v in zip(key_columns(r), k)]
            row = await self._one(r, new_key)
            change_id = await self._log(tool, r, "update", self._logged_key(r, new_key), {"id": key, "values": values},
                                        before)
            return {"row": row, "change_id": change_id}

        return await self.run(go)

    async def delete(self, tool, r, key):
        k = self._key(r, key)

        async def go():
            before = await self._before(r, k, key)
            a = Args(self.engine)
            await self.conn.execute(f"DELETE FROM {self.qname(r)} WHERE {self._match(r, k, a)}", a.values)
            change_id = await self._log(tool, r, "delete", key, {"id": key}, before)
            return {"deleted": True, "change_id": change_id}

        return await self.run(go)

    async def undo(self, tool, change_id, allowed):
        """Puts back the row that change `change_id` touched; `allowed(table)` says whether its
        table may still be changed."""
        async def go():
            await self._as_bundle()
            a = Args(self.engine)
            rows = await self.conn.fetch(
                f"SELECT table_name, action, row_key, before_row, rolled_back FROM {self.q(ROLLBACK_TABLE)}"
                f" WHERE id = {a(change_id)} FOR UPDATE", a.values)
            await self._as_role()
            if not rows:
                raise ToolError(f"no change {change_id}")
            table, action, key, before, done = rows[0]
            if done:
                raise ToolError(f"change {change_id} was rolled back already")
            r = self.tables.get(table)
            if r is None or not allowed(table):
                raise ToolError(f"table {table} may not be changed by this bundle")
            key = json.loads(key)
            before = json.loads(before) if before is not None else {}
            shown = {c["name"] for c in self._shown(r)}
            kept = {n: v for n, v in before.items() if n in shown}
            a = Args(self.engine)
            if action == "insert":
                where = self._match(r, self._key(r, key), a)
                await self.conn.execute(f"DELETE FROM {self.qname(r)} WHERE {where}", a.values)
            elif action == "update":
                sets = ", ".join(f"{c} = {p}" for c, p in self._assign(r, kept, a))
                await self.conn.execute(f"UPDATE {self.qname(r)} SET {sets} WHERE {self._match(r, self._key(r, key), a)}",
                                        a.values)
            else:
                pairs = self._assign(r, kept, a)
                await self.conn.execute(f"INSERT INTO {self.qname(r)} ({', '.join(p[0] for p in pairs)})"
                                        f" VALUES ({', '.join(p[1] for p in pairs)})", a.values)
            await self._as_bundle()
            a = Args(self.engine)
            await self.conn.execute(f"UPDATE {self.q(ROLLBACK_TABLE)} SET rolled_back = true WHERE id = {a(change_id)}",
                                    a.values)
            if self.audit:
                await self._audit(tool, table, "rollback", key, {"change_id": change_id}, change_id)
            await self._as_role()
            return {"rolled_back": change_id, "table": table, "action": action}

        return await self.run(go)

    async def query(self, sql):
        """One read-only statement, at most SQL_ROWS rows, under the statement timeout. The text
        is checked first; PostgreSQL then prepares it (a single statement) and MySQL runs it on a
        connection without multi-statement support."""
        try:
            sql = read_only_statement(sql, "postgres" if self.pg else "mysql", "statement")
        except Refused as exc:
            raise ToolError(f"custom_sql runs one read-only query: {exc}") from None

        async def go():
            if self.sql_refusal:
                raise ToolError(f"custom_sql is turned off: {self.sql_refusal}")
            if self.pg:
                stmt = await self.conn.raw.prepare(sql)
                names = [a.name for a in stmt.get_attributes()]
                rows = []
                async for rec in stmt.cursor():
                    rows.append(tuple(rec))
                    if len(rows) >= SQL_ROWS:
                        break
            else:
                async with self.conn.raw.cursor() as cur:
                    await cur.execute(sql)
                    if cur.description is None:
                        raise ToolError("the statement returned no rows")
                    names = [d[0] for d in cur.description]
                    rows = await cur.fetchmany(SQL_ROWS)
            return {"columns": names, "rows": [[plain(v) for v in rec] for rec in rows]}

        return await self.run(go, read_only=True, cursor=True)


def _checked(r, engine):
    """A custom query's resource with its statement checked again: the config may have been edited."""
    if "sql" not in r:
        return r
    try:
        return dict(r, sql=read_only_statement(r["sql"], engine))
    except Refused as exc:
        raise SystemExit(f"velquor: the custom query is refused: {exc}") from None


def message(exc):
    """The database's own message of a failure, one line."""
    text = getattr(exc, "message", None) if type(exc).__module__.startswith("asyncpg") else None
    if text is None:
        args = getattr(exc, "args", ())
        text = str(args[1]) if len(args) > 1 else str(exc)
    text = text.strip()
    return text.splitlines()[0] if text else type(exc).__name__
