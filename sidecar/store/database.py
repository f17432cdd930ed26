"""The store's one SQLite file: opening, checking, migrating, and serialised access.

One connection, guarded by one lock: every store operation is short, and a single writer
keeps the compare-and-set of drafts and the cap simple. The file is opened on first use,
never on the frame reader (store methods run on worker threads).

WAL with synchronous=NORMAL: a commit is in the operating system's hands before it returns,
so killing the process loses no answered write; only a crash of the machine can lose the
last commits, and it cannot corrupt the file.
"""
import contextlib
import os
import sqlite3
import threading
import time

from sidecar import paths
from sidecar.log import log

FILE_NAME = "store.sqlite3"
APPLICATION_ID = 0x56514144  # "VQAD": tells our file from another program's SQLite file
BUSY_TIMEOUT_MS = 5000
SQLITE_HEADER = b"SQLite format 3\x00"

# Forward migrations: MIGRATIONS[i] takes the schema from version i to i + 1.
MIGRATIONS = [
    """
    CREATE TABLE drafts (
      draft_id TEXT PRIMARY KEY,
      owner_sub TEXT NOT NULL,
      name TEXT,
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL,
      deleted_at INTEGER,
      last_step INTEGER NOT NULL,
      revision INTEGER NOT NULL,
      base_revision INTEGER NOT NULL,
      state TEXT NOT NULL,
      pending_push INTEGER NOT NULL DEFAULT 1
    );
    CREATE INDEX drafts_live ON drafts (owner_sub, deleted_at, updated_at);
    CREATE TABLE history (
      generation_id TEXT PRIMARY KEY,
      created_ms INTEGER NOT NULL,
      generator_type TEXT,
      db_kind TEXT,
      status TEXT,
      source TEXT,
      bundle_name TEXT,
      cloud_generation_id TEXT,
      search_text TEXT NOT NULL,
      record TEXT NOT NULL,
      inputs TEXT
    );
    CREATE INDEX history_created ON history (created_ms);
    CREATE INDEX history_cloud ON history (cloud_generation_id);
    CREATE INDEX history_bundle ON history (bundle_name, generator_type, created_ms);
    CREATE TABLE settings (
      key TEXT PRIMARY KEY,
      value TEXT NOT NULL
    );
    """,
    # Cloud synchronisation: the last known cloud revision of each draft and history record,
    # drafts changed on both sides with the cloud's copy, and the losers of resolved conflicts.
    """
    CREATE TABLE sync_remote (
      kind TEXT NOT NULL,
      id TEXT NOT NULL,
      revision INTEGER NOT NULL,
      PRIMARY KEY (kind, id)
    );
    CREATE TABLE sync_conflicts (
      draft_id TEXT PRIMARY KEY,
      remote TEXT NOT NULL
    );
    CREATE TABLE draft_backups (
      draft_id TEXT NOT NULL,
      taken_at INTEGER NOT NULL,
      record TEXT NOT NULL
    );
    CREATE INDEX draft_backups_taken ON draft_backups (taken_at);
    """,
    # A draft made here and not yet in any account's cloud, kept for the account that synced
    # this device when another account took its sync over: only that account receives it.
    """
    ALTER TABLE drafts ADD COLUMN held_for TEXT;
    """,
]
VERSION = len(MIGRATIONS)


class StoreUnavailable(Exception):
    """The store's file cannot be opened or created."""


def store_path():
    return os.path.join(paths.data_dir(), FILE_NAME)


def _connect(path):
    conn = sqlite3.connect(path, isolation_level=None, check_same_thread=False, timeout=BUSY_TIMEOUT_MS / 1000)
    conn.execute(f"PRAGMA busy_timeout = {BUSY_TIMEOUT_MS}")
    return conn


def _problem(conn):
    """Why the opened file cannot be used as our store, or None."""
    app_id = conn.execute("PRAGMA application_id").fetchone()[0]
    version = conn.execute("PRAGMA user_version").fetchone()[0]
    objects = conn.execute("SELECT count(*) FROM sqlite_master").fetchone()[0]
    if app_id != APPLICATION_ID and (objects or version):
        return "foreign"
    if version > VERSION:
        return "newer"
    if conn.execute("PRAGMA quick_check").fetchone()[0] != "ok":
        return "corrupt"
    return None


def _header_ok(path):
    try:
        with open(path, "rb") as f:
            head = f.read(len(SQLITE_HEADER))
    except FileNotFoundError:
        return True
    return head in (b"", SQLITE_HEADER)


def _move_aside(path, why):
    stamp = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime())
    target = f"{path}.{why}-{stamp}"
    n = 1
    while os.path.exists(target):
        n += 1
        target = f"{path}.{why}-{stamp}-{n}"
    # The journal files go with it under the names SQLite looks for, so the copy stays readable.
    for suffix in ("-wal", "-shm", ""):
        if os.path.exists(path + suffix):
            os.replace(path + suffix, target + suffix)
    log(f"store file was {why}; moved it aside to {target} and started a fresh store")


def _migrate(conn):
    version = conn.execute("PRAGMA user_version").fetchone()[0]
    if version == VERSION:
        return
    conn.execute("BEGIN IMMEDIATE")
    try:
        if conn.execute("PRAGMA user_version").fetchone()[0] == 0:
            conn.execute(f"PRAGMA application_id = {APPLICATION_ID}")
        for step in range(version, VERSION):
            for statement in MIGRATIONS[step].split(";"):
                if statement.strip():
                    conn.execute(statement)
        conn.execute(f"PRAGMA user_version = {VERSION}")
        conn.execute("COMMIT")
    except BaseException:
        conn.execute("ROLLBACK")
        raise


def open_store(path):
    """A ready connection to the store at `path`; an unusable file is moved aside first."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    why = None if _header_ok(path) else "foreign"
    for _attempt in range(2):
        if why is not None:
            _move_aside(path, why)
        conn = _connect(path)
        try:
            why = _problem(conn)
            if why is None:
                if conn.execute("PRAGMA journal_mode = WAL").fetchone()[0].lower() != "wal":
                    raise sqlite3.OperationalError("the store's file system does not support WAL")
                conn.execute("PRAGMA synchronous = NORMAL")
                conn.execute("PRAGMA foreign_keys = ON")
                _migrate(conn)
                return conn
        except sqlite3.DatabaseError as exc:
            if isinstance(exc, sqlite3.OperationalError) and "locked" in str(exc):
                conn.close()
                raise
            why = "corrupt"
        conn.close()
    raise StoreUnavailable("the store could not be created")


class Store:
    """The process's store: opened on first use, one operation at a time."""

    def __init__(self, path_fn=store_path):
        self._path_fn = path_fn
        self._conn = None
        self._lock = threading.RLock()

    def _connection(self):
        if self._conn is None:
            try:
                self._conn = open_store(self._path_fn())
            except (OSError, sqlite3.Error) as exc:
                log(f"store could not be opened: {type(exc).__name__}: {exc}")
                raise StoreUnavailable(str(exc)) from exc
        return self._conn

    @contextlib.contextmanager
    def read(self):
        with self._lock:
            yield self._connection()

    @contextlib.contextmanager
    def write(self):
        """A write transaction: committed when the block ends, rolled back on an exception."""
        with self._lock:
            conn = self._connection()
            conn.execute("BEGIN IMMEDIATE")
            try:
                yield conn
                conn.execute("COMMIT")
            except BaseException:
                # Also after a failed COMMIT, so the next operation starts outside a transaction.
                if conn.in_transaction:
                    with contextlib.suppress(sqlite3.Error):
                        conn.execute("ROLLBACK")
                raise

    def close(self):
        with self._lock:
            if self._conn is not None:
                self._conn.close()
                self._conn = None


store = Store()
