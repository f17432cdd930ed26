"""HTTP pieces shared by every served kind: the Host check, JSON bodies and answers."""
import ipaddress
import json
import os

from starlette.responses import Response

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
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def answer(value, status=200):
    return Response(dumps(value), status, media_type=JSON)


def error(status, code, message):
    return Response(dumps({"error": {"code": code, "message": message}}), status, media_type=JSON)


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
        return json.loads(b"".join(chunks))
    except ValueError:
        raise HttpError(400, "invalid_json", "the body is not valid JSON") from None


class Guard:
    """Refuses requests whose Host header is not an address (DNS rebinding)."""

    def __init__(self, app):
        self.app = app
        self.names = allowed_names()

    async def __call__(self, scope, receive, send):
        if scope["type"] == "http" and not host_allowed(header(scope, b"host"), self.names):
            await error(421, "bad_host", "the Host header must be an IP address or localhost")(scope, receive, send)
            return
        await self.app(scope, receive, send)
