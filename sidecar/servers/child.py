"""One preview server process: started on a loopback port, ready reported on a pipe, output
copied to its log with secrets blanked, stopped with SIGTERM and then SIGKILL.

The child holds the read end of a pipe on its standard input and exits when it reaches end of
file, so a sidecar that dies takes its servers with it."""
import errno
import os
import select
import socket
import subprocess
import threading
import time

from sidecar import children
from sidecar.errors import MethodError

READY_LIMIT = 15.0
STOP_GRACE = 3.0
CRASH_TAIL = 40


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_taken(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError as exc:
            return exc.errno == errno.EADDRINUSE
    return False


def redact(text, secrets):
    for s in secrets:
        text = text.replace(s, "***")
    return text


def last_lines(path, n, end=None):
    """The last `n` lines of a file before byte `end` (its size when None), without line ends."""
    if n <= 0:
        return []
    try:
        with open(path, "rb") as f:
            pos = f.seek(0, os.SEEK_END) if end is None else end
            data = b""
            while pos > 0 and data.count(b"\n") <= n:
                step = min(65536, pos)
                pos -= step
                f.seek(pos)
                data = f.read(step) + data
    except OSError:
        return []
    return data.decode("utf-8", "replace").splitlines()[-n:]


class Child:
    """A started server process; `exited` is set once it has ended, for whatever reason."""

    def __init__(self, proc, port, log_path, secrets):
        self.proc = proc
        self.port = port
        self.log_path = log_path
        self.started = time.monotonic()
        self.ended_at = None
        self.exited = threading.Event()
        self._pump = threading.Thread(target=self._copy_output, args=(secrets,), daemon=True,
                                      name="preview-log")
        self._pump.start()
        threading.Thread(target=self._wait, daemon=True, name="preview-wait").start()

    @property
    def pid(self):
        return self.proc.pid

    @property
    def returncode(self):
        return self.proc.returncode

    def uptime(self):
        return (self.ended_at or time.monotonic()) - self.started

    def _copy_output(self, secrets):
        # The pipe is always drained, so that a server never blocks on its output, also when
        # the log cannot be written (a full disk); those lines are lost, not the server.
        try:
            log = open(self.log_path, "ab", buffering=0)
        except OSError:
            log = None
        for raw in iter(lambda: self.proc.stdout.readline(1 << 16), b""):
            if log is None:
                continue
            try:
                log.write(redact(raw.decode("utf-8", "replace"), secrets).encode())
            except OSError:
                pass
        if log is not None:
            log.close()
        self.proc.stdout.close()

    def _wait(self):
        self.proc.wait()
        self.ended_at = time.monotonic()
        self.exited.set()

    def drain(self, limit=2.0):
        """Waits until the output so far is in the log."""
        self._pump.join(limit)

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        children.end([self.proc], STOP_GRACE)
        self.exited.wait()


def _env(port, ready_fd, db_env):
    return children.bundle_env(VELQUOR_HOST="127.0.0.1", VELQUOR_PORT=str(port), VELQUOR_WORKERS="1",
                               VELQUOR_READY_FD=str(ready_fd), **db_env)


def _read_ready(fd, limit):
    """The pipe's text up to its first line end, or None at end of file or time-out (`timed_out`)."""
    deadline = time.monotonic() + limit
    buf = b""
    while b"\n" not in buf:
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            return None, True
        chunk = os.read(fd, 256)
        if not chunk:
            return None, False
        buf += chunk
    return buf.split(b"\n", 1)[0].decode("ascii", "replace"), False


def start(bundle, port, db_env, secrets, log_path, restart=False):
    """Starts the bundle's server on 127.0.0.1:`port` and waits until it is ready."""
    if restart and port_taken(port):
        raise MethodError("preview.port_conflict", f"port {port} is taken by another program",
                          {"port": port})
    os.makedirs(os.path.dirname(log_path), mode=0o700, exist_ok=True)
    with open(log_path, "ab" if restart else "wb") as log:
        log.write(f"[velquor] starting {bundle.name or 'bundle'} on 127.0.0.1:{port}\n".encode())
    r, w = os.pipe()
    try:
        proc = children.spawn([children.bundle_python(), os.path.join(bundle.generated, "serve.py")], cwd=bundle.source_path,
                              env=_env(port, w, db_env), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, pass_fds=(w,))
    except OSError as exc:
        os.close(r)
        raise MethodError("preview.spawn_failed", exc.strerror or type(exc).__name__) from None
    finally:
        os.close(w)
    child = Child(proc, port, log_path, secrets)
    try:
        line, timed_out = _read_ready(r, READY_LIMIT)
    finally:
        os.close(r)
    if line is not None and line.split() == ["ready", str(port)]:
        return child
    child.stop()
    child.drain()
    if timed_out:
        raise MethodError("preview.start_timeout", f"the server was not ready within {READY_LIMIT:g} s",
                          {"log_tail": last_lines(log_path, CRASH_TAIL)})
    if port_taken(port):
        raise MethodError("preview.port_conflict", f"port {port} is taken by another program", {"port": port})
    raise MethodError("preview.crashed", "the server exited before it was ready",
                      {"exit_code": child.returncode, "log_tail": last_lines(log_path, CRASH_TAIL)})
