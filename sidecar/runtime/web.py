"""HTTP pieces shared by every served kind: the Host check, JSON bodies and answers."""
import ipaddress
import json
import os

from .memo import Memo
from .values import strict_json

JSON = "application/json"
MAX_BODY = 1 << 20


class HttpError(Exception):
    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


def allowed_names():
    """Host names accepted besides addresses (VELQUOR_ALLOWED_HOSTS, comma-separated), for a
    deployment behind a real name."""
    return {n.strip().lower() for n in (os.environ.get("VELQUOR_ALLOWED_HOSTS") or "").split(",") if n.strip()}


def host_allowed(host, names=frozenset()):
    """An IP literal or localhost, with an optional port: what a browser sends for a loopback
    or LAN address, and never a name an attacker's DNS could point here."""
    if not host:
        return False
    if host.startswith("["):
        end = host.find("]")
        if end < 0 or (host[end + 1:] and not (host[end + 1] == ":" and host[end + 2:].isdigit())):
            return False
        name = host[1:end]
    else:
        name, _, port = host.partition(":")
        if port and not port.isdigit():
            return False
    if name.lower() == "localhost" or name.lower() in names:
        return True
    try:
        ipaddress.ip_address(name)
        return True
    except ValueError:
        return False


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=False).encode()


class Answer:
    """A whole response sent as two ASGI messages: the hot path of every served kind."""

    __slots__ = ("status", "body", "headers")

    def __init__(self, body, status=200, content_type=b"application/json"):
        self.status, self.body = status, body
        self.headers = [(b"content-type", content_type), (b"content-length", str(len(body)).encode())]

    async def __call__(self, scope, receive, send):
        await send({"type": "http.response.start", "status": self.status, "headers": self.headers})
        await send({"type": "http.response.body", "body": self.body})


def answer(value, status=200):
    return Answer(dumps(value), status)


def error(status, code, message):
    return Answer(dumps({"error": {"code": code, "message": message}}), status)


def header(scope, name):
    for k, v in scope["headers"]:
        if k == name:
            return v.decode("latin-1")
    return None


async def json_body(scope, receive):
    """The request's JSON body; only application/json is taken."""
    ctype = (header(scope, b"content-type") or "").split(";", 1)[0].strip().lower()
    if ctype != JSON:
        raise HttpError(415, "unsupported_media_type", "the body must be application/json")
    chunks, size = [], 0
    while True:
        msg = await receive()
        if msg["type"] == "http.disconnect":
            raise HttpError(400, "invalid_body", "the client went away")
        chunk = msg.get("body", b"")
        size += len(chunk)
        if size > MAX_BODY:
            raise HttpError(413, "body_too_large", "the body is larger than 1 MiB")
        chunks.append(chunk)
        if not msg.get("more_body"):
            break
    try:
        return strict_json(b"".join(chunks))
    except ValueError:
        raise HttpError(400, "invalid_json", "the body is not valid JSON") from None


class Guard:
    """Refuses requests whose Host header is not an address (DNS rebinding), that carry more
    than one Host, or that a page of another site sent: a browser names the page's origin in
    Origin, and only the server's own (what its Host says) may call, so that no page the user
    opens can write or read through a loopback or LAN server."""

    def __init__(self, app):
        self.app = app
        names = allowed_names()
        # Host header -> verdict; clients repeat the same few values
        self._allowed = Memo(lambda host: host_allowed(host, names), 1024)

    def _refusal(self, scope):
        host = origin = None
        hosts = 0
        for k, v in scope["headers"]:
            if k == b"host":
                hosts += 1
                host = v
            elif k == b"origin":
                origin = v
        if hosts > 1:
            return error(400, "bad_host", "the request carries more than one Host header")
        text = host.decode("latin-1") if host is not None else None
        if not self._allowed[text]:
            return error(421, "bad_host", "the Host header must be an IP address or localhost")
        if origin is not None and origin.lower() not in (b"http://" + host.lower(), b"https://" + host.lower()):
            return error(403, "cross_origin", "requests from pages of other sites are refused")
        return None

    async def __call__(self, scope, receive, send):
        if scope["type"] == "http":
            refusal = self._refusal(scope)
            if refusal is not None:
                await refusal(scope, receive, send)
                return
        await self.app(scope, receive, send)
