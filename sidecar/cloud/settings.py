"""The service's addresses. https in production; plain http only for a loopback stand-in."""
import os
from urllib.parse import urlsplit

from sidecar.errors import MethodError

DEFAULT_CONSOLE = "https://halvorn.velquor.example"
DEFAULT_API = "https://api.halvorn.velquor.example"
LOOPBACK = ("127.0.0.1", "localhost", "::1")


def _origin(url):
    u = urlsplit(url)
    host = (u.hostname or "").lower()
    if u.username or u.password or not host:
        return None
    if u.scheme == "https" or (u.scheme == "http" and host in LOOPBACK):
        port = u.port or (443 if u.scheme == "https" else 80)  # an explicit default port is the same origin
        return f"{u.scheme}://{host}:{port}"
    return None


def origin_of(url):
    """scheme://host[:port] of an acceptable address, else None."""
    try:
        return _origin(url)
    except ValueError:
        return None


def _setting(name, default):
    value = (os.environ.get(name) or default).rstrip("/")
    if origin_of(value) is None:
        raise MethodError("auth.hv_unreachable", f"{name} must be an https address (http only on loopback)")
    return value


def api_url():
    return _setting("VELQUOR_CLOUD_API_URL", DEFAULT_API)


def console_url():
    """The cloud web app: sign-in page, token page, workspace pages (`halvorn_url`)."""
    return _setting("VELQUOR_CLOUD_CONSOLE_URL", DEFAULT_CONSOLE)


def download_hosts():
    """Hosts of https pickup downloads, as the shell's run-link check has them: a list
    setting, else the console's host."""
    listed = [h.strip().lower() for h in os.environ.get("VELQUOR_RUN_DOWNLOAD_HOSTS", "").split(",") if h.strip()]
    return listed or [urlsplit(console_url()).hostname]
