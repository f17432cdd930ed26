"""Starts a bundle's server: one process per worker, each with its own SO_REUSEPORT socket.

Environment: VELQUOR_HOST (default 127.0.0.1), VELQUOR_PORT (default 8000; 0 picks a free
port), VELQUOR_WORKERS (default: one per
processor this process may run on), VELQUOR_READY_FD (a pipe: "ready <port>\\n" is written to
it once the server accepts connections, and the server then also ends when its standard input
reaches end of file), VELQUOR_ACCESS_LOG=1 for request logs; the database settings of
`database` and the token settings of `access`."""
import ctypes
import gc
import os
import signal
import socket
import subprocess
import sys
import threading
import time

from .app import build, load, log
from .access import ConfigError
from .database import Unavailable


def _socket(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    sock.bind((host, port))
    sock.listen(2048)
    sock.set_inheritable(True)
    return sock


def _env_int(name, default, low):
    raw = os.environ.get(name) or ""
    if not raw:
        return default
    if not raw.isdigit() or int(raw) < low:
        raise SystemExit(f"velquor: {name} must be a number of at least {low}")
    return int(raw)


def _die_with_parent():
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def on_stdin_end(fn):
    """Calls fn() on a thread of its own once standard input reaches end of file."""
    def watch():
        try:
            while os.read(0, 4096):
                pass
        except OSError:
            pass
        fn()
    threading.Thread(target=watch, daemon=True, name="stdin-watch").start()


def _run(app, sock, on_ready=None, watch_stdin=False):
    # uvicorn imports YAML support for log configuration files, which bundles never use: kept
    # out while uvicorn loads, the server starts sooner (and later imports of yaml still work)
    hide_yaml = "yaml" not in sys.modules
    if hide_yaml:
        sys.modules["yaml"] = None
    try:
        import uvicorn
    finally:
        if hide_yaml:
            del sys.modules["yaml"]

    class Server(uvicorn.Server):
        async def startup(self, sockets=None):
            await super().startup(sockets=sockets)
            # What start-up made lives as long as the process: keep it out of every collection,
            # and collect less often (requests make many short-lived objects and few cycles).
            gc.freeze()
            gc.set_threshold(50_000, 20, 20)
            if not self.should_exit and on_ready is not None:
                on_ready()

    from .http_protocol import connection_cap, head_seconds, protocol

    config = uvicorn.Config(app, loop="uvloop", http=protocol(connection_cap(), head_seconds()), ws="none",
                            lifespan="on", log_level="warning",
                            access_log=os.environ.get("VELQUOR_ACCESS_LOG") == "1", server_header=False,
                            date_header=False, proxy_headers=False)
    server = Server(config)
    if watch_stdin:
        on_stdin_end(lambda: setattr(server, "should_exit", True))
    server.run(sockets=[sock])
    return 0 if server.started else 1


def default_workers():
    """One worker per processor this process may run on: a deployed server uses the machine.
    Each worker's pool takes its share of the database's connection limit."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def settings(default_port):
    """(host, port, workers, ready fd or None) of the environment."""
    host = os.environ.get("VELQUOR_HOST") or "127.0.0.1"
    port = _env_int("VELQUOR_PORT", default_port, 0)
    workers = _env_int("VELQUOR_WORKERS", default_workers(), 1)
    ready_fd = os.environ.get("VELQUOR_READY_FD")
    if ready_fd is not None and not ready_fd.isdigit():
        raise SystemExit("velquor: VELQUOR_READY_FD must be a file descriptor number")
    return host, port, workers, ready_fd


def signal_ready(ready_fd, port):
    if ready_fd is not None:
        try:
            os.write(int(ready_fd), f"ready {port}\n".encode())
            os.close(int(ready_fd))
        except OSError:
            pass


class Keeper:
    """Replaces a worker process that ends while the server runs (killed, crashed) with a fresh
    one started from serve.py, which joins the port as the others did."""

    def __init__(self, folder, port):
        self.folder, self.port = folder, port
        self.pids = set()
        self.stopping = threading.Event()
        self._spawned = []  # Popen objects of the replacements, kept so they are never collected

    def start(self):
        threading.Thread(target=self._watch, daemon=True, name="worker-keeper").start()

    def spawn(self):
        env = dict(os.environ, VELQUOR_PORT=str(self.port), VELQUOR_WORKER="1")
        env.pop("VELQUOR_READY_FD", None)
        proc = subprocess.Popen([sys.executable, os.path.join(self.folder, "serve.py")], env=env,
                                stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        self._spawned.append(proc)
        self.pids.add(proc.pid)

    def _watch(self):
        while not self.stopping.is_set():
            try:
                pid, status = os.wait()
            except ChildProcessError:
                time.sleep(0.5)
                continue
            if self.stopping.is_set() or pid not in self.pids:
                continue
            self.pids.discard(pid)
            how = f"signal {os.WTERMSIG(status)}" if os.WIFSIGNALED(status) else f"status {os.WEXITSTATUS(status)}"
            log(f"worker {pid} ended ({how}); starting another")
            time.sleep(0.5)  # a worker that cannot start is not restarted in a tight loop
            if not self.stopping.is_set():
                self.spawn()

    def stop(self):
        self.stopping.set()
        for pid in list(self.pids):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for pid in list(self.pids):
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass


def main(folder):
    host, port, workers, ready_fd = settings(8000)
    plan, openapi = load(folder)
    replacement = os.environ.get("VELQUOR_WORKER") == "1"
    try:
        app = build(plan, workers, openapi, os.path.join(folder, "static"))
    except (Unavailable, ConfigError) as exc:
        log(f"start failed: {exc}")
        return 2
    try:
        sock = _socket(host, port)
    except OSError as exc:
        log(f"cannot listen on {host}:{port}: {exc.strerror}")
        return 2
    if replacement:
        return _run(app, sock)
    port = sock.getsockname()[1]
    keeper = Keeper(folder, port)
    for _ in range(workers - 1):
        pid = os.fork()
        if pid == 0:
            _die_with_parent()
            sock.close()
            if ready_fd is not None:
                os.close(int(ready_fd))
            os._exit(_run(app, _socket(host, port)))
        keeper.pids.add(pid)
    if workers > 1:
        keeper.start()

    def ready():
        log(f"serving {plan['api_type']} on {host}:{port} with {workers} process(es)")
        signal_ready(ready_fd, port)

    try:
        code = _run(app, sock, ready, watch_stdin=ready_fd is not None)
    finally:
        keeper.stop()
    return code
