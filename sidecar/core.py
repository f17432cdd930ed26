"""Frame routing: requests to methods, client frames to running subscriptions."""
import os
import queue
import sys
import threading

from sidecar import frames, registry
from sidecar.errors import MethodError
from sidecar.log import log

SUB_PREFIX = "sub-"
MAX_WORKERS = 64


class Output:
    """The protocol's standard output. Whole lines only, one writer at a time."""

    def __init__(self, fd):
        self._fd = fd
        self._lock = threading.Lock()
        self._broken = False

    def write(self, frame):
        self.write_line(frames.encode(frame))

    def write_line(self, line):
        view = memoryview(line)
        with self._lock:
            if self._broken:
                return
            try:
                while view:
                    view = view[os.write(self._fd, view):]
            except OSError as exc:
                self._broken = True
                log(f"standard output closed ({exc.strerror}); no further frames are written")


class Pool:
    """Worker threads made on demand, reused when idle."""

    def __init__(self, max_workers):
        self._jobs = queue.SimpleQueue()
        self._lock = threading.Lock()
        self._idle = 0
        self._count = 0
        self._max = max_workers

    def submit(self, fn, *args):
        with self._lock:
            if self._idle:
                self._idle -= 1
                spawn = False
            else:
                spawn = self._count < self._max
                self._count += spawn
        self._jobs.put((fn, args))
        if spawn:
            threading.Thread(target=self._work, daemon=True, name="sidecar-worker").start()

    def _work(self):
        while True:
            fn, args = self._jobs.get()
            try:
                fn(*args)
            except BaseException as exc:  # a job must never kill its worker
                log(f"worker job failed: {type(exc).__name__}")
            with self._lock:
                self._idle += 1


class StreamCancelled(Exception):
    """The shell cancelled the subscription; nothing more is sent on it."""


_CANCEL = object()


class Stream:
    """A running subscription as its handler sees it."""

    END = object()  # `recv` gives this once the client has half-closed

    def __init__(self, out, id_):
        self.id = id_
        self._out = out
        self._inbox = queue.SimpleQueue()
        self.cancelled = threading.Event()

    def send(self, item):
        """One item to the shell. Raises StreamCancelled once the shell has cancelled."""
        if self.cancelled.is_set():
            raise StreamCancelled()
        self._out.write(frames.make_frame(self.id, "stream", item))

    def send_error(self, err):
        """An error item (a MethodError); the stream stays open."""
        if self.cancelled.is_set():
            raise StreamCancelled()
        self._out.write(frames.make_frame(self.id, "stream", error=err.to_json()))

    def recv(self, timeout=None):
        """The next client frame's payload, or Stream.END after client_end.
        Raises StreamCancelled on cancel and TimeoutError when `timeout` passes."""
        if self.cancelled.is_set():
            raise StreamCancelled()
        try:
            item = self._inbox.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError("no client frame in time") from None
        if item is _CANCEL:
            raise StreamCancelled()
        return item

    def _deliver(self, item):
        self._inbox.put(item)

    def _cancel(self):
        self.cancelled.set()
        self._inbox.put(_CANCEL)


def _internal_error(name, exc):
    # The exception text may quote secrets (driver messages, params); keep it out of reasons and logs.
    import traceback

    where = "; ".join(f"{f.filename}:{f.lineno} in {f.name}" for f in traceback.extract_tb(exc.__traceback__)[-3:])
    log(f"method {name} failed with {type(exc).__name__} at {where}")
    return {"code": "sidecar.internal", "reason": f"{name} failed: {type(exc).__name__}"}


class Core:
    def __init__(self, out):
        self.out = out
        self.pool = Pool(MAX_WORKERS)
        self._streams = {}
        self._lock = threading.Lock()

    # Reading side: called on the reader thread, one line at a time.

    def handle_line(self, line):
        try:
            frame = frames.decode(line)
        except frames.FrameError as exc:
            log(f"unreadable frame of {len(line)} bytes: {exc}")
            return
        kind = frame["kind"]
        if kind == "request":
            self._request(frame)
        elif kind in ("client_frame", "client_end", "client_cancel"):
            self._client(frame)
        else:
            log(f"ignoring frame of kind {kind[:40]!r} for id {frame['id'][:60]!r}")

    def _request(self, frame):
        id_ = frame["id"]
        cmd = frame.get("cmd")
        params = frame.get("payload")
        is_sub = id_.startswith(SUB_PREFIX)
        reply_kind = "stream" if is_sub else "response"
        if not isinstance(cmd, str) or not cmd:
            err = MethodError("sidecar.invalid_frame", "request frame without a method name")
            self._reply_error(id_, reply_kind, err, is_sub)
            return
        try:
            m = registry.lookup(cmd)
        except Exception as exc:
            self.out.write(frames.make_frame(id_, reply_kind, error=_internal_error(cmd, exc), end=is_sub))
            return
        if m is None:
            self._reply_error(id_, reply_kind, MethodError("sidecar.unknown_method", cmd), is_sub)
        elif m.streaming:
            if not is_sub:
                err = MethodError("sidecar.subscription_required", f"{cmd} is a subscription; open it with a sub- id")
                self._reply_error(id_, reply_kind, err, False)
                return
            self._start_stream(m, id_, params)
        elif m.inline:
            self._call(m, id_, params, is_sub)
        else:
            self.pool.submit(self._call, m, id_, params, is_sub)

    def _reply_error(self, id_, kind, err, end):
        self.out.write(frames.make_frame(id_, kind, error=err.to_json(), end=end))

    def _call(self, m, id_, params, is_sub):
        kind = "stream" if is_sub else "response"
        try:
            frame = frames.make_frame(id_, kind, m.fn(params), end=is_sub)
        except MethodError as exc:
            frame = frames.make_frame(id_, kind, error=exc.to_json(), end=is_sub)
        except Exception as exc:
            frame = frames.make_frame(id_, kind, error=_internal_error(m.name, exc), end=is_sub)
        self.out.write(frame)

    def _start_stream(self, m, id_, params):
        stream = Stream(self.out, id_)
        with self._lock:
            old = self._streams.get(id_)
            self._streams[id_] = stream
        if old is not None:  # the shell replaces a route on a repeated id; so do we
            old._cancel()
        threading.Thread(target=self._run_stream, args=(m, stream, params), daemon=True,
                         name="sidecar-stream").start()

    def _run_stream(self, m, stream, params):
        final = frames.make_frame(stream.id, "stream", end=True, has_payload=False)
        try:
            m.fn(params, stream)
        except StreamCancelled:
            final = None
        except MethodError as exc:
            final = frames.make_frame(stream.id, "stream", error=exc.to_json(), end=True)
        except Exception as exc:
            final = frames.make_frame(stream.id, "stream", error=_internal_error(m.name, exc), end=True)
        finally:
            with self._lock:
                if self._streams.get(stream.id) is stream:
                    del self._streams[stream.id]
        if final is not None and not stream.cancelled.is_set():
            self.out.write(final)

    def _client(self, frame):
        id_ = frame["id"]
        kind = frame["kind"]
        with self._lock:
            stream = self._streams.get(id_)
            if stream is not None and kind == "client_cancel":
                del self._streams[id_]
        if stream is None:
            log(f"{kind} for id {id_[:60]!r} that has no running subscription")
            return
        if kind == "client_frame":
            stream._deliver(frame.get("payload"))
        elif kind == "client_end":
            stream._deliver(Stream.END)
        else:
            stream._cancel()

    def shutdown(self):
        with self._lock:
            streams = list(self._streams.values())
            self._streams.clear()
        for s in streams:
            s._cancel()
        if "sidecar.children" in sys.modules:
            sys.modules["sidecar.children"].end_all()
