"""One HTTP exchange with time-outs of its own: 5 s to connect, 30 s for the whole call.
TLS verification stays on; redirects are never followed here."""
import http.client
import json
import socket
import ssl
import time
from urllib.parse import urlsplit

CONNECT_TIMEOUT = 5.0
CALL_TIMEOUT = 30.0
MAX_BODY = 64 * 1024 * 1024
_CHUNK = 256 * 1024
_tls = None


def _tls_context():
    global _tls
    if _tls is None:  # loading the system's certificates takes a while: only when first needed
        _tls = ssl.create_default_context()
    return _tls


class Unreachable(Exception):
    """No answer: refused, reset, timed out, TLS failure, or a reply that is not HTTP."""


class TooLarge(Exception):
    pass


class Response:
    __slots__ = ("status", "headers", "body")

    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        try:
            return json.loads(self.body or b"null")
        except ValueError:
            return None


def exchange(method, url, body=None, headers=None, max_body=MAX_BODY, timeout=CALL_TIMEOUT):
    deadline = time.monotonic() + timeout
    u = urlsplit(url)
    port = u.port or (443 if u.scheme == "https" else 80)
    if u.scheme == "https":
        conn = http.client.HTTPSConnection(u.hostname, port, timeout=CONNECT_TIMEOUT, context=_tls_context())
    else:
        conn = http.client.HTTPConnection(u.hostname, port, timeout=CONNECT_TIMEOUT)
    target = (u.path or "/") + (f"?{u.query}" if u.query else "")
    try:
        conn.connect()
        conn.sock.settimeout(max(0.01, deadline - time.monotonic()))
        conn.request(method, target, body=body, headers=headers or {})
        resp = conn.getresponse()
        length = resp.getheader("Content-Length")
        if length is not None and length.isdigit() and int(length) > max_body:
            raise TooLarge()
        chunks, total = [], 0
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Unreachable("the call took longer than its time-out")
            if conn.sock is not None:  # gone once the whole body of a closing reply was read
                conn.sock.settimeout(remaining)
            chunk = resp.read(_CHUNK)
            if not chunk:
                break
            total += len(chunk)
            if total > max_body:
                raise TooLarge()
            chunks.append(chunk)
        return Response(resp.status, {k.lower(): v for k, v in resp.getheaders()}, b"".join(chunks))
    except (OSError, socket.timeout, http.client.HTTPException, ValueError) as exc:
        raise Unreachable(type(exc).__name__) from None
    finally:
        conn.close()
