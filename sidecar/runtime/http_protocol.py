"""The HTTP/1.1 protocol of a bundle's server: uvicorn's, with a deadline for each request's
head and a cap on the connections of the process. A connection that sends nothing, or trickles
its header lines, is closed when its head is late; at the cap the oldest connection that is
waiting for a head makes room, so that many idle sockets never keep normal requests out."""
import collections
import os
import resource

from uvicorn.protocols.http.httptools_impl import HttpToolsProtocol

HEAD_SECONDS = 10  # from connecting (or a request's first byte) to the end of its head


def connection_cap():
    """VELQUOR_MAX_CONNECTIONS, else what the open-file limit leaves room for (at most 1000),
    the soft limit first raised to the hard one."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or soft < hard:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
            soft = hard
        except (ValueError, OSError):
            pass
    chosen = _positive("VELQUOR_MAX_CONNECTIONS", None)
    if chosen is not None:
        return chosen
    room = 1000 if soft == resource.RLIM_INFINITY else soft - 64  # pool connections, files, pipes
    return max(16, min(1000, room))


def head_seconds():
    return _positive("VELQUOR_HEAD_TIMEOUT_S", HEAD_SECONDS)


def _positive(name, default):
    """The environment's positive number `name`, `default` when it is not set."""
    raw = os.environ.get(name) or ""
    if not raw:
        return default
    if not raw.isdigit() or int(raw) < 1:
        raise SystemExit(f"velquor: {name} must be a positive number")
    return int(raw)


def protocol(cap, head_seconds):
    """The protocol class for uvicorn's `http` setting."""

    class Protocol(HttpToolsProtocol):
        waiting = collections.OrderedDict()  # connections waiting for a head, oldest first

        def connection_made(self, transport):
            super().connection_made(transport)
            self._head_timer = None
            if len(self.connections) > cap:
                if not self.waiting:
                    transport.close()  # every connection is busy with a request
                    return
                oldest = next(iter(self.waiting))
                oldest._drop_waiting()
                oldest.transport.close()
            self._wait_head()

        def _wait_head(self):
            self.waiting[self] = None
            if self._head_timer is None:
                self._head_timer = self.loop.call_later(head_seconds, self._head_late)

        def _drop_waiting(self):
            self.waiting.pop(self, None)
            if self._head_timer is not None:
                self._head_timer.cancel()
                self._head_timer = None

        def _head_late(self):
            self._head_timer = None
            self.waiting.pop(self, None)
            if not self.transport.is_closing():
                self.transport.close()

        def on_message_begin(self):
            super().on_message_begin()
            self._wait_head()

        def on_headers_complete(self):
            self._drop_waiting()
            super().on_headers_complete()

        def on_response_complete(self):
            super().on_response_complete()
            if not self.transport.is_closing():
                # idle between requests: its keep-alive timer closes it; until the next head
                # comes it may make room for a new connection
                self.waiting[self] = None

        def connection_lost(self, exc):
            self._drop_waiting()
            super().connection_lost(exc)

    return Protocol
