"""The preview servers of this sidecar: start, stop, restart, rename, listing, conflicts, logs.

Database passwords live only here, in memory, and reach a server only through its environment.
A lock guards the table; starting and stopping one server is serialised by that server's own
lock, so a slow start never holds the listing or the other servers."""
import collections
import os
import re
import threading
import time

from sidecar import children
from sidecar.errors import MethodError
from sidecar.paths import data_dir
from sidecar.servers import child, codehash, conflict, logtail

MAX_TAILS = 4
START_ATTEMPTS = 3
LIVE = ("starting", "running")
_ENV_KEY = re.compile(r"[^A-Za-z0-9]+")


def db_env(cfg):
    """The database settings as DB_* variables: host, port, name, user and password, then each
    further field of the connection record under DB_ and its name in upper snake case."""
    env = {"DB_KIND": cfg.kind, "DB_HOST": cfg.host, "DB_NAME": cfg.database, "DB_USER": cfg.username,
           "DB_PASSWORD": cfg.password}
    if cfg.get("port"):
        env["DB_PORT"] = str(cfg.get("port"))
    for k, v in cfg.fields.items():
        if k in ("host", "port", "database", "username", "password"):
            continue
        name = "DB_" + _ENV_KEY.sub("_", re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", k)).upper()
        env.setdefault(name, ("true" if v else "false") if isinstance(v, bool) else str(v))
    return {k: v for k, v in env.items() if v != "" and "\x00" not in v}


# Every change of a server's state takes a new version, from the system's monotonic clock so
# that a sidecar started later never repeats an earlier one's; `live` and `watch` report them.
_changes = threading.Condition()
_version = 0


def _changed():
    """Called with `_changes` held, after the change."""
    global _version
    _version = max(_version + 1, time.monotonic_ns())
    _changes.notify_all()


class Server:
    def __init__(self, key, generation_id, table_name, api_type, display_name, bundle, cfg):
        self.key = key
        self.generation_id = generation_id
        self.table_name = table_name
        self.api_type = api_type
        self.display_name = display_name
        self.bundle = bundle
        self.env = db_env(cfg)
        self.secrets = cfg.secrets()
        self.inputs = conflict.Inputs(cfg.kind, cfg.host, cfg.database, bundle.tables or [table_name], api_type)
        self.log_path = os.path.join(data_dir(), "logs", "servers", key + ".log")
        self._status = "starting"
        self.port = None
        self.child = None
        self.start_hash = None
        self.snapshot = {}
        self.removed = threading.Event()  # set when stopped: ends its log tails
        self.tails = collections.deque()
        self.lock = threading.Lock()

    @property
    def status(self):
        return self._status

    @status.setter
    def status(self, value):
        with _changes:
            self._status = value
            _changed()

    def run(self, port, restart):
        """(Re)starts the process; on failure the server is left "exited"."""
        self.status = "starting"
        digest, snap = codehash.snapshot(self.bundle.generated)
        try:
            self.child = child.start(self.bundle, port, self.env, self.secrets, self.log_path, restart)
        except MethodError:
            self.status = "exited"
            raise
        self.start_hash, self.snapshot = digest, snap
        with _changes:  # its port and status change as one
            self.port, self._status = port, "running"
            _changed()
        threading.Thread(target=self._watch, args=(self.child,), daemon=True, name="preview-watch").start()

    def _watch(self, c):
        c.exited.wait()
        if self.child is c and not self.removed.is_set():
            self.status = "exited"

    def entry(self):
        c = self.child
        return {
            "generation_id": self.generation_id,
            "server_key": self.key,
            "display_name": self.display_name,
            "table_name": self.table_name,
            "api_type": self.api_type,
            "writes": self.bundle.writes,
            # Requests that need a token are answered 401 until the app has a key setting.
            "no_verification_key": self.bundle.needs_tokens and not children.has_key_setting(),
            "status": self.status,
            "port": self.port,
            "pid": c.pid if c is not None else None,
            "exit_code": c.returncode if c is not None and self.status == "exited" else None,
            "uptime_s": round(c.uptime(), 1) if c is not None else 0,
            "log_path": self.log_path,
            "source_path": self.bundle.source_path,
            "start_hash": self.start_hash,
            "current_hash": codehash.current_hash(self.bundle.generated),
        }


_servers = {}
_lock = threading.Lock()


def _get(key):
    with _lock:
        server = _servers.get(key)
    if server is None:
        raise MethodError("preview.not_found",
                          f"no preview server {key} is known; it may have been stopped, or the app's "
                          "background worker restarted: start it again")
    return server


def _remove(server):
    with _lock, _changes:
        if _servers.get(server.key) is server:
            del _servers[server.key]
        server.removed.set()
        _changed()
        for t in server.tails:  # its log tails end with it
            t.set()
    if server.child is not None:
        server.child.stop()


def start(key, generation_id, table_name, api_type, display_name, bundle, cfg):
    server = Server(key, generation_id, table_name, api_type, display_name, bundle, cfg)
    with _lock:
        old = _servers.get(key)
        _servers[key] = server
    if old is not None:  # a server started again replaces the one of the same key
        with old.lock:
            _remove(old)
    with server.lock:
        for attempt in range(START_ATTEMPTS):
            try:
                server.run(child.free_port(), restart=False)
                break
            except MethodError as exc:
                # Another program took the free port before the server bound it: pick another.
                if exc.code != "preview.port_conflict" or attempt == START_ATTEMPTS - 1:
                    _remove(server)
                    raise
        return server.entry()


def stop(key):
    server = _get(key)
    with server.lock:
        _remove(server)
    return {"stopped": True, "server_key": key, "port": server.port}


def restart(key):
    server = _get(key)
    with server.lock:
        if server.removed.is_set():
            raise MethodError("preview.not_found", f"the preview server {key} was stopped")
        old, server.child = server.child, None  # its exit is not an unexpected one
        if old is not None:
            old.stop()
        server.run(server.port, restart=True)
        return server.entry()


def rename(key, display_name):
    server = _get(key)
    server.display_name = display_name
    return server.entry()


def _all():
    with _lock:
        return list(_servers.values())


def listing():
    return {"servers": [s.entry() for s in _all()]}


def active():
    return {"servers": [s.entry() for s in _all() if s.status in LIVE]}


def live():
    """The servers that run, by key and port, at one version of their state."""
    with _changes:
        return _live_locked()


def _live_locked():
    running = [s for s in list(_servers.values()) if s.status == "running" and not s.removed.is_set()]
    return {"version": _version, "servers": [{"server_key": s.key, "port": s.port} for s in running]}


def watch(stream, poll=1.0):
    """Sends `live()` now and again at each change, until the shell cancels."""
    seen = None
    while True:
        with _changes:
            _changes.wait_for(lambda: _version != seen or stream.cancelled.is_set(), poll)
            snapshot = _live_locked()
        if snapshot["version"] != seen:
            stream.send(snapshot)  # raises once the shell has cancelled
            seen = snapshot["version"]
        elif stream.cancelled.is_set():
            return


def find_conflict(wanted):
    candidates = [(s.inputs, s.entry()) for s in _all() if s.status in LIVE]
    match, entry = conflict.best(wanted, candidates)
    if entry is None:
        return {"match": "none"}
    keep = ("generation_id", "server_key", "display_name", "port", "start_hash", "current_hash")
    return {"match": match, **{k: entry[k] for k in keep}}


def tail(key, tail_lines, stream):
    server = _get(key)
    done = threading.Event()
    with _lock:
        server.tails.append(done)
        oldest = server.tails.popleft() if len(server.tails) > MAX_TAILS else None
        if server.removed.is_set():
            done.set()
    if oldest is not None:  # the shell never cancels a tail: the oldest one gives way
        oldest.set()
    try:
        logtail.follow(server.log_path, tail_lines, stream, done)
    finally:
        with _lock:
            if done in server.tails:
                server.tails.remove(done)


def diff_generated(key):
    server = _get(key)
    if server.start_hash is None:
        raise MethodError("preview.not_running", f"the preview server {key} has not started")
    return codehash.diff(server.snapshot, server.bundle.generated)
