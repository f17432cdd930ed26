"""Database access of a running bundle: one pool per process, credentials from the environment.

Environment: DB_HOST, DB_PORT, DB_NAME, DB_USER, DB_PASSWORD; DB_SSLMODE (disable, prefer,
require, verify-ca, verify-full; default prefer); DB_POOL_SIZE (connections of this process;
by default the server's connection limit shared among the workers, at most 16);
DB_STATEMENT_TIMEOUT_MS (a statement's longest run, default 30000); DB_POOL_TIMEOUT_MS (the
longest wait for a free connection, default 10000)."""
import asyncio
import collections
import concurrent.futures
import os
import re
import ssl as _ssl
import threading

from .memo import Memo

POOL_MAX = 16
STATEMENT_MS, POOL_WAIT_MS = 30000, 10000
SSL_MODES = ("disable", "prefer", "require", "verify-ca", "verify-full")


class DbError(Exception):
    """A refused statement: an HTTP status, a code and a message safe to show."""

    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


class Unavailable(Exception):
    pass


def settings():
    env = os.environ
    mode = env.get("DB_SSLMODE") or "prefer"
    if mode not in SSL_MODES:
        raise Unavailable("DB_SSLMODE must be one of " + ", ".join(SSL_MODES))
    port = env.get("DB_PORT") or ""
    if port and not port.isdigit():
        raise Unavailable("DB_PORT must be a number")
    pool = _positive(env, "DB_POOL_SIZE", None)
    return {"host": env.get("DB_HOST") or "127.0.0.1", "port": int(port) if port else None,
            "database": env.get("DB_NAME") or None, "user": env.get("DB_USER") or None,
            "password": env.get("DB_PASSWORD") or None, "sslmode": mode, "pool": pool,
            "statement_ms": _positive(env, "DB_STATEMENT_TIMEOUT_MS", STATEMENT_MS),
            "pool_wait_ms": _positive(env, "DB_POOL_TIMEOUT_MS", POOL_WAIT_MS)}


def _positive(env, name, default):
    raw = env.get(name) or ""
    if not raw:
        return default
    if not (raw.isdigit() and int(raw) > 0):
        raise Unavailable(f"{name} must be a positive number")
    return int(raw)


def pool_size(s, server_limit, workers):
    if s["pool"]:
        return s["pool"]
    return max(1, min(POOL_MAX, (server_limit - 5) // max(workers, 1)))


def _ssl_context(mode):
    if mode == "disable":
        return None
    ctx = _ssl.create_default_context()
    if mode in ("prefer", "require"):
        ctx.check_hostname = False
        ctx.verify_mode = _ssl.CERT_NONE
    elif mode == "verify-ca":
        ctx.check_hostname = False
    return ctx


_REFUSALS = {"conflict": (409, "conflict", "the row conflicts with an existing row or reference"),
             "invalid": (400, "invalid_value", "the database refused the values"),
             "denied": (403, "db_denied", "the database user may not do this")}
# The values a reason quotes (PostgreSQL: …: "value" at the end; MariaDB: value 'x', entry 'x').
_PG_VALUE = re.compile(r':\s*"(?:[^"]|"")*"\s*$')
_MY_VALUE = re.compile(r"(?<=value|entry):? '(?:[^'\\]|\\.|'')*'")


def _refused(kind, reason=None):
    """The answer to a refused statement, with the database's own reason (constraint, type or
    column), never a value, SQL text or setting."""
    status, code, text = _REFUSALS[kind]
    reason = " ".join((reason or "").split())[:300]
    return DbError(status, code, f"{text}: {reason}" if reason else text)


def _pg_reason(exc):
    return _PG_VALUE.sub("", getattr(exc, "message", None) or "")


def _my_reason(exc):
    return _MY_VALUE.sub("", exc.args[1]) if len(exc.args) > 1 and isinstance(exc.args[1], str) else ""


TIMED_OUT = DbError(504, "db_timeout", "the database did not answer in time")
BUSY = DbError(503, "db_busy", "no database connection came free in time")


class Lanes:
    """At most half of a pool's connections busy with one table at a time, so that a table
    another session holds locked cannot take every connection while the others wait."""

    def __init__(self, dialect, size, wait_s):
        self.wait_s = wait_s
        self.cap = max(1, size // 2)
        self._keys = Memo(lambda sql: _table_of(sql, dialect), 4096)  # statement text -> table text
        self._sems = {}

    async def enter(self, sql):
        key = self._keys[sql]
        sem = self._sems.get(key)
        if sem is None:
            sem = self._sems[key] = asyncio.Semaphore(self.cap)
        if sem.locked():
            try:
                await asyncio.wait_for(sem.acquire(), self.wait_s)
            except asyncio.TimeoutError:
                raise BUSY from None
        else:
            await sem.acquire()
        return sem


def _table_of(sql, dialect):
    """The relation a statement of ours reads or writes first (FROM, INTO or UPDATE)."""
    from .sqlguard import Refused, _tokens

    try:
        toks = _tokens(sql, dialect)
    except Refused:
        return ""
    for i, t in enumerate(toks):
        if t[0] == "word" and t[1].upper() in ("FROM", "INTO", "UPDATE"):
            name = []
            for u in toks[i + 1:]:
                if u[0] in ("word", "quoted") or u[1] == ".":
                    name.append(u[1])
                else:
                    break
            return "".join(name) or "(query)"
    return ""


class Pool:
    """Up to `size` connections handed to one statement at a time, made on demand.

    asyncpg's own pool resets each released connection with a query of its own, a second
    round trip per request; our statements leave no session state behind (no SET, LISTEN,
    cursors or advisory locks), so connections go straight back."""

    def __init__(self, connect, size, wait_s=None):
        self._connect, self._size, self._wait_s = connect, size, wait_s
        self._idle = collections.deque()
        self._waiters = collections.deque()
        self._made = 0

    def _usable(self, conn):
        return not conn.is_closed()

    async def _close(self, conn):
        await conn.close()

    async def acquire(self):
        while self._idle:
            conn = self._idle.pop()
            if self._usable(conn):
                return conn
            self._made -= 1  # closed by the server while idle
            await self._close(conn)
        if self._made < self._size:
            self._made += 1
            try:
                return await self._connect()
            except BaseException:
                self._made -= 1
                raise
        fut = asyncio.get_running_loop().create_future()
        self._waiters.append(fut)
        try:
            return await asyncio.wait_for(fut, self._wait_s)
        except asyncio.TimeoutError:
            raise BUSY from None
        except asyncio.CancelledError:
            if fut.done() and not fut.cancelled():
                self.release(fut.result())
            raise

    def adopt(self, conn):
        """Takes in a connection made before the pool (the one that asked the server's limit):
        a start makes one connection, not two."""
        self._made += 1
        self.release(conn)

    def release(self, conn):
        if not self._usable(conn):
            self._made -= 1
            return
        while self._waiters:
            fut = self._waiters.popleft()
            if not fut.done():
                fut.set_result(conn)
                return
        self._idle.append(conn)

    async def close(self):
        while self._idle:
            await self._close(self._idle.pop())


def _parse_descriptors_once():
    """aiomysql parses every result's column descriptor packets anew, about a third of a
    by-id lookup's CPU; the packets of a statement are the same bytes each time, so each
    distinct packet is parsed once. Parsed descriptors are only read afterwards."""
    import aiomysql.connection as mod

    parse = getattr(mod, "FieldDescriptorPacket", None)
    if parse is None or getattr(parse, "parses_once", False):
        return
    seen = Memo(lambda key: parse(*key), 4096)

    def descriptor(data, encoding):
        return seen[data, encoding]

    descriptor.parses_once = True
    mod.FieldDescriptorPacket = descriptor


def mysql_time_limit(version, ms):
    """The statement that limits a session's statements to `ms` on a server of `version`()."""
    if "mariadb" in version.lower():
        return f"SET SESSION max_statement_time = {ms / 1000}"
    return f"SET SESSION max_execution_time = {ms}"


class MySQLPool(Pool):
    """The same pool over aiomysql connections: lighter per statement than aiomysql's own,
    whose every acquire takes a condition and refills."""

    def _usable(self, conn):
        return not conn.closed and not conn._reader.at_eof()  # as aiomysql's pool checks

    async def _close(self, conn):
        conn.close()


class Laned:
    """A backend whose connections are taken through its table lanes."""

    async def _acquire(self, sql):
        sem = await self.lanes.enter(sql)
        try:
            return sem, await self._take()
        except BaseException:
            sem.release()
            raise

    def _take(self):
        return self.pool.acquire()

    def _release(self, sem, conn):
        self.pool.release(conn)
        sem.release()


class Postgres(Laned):
    """asyncpg; statements are prepared once per connection by its statement cache."""

    def __init__(self, workers):
        self.workers = workers
        self.pool = None

    async def start(self):
        import asyncpg

        s = settings()
        kw = dict(host=s["host"], port=s["port"] or 5432, user=s["user"], password=s["password"],
                  database=s["database"], ssl=s["sslmode"], timeout=10,
                  server_settings={"statement_timeout": str(s["statement_ms"])})
        try:
            conn = await asyncpg.connect(**kw)
            try:
                limit = int(await conn.fetchval("SELECT current_setting('max_connections')::int - "
                                                "current_setting('superuser_reserved_connections')::int"))
            except BaseException:
                await conn.close()
                raise
            size = pool_size(s, limit, self.workers)
            self.pool = Pool(lambda: asyncpg.connect(**kw), size, s["pool_wait_ms"] / 1000)
            self.lanes = Lanes("postgres", size, s["pool_wait_ms"] / 1000)
            self.pool.adopt(conn)
        except (OSError, asyncpg.PostgresError, asyncpg.InterfaceError) as exc:
            raise Unavailable(f"cannot connect to PostgreSQL at {s['host']}:{s['port'] or 5432}: "
                              f"{type(exc).__name__}") from None

    async def close(self):
        if self.pool is not None:
            await self.pool.close()

    def classify(self, exc):
        import asyncpg
        from asyncpg.exceptions import _base

        if isinstance(exc, _base.DataError):  # a value the driver could not encode for its column
            return _refused("invalid", "a value does not fit its column's type")
        if isinstance(exc, DbError):
            return exc
        if not isinstance(exc, asyncpg.PostgresError):
            return None
        state = getattr(exc, "sqlstate", "") or ""
        if state in ("57014", "55P03"):  # statement or lock timeout
            return TIMED_OUT
        if state in ("23505", "23503", "23P01"):
            return _refused("conflict", _pg_reason(exc))
        if state.startswith(("22", "23")) or state == "42804":
            return _refused("invalid", _pg_reason(exc))
        if state == "42501":
            return _refused("denied", _pg_reason(exc))
        return None

    async def rows(self, sql, args):
        sem, conn = await self._acquire(sql)
        try:
            return await conn.fetch(sql, *args)
        finally:
            self._release(sem, conn)

    async def row(self, sql, args):
        sem, conn = await self._acquire(sql)
        try:
            return await conn.fetchrow(sql, *args)
        finally:
            self._release(sem, conn)

    async def execute(self, sql, args):
        sem, conn = await self._acquire(sql)
        try:
            status = await conn.execute(sql, *args)
        finally:
            self._release(sem, conn)
        return int(status.rsplit(" ", 1)[-1]) if status and status[-1].isdigit() else 0

    async def read_only(self, sql, args):
        sem, conn = await self._acquire(sql)
        try:
            async with conn.transaction(readonly=True):
                return await conn.fetch(sql, *args)
        finally:
            self._release(sem, conn)


class MySQL(Laned):
    """aiomysql with autocommit; FOUND_ROWS so that an update of equal values still counts."""

    def __init__(self, workers):
        self.workers = workers
        self.pool = None

    async def start(self):
        import aiomysql
        import pymysql
        from pymysql.constants import CLIENT

        _parse_descriptors_once()
        s = settings()
        kw = dict(host=s["host"], port=s["port"] or 3306, user=s["user"], password=s["password"] or "",
                  db=s["database"], autocommit=True, charset="utf8mb4", client_flag=CLIENT.FOUND_ROWS,
                  connect_timeout=10, ssl=_ssl_context(s["sslmode"]))
        try:
            conn = await aiomysql.connect(**kw)
            try:
                async with conn.cursor() as cur:
                    await cur.execute("SELECT @@max_connections, version()")
                    limit, version = await cur.fetchone()
                    limit = int(limit)
                    timer = mysql_time_limit(version, s["statement_ms"])
                    await cur.execute(timer)  # what the pool's own connections run at connect
            except BaseException:
                conn.close()
                raise
            size = pool_size(s, limit, self.workers)
            self.pool = MySQLPool(lambda: aiomysql.connect(**kw, init_command=timer), size,
                                  s["pool_wait_ms"] / 1000)
            self.lanes = Lanes("mysql", size, s["pool_wait_ms"] / 1000)
            self.pool.adopt(conn)
        except (OSError, pymysql.Error) as exc:
            raise Unavailable(f"cannot connect to MySQL/MariaDB at {s['host']}:{s['port'] or 3306}: "
                              f"{type(exc).__name__}") from None

    async def close(self):
        if self.pool is not None:
            await self.pool.close()

    def classify(self, exc):
        import pymysql

        if isinstance(exc, DbError):
            return exc
        if not isinstance(exc, pymysql.Error) or not exc.args or not isinstance(exc.args[0], int):
            return None
        code = exc.args[0]
        if code in (1969, 3024, 1205, 1317):  # statement time, lock wait, interrupted
            return TIMED_OUT
        if code in (1062, 1451, 1452, 1586):
            return _refused("conflict", _my_reason(exc))
        if code in (1142, 1143, 1044, 1227):
            return _refused("denied", _my_reason(exc))
        if isinstance(exc, (pymysql.IntegrityError, pymysql.DataError)) or code in (1048, 1264, 1265, 1292, 1366,
                                                                                   1406, 1367, 3140, 4025):
            return _refused("invalid", _my_reason(exc))
        return None

    @staticmethod
    def _left_mid_statement(conn, exc):
        """A connection a statement left other than by the server's answer (cancelled, lost) is
        closed, not handed out again."""
        import pymysql

        if not isinstance(exc, pymysql.MySQLError):
            conn.close()

    async def _run(self, sql, args, fetch):
        sem, conn = await self._acquire(sql)
        try:
            async with conn.cursor() as cur:
                await cur.execute(sql, args)
                if fetch == "all":
                    return await cur.fetchall()
                if fetch == "one":
                    return await cur.fetchone()
                return cur.rowcount if fetch == "count" else cur.lastrowid
        except BaseException as exc:
            self._left_mid_statement(conn, exc)
            raise
        finally:
            self._release(sem, conn)

    async def rows(self, sql, args):
        return await self._run(sql, args, "all")

    async def row(self, sql, args):
        return await self._run(sql, args, "one")

    async def execute(self, sql, args):
        return await self._run(sql, args, "count")

    async def insert(self, sql, args):
        return await self._run(sql, args, "id")

    async def read_only(self, sql, args):
        sem, conn = await self._acquire(sql)
        try:
            async with conn.cursor() as cur:
                await cur.execute("START TRANSACTION READ ONLY")
                try:
                    await cur.execute(sql, args)
                    return await cur.fetchall()
                finally:
                    await cur.execute("ROLLBACK")
        except BaseException as exc:
            self._left_mid_statement(conn, exc)
            raise
        finally:
            self._release(sem, conn)


class OnThreads:
    """A driver without asyncio support: its calls run on a thread pool of the pool's size."""

    name = ""
    default_port = 0
    server_limit = 100  # connections assumed when the server's own limit is not asked

    def __init__(self, workers):
        self.workers = workers
        self._executor = None
        self.s = None

    def open(self):
        """Connects once at start, on a pool thread, so that a bad setting stops the start."""
        raise NotImplementedError

    async def start(self):
        self.s = settings()
        self._executor = concurrent.futures.ThreadPoolExecutor(pool_size(self.s, self.server_limit, self.workers),
                                                               thread_name_prefix="db")
        try:
            await self.call(self.open)
        except Unavailable:
            raise
        except Exception as exc:
            raise Unavailable(f"cannot connect to {self.name} at {self.s['host']}:{self.s['port'] or self.default_port}"
                              f": {type(exc).__name__}") from None

    async def close(self):
        if self._executor is not None:
            self._executor.shutdown(wait=False)

    async def call(self, fn, *args):
        return await asyncio.get_running_loop().run_in_executor(self._executor, fn, *args)


class Threaded(OnThreads):
    """SQL over such a driver: each pool thread with at most one connection, in autocommit."""

    def __init__(self, workers):
        super().__init__(workers)
        self._local = threading.local()

    def connect(self, s):
        raise NotImplementedError

    def is_lost(self, exc):
        return False

    def open(self):
        self._conn()

    def _conn(self):
        conn = getattr(self._local, "conn", None)
        if conn is None:
            conn = self._local.conn = self.connect(self.s)
        return conn

    def _run(self, sql, args, fetch):
        conn = self._conn()
        try:
            cur = conn.cursor()
            try:
                cur.execute(sql, tuple(args))
                if fetch == "all":
                    return cur.fetchall()
                if fetch == "one":
                    return cur.fetchone()
                return cur.rowcount if fetch == "count" else self.inserted_id(cur)
            finally:
                cur.close()
        except Exception as exc:
            if self.is_lost(exc):
                self._local.conn = None
            raise

    def inserted_id(self, cur):
        return None

    async def _call(self, sql, args, fetch):
        return await self.call(self._run, sql, args, fetch)

    async def rows(self, sql, args):
        return await self._call(sql, args, "all")

    async def row(self, sql, args):
        return await self._call(sql, args, "one")

    async def execute(self, sql, args):
        return await self._call(sql, args, "count")

    async def insert(self, sql, args):
        return await self._call(sql, args, "id")

    async def read_only(self, sql, args):
        # The query was admitted as one read-only statement when the bundle was generated.
        return await self._call(sql, args, "all")


class SqlServer(Threaded):
    """pymssql on FreeTDS; its encryption follows FreeTDS's own configuration."""

    name, default_port = "SQL Server", 1433

    def connect(self, s):
        import pymssql

        return pymssql.connect(server=s["host"], port=str(s["port"] or 1433), user=s["user"], password=s["password"],
                               database=s["database"] or "", login_timeout=10, timeout=30, autocommit=True,
                               appname="velquor-bundle")

    def is_lost(self, exc):
        import pymssql

        return isinstance(exc, (pymssql.OperationalError, pymssql.InterfaceError))

    def inserted_id(self, cur):
        return cur.lastrowid

    def classify(self, exc):
        import pymssql

        code = exc.args[0] if isinstance(exc, pymssql.Error) and exc.args and isinstance(exc.args[0], int) else None
        if code in (2627, 2601, 547):
            return _refused("conflict")
        if code in (229, 230, 262):
            return _refused("denied")
        if isinstance(exc, (pymssql.IntegrityError, pymssql.DataError)) or code in (515, 245, 8114, 8115):
            return _refused("invalid")
        return None


class Oracle(Threaded):
    """python-oracledb in thin mode; DB_NAME is the service name."""

    name, default_port = "Oracle", 1521

    def connect(self, s):
        import oracledb

        conn = oracledb.connect(user=s["user"], password=s["password"],
                                dsn=f"{s['host']}:{s['port'] or 1521}/{s['database'] or ''}", tcp_connect_timeout=10)
        conn.autocommit = True
        return conn

    def is_lost(self, exc):
        import oracledb

        return isinstance(exc, (oracledb.InterfaceError, oracledb.OperationalError))

    def classify(self, exc):
        import oracledb

        if not isinstance(exc, oracledb.DatabaseError) or not exc.args:
            return None
        code = getattr(exc.args[0], "code", None)
        if code in (1, 2291, 2292):
            return _refused("conflict")
        if code in (1031, 942):
            return _refused("denied")
        if isinstance(exc, oracledb.IntegrityError) or code in (1400, 1407, 1722, 1438, 1840, 1861, 12899):
            return _refused("invalid")
        return None


BACKENDS = {"postgres": Postgres, "mysql": MySQL, "sqlserver": SqlServer, "oracle": Oracle}
