"""HTTP plumbing of the stand-in: routing, JSON bodies, injected faults, the test-control
surface and the few web-app pages that a developer trying the sign-in flows needs."""
import base64
import html
import json
import re
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlencode, urlsplit

from cloud_standin.auth import DEVICE_GRANT, Auth
from cloud_standin.console import Console
from cloud_standin.errors import ApiError

MAX_BODY = 64 * 1024 * 1024


class Request:
    def __init__(self, handler, method, path, query, body):
        self.method = method
        self.path = path
        self.query = query
        self.raw = body
        self.headers = handler.headers

    def json(self):
        try:
            body = json.loads(self.raw or b"{}")
        except ValueError:
            raise ApiError(400, "invalid_request", "the body is not JSON") from None
        if not isinstance(body, dict):
            raise ApiError(400, "invalid_request", "the body is a JSON object")
        return body


class Faults:
    """Injected failures: for requests whose path starts with a prefix (and of one method, when
    given), wait `delay` seconds, then answer `status` with `error`, or drop the connection;
    with `drop_after`, serve the request and drop the connection instead of answering."""

    def __init__(self):
        self._lock = threading.Lock()
        self._rules = []

    def add(self, rule):
        if not isinstance(rule.get("path"), str):
            raise ApiError(400, "invalid_request", "a fault names a path prefix")
        with self._lock:
            self._rules.append(dict(rule))

    def clear(self):
        with self._lock:
            self._rules.clear()

    def take(self, method, path):
        with self._lock:
            for rule in self._rules:
                if path.startswith(rule["path"]) and rule.get("method", method) == method:
                    times = rule.get("times")
                    if times is not None:
                        if times <= 0:
                            continue
                        rule["times"] = times - 1
                    return rule
        return None


class State:
    def __init__(self, base_url):
        self.auth = Auth(base_url)
        self.console = Console(base_url, self.auth.config)
        self.faults = Faults()
        self.calls = []
        self.calls_lock = threading.Lock()

    def add_user(self, email, password):
        self.auth.add_user(email, password)

    def reset(self):
        self.auth.reset()
        self.console.reset()
        self.faults.clear()
        with self.calls_lock:
            self.calls.clear()

    def user_for(self, body):
        email = body.get("email") or "dev@velquor.test"
        if not isinstance(email, str):
            raise ApiError(400, "invalid_request", "email is a text")
        return self.auth.user(email)


ROUTES = []


def route(method, pattern):
    rx = re.compile("^" + pattern + "$")

    def deco(fn):
        ROUTES.append((method, rx, fn))
        return fn

    return deco


def _me(st, req):
    return st.auth.authenticate(req.headers.get("Authorization"))


# Sign-in and session

@route("GET", r"/\.well-known/jwks\.json")
def jwks(st, req):
    return st.auth.signer.jwks()


@route("POST", r"/v1/auth/desktop/exchange")
def desktop_exchange(st, req):
    body = req.json()
    return st.auth.exchange(body.get("code"), body.get("code_verifier"))


@route("POST", r"/v1/auth/device")
def device_start(st, req):
    return st.auth.device_start(req.json().get("device_fingerprint"))


@route("POST", r"/v1/auth/token")
def token(st, req):
    body = req.json()
    grant = body.get("grant_type")
    if grant == DEVICE_GRANT:
        return st.auth.device_poll(body.get("device_code"))
    if grant == "refresh_token":
        return st.auth.refresh_grant(body.get("refresh_token"))
    raise ApiError(400, "unsupported_grant_type", "grant_type is the device code or refresh_token")


@route("POST", r"/v1/auth/password")
def password(st, req):
    body = req.json()
    return st.auth.password(body.get("email"), body.get("password"))


@route("POST", r"/v1/auth/revoke")
def revoke(st, req):
    st.auth.revoke(req.json().get("token"))
    return {}


@route("GET", r"/v1/me")
def me(st, req):
    u = _me(st, req)
    return {"sub": u["sub"], "email": u["email"], "exp": u["exp"]}


# Console

@route("GET", r"/v1/health")
def health(st, req):
    if req.headers.get("Authorization"):
        _me(st, req)
    return {"ok": True, **st.console.capabilities()}


@route("GET", r"/v1/capabilities")
def capabilities(st, req):
    _me(st, req)
    return st.console.capabilities()


@route("GET", r"/v1/workspaces")
def workspaces(st, req):
    return st.console.workspaces(_me(st, req))


@route("GET", r"/v1/workspaces/(?P<ws>[^/]+)/projects")
def projects(st, req, ws):
    return st.console.projects(_me(st, req), ws)


@route("POST", r"/v1/workspaces/(?P<ws>[^/]+)/artifacts")
def create_artifact(st, req, ws):
    return 201, st.console.create_artifact(_me(st, req), ws, req.json())


@route("PUT", r"/v1/artifacts/(?P<art>[^/]+)/content")
def upload(st, req, art):
    return st.console.upload(_me(st, req), art, req.raw)


@route("DELETE", r"/v1/artifacts/(?P<art>[^/]+)")
def delete_artifact(st, req, art):
    return st.console.delete_artifact(_me(st, req), art)


@route("POST", r"/v1/workspaces/(?P<ws>[^/]+)/draft-artifacts")
def draft_artifact(st, req, ws):
    return 201, st.console.save_draft_artifact(_me(st, req), ws, req.json())


@route("POST", r"/v1/workspaces/(?P<ws>[^/]+)/deployments")
def deploy(st, req, ws):
    return 201, st.console.deploy(_me(st, req), ws, req.json())


@route("GET", r"/v1/policy-foundation")
def get_foundation(st, req):
    return st.console.policy_foundation(_me(st, req))


@route("PUT", r"/v1/policy-foundation")
def put_foundation(st, req):
    return st.console.policy_foundation(_me(st, req), req.json())


@route("GET", r"/v1/generations/(?P<gen>[^/]+)")
def generation(st, req, gen):
    return st.console.manifest(gen)


@route("GET", r"/v1/generations/(?P<gen>[^/]+)/bundle\.zip")
def bundle(st, req, gen):
    data, moved = st.console.bundle(gen)
    if moved:
        return 302, b"", "text/plain", {"Location": moved}
    return 200, data, "application/zip"


@route("POST", r"/v1/(?P<kind>drafts|history)/batch")
def batch(st, req, kind):
    return st.console.batch(_me(st, req), kind, req.json())


@route("GET", r"/v1/(?P<kind>drafts|history)/changes")
def changes(st, req, kind):
    return st.console.changes(_me(st, req), kind, req.query)


@route("GET", r"/v1/(?P<kind>drafts|history)/(?P<id_>[^/]+)")
def record(st, req, kind, id_):
    return st.console.record(_me(st, req), kind, id_)


# Test control

@route("POST", r"/_control/reset")
def c_reset(st, req):
    st.reset()
    return {}


@route("POST", r"/_control/config")
def c_config(st, req):
    st.auth.config.update(req.json())
    return {}


@route("POST", r"/_control/faults")
def c_fault(st, req):
    st.faults.add(req.json())
    return {}


@route("DELETE", r"/_control/faults")
def c_faults_clear(st, req):
    st.faults.clear()
    return {}


@route("GET", r"/_control/calls")
def c_calls(st, req):
    with st.calls_lock:
        return {"calls": [{"method": m, "path": p} for m, p in st.calls]}


@route("POST", r"/_control/users")
def c_user(st, req):
    body = req.json()
    st.add_user(body.get("email"), body.get("password"))
    return st.auth.user(body["email"]) | {"password": None}


@route("POST", r"/_control/codes")
def c_code(st, req):
    body = req.json()
    return {"code": st.auth.issue_code(body.get("challenge"), st.user_for(body)["email"])}


@route("POST", r"/_control/devices/(?P<action>approve|deny)")
def c_device(st, req, action):
    body = req.json()
    st.auth.device_decide(body.get("user_code"), action == "approve", st.user_for(body)["email"])
    return {}


@route("POST", r"/_control/tokens")
def c_token(st, req):
    body = req.json()
    return {"token": st.auth.api_token(st.user_for(body)["email"], body.get("ttl"))}


@route("POST", r"/_control/sessions/(?P<action>revoke|delete|expire)")
def c_sessions(st, req, action):
    return {"sessions": st.auth.session_of(st.user_for(req.json())["email"], action)}


@route("POST", r"/_control/workspaces")
def c_workspace(st, req):
    body = req.json()
    return st.console.add_workspace(st.user_for(body), body.get("name") or "Workspace")


@route("POST", r"/_control/generations")
def c_generation(st, req):
    body = req.json()
    try:
        data = base64.b64decode(body.get("zip_base64") or "", validate=True)
    except ValueError:
        raise ApiError(400, "invalid_request", "zip_base64 is base64") from None
    return st.console.add_generation(body, data)


@route("GET", r"/_control/accounts")
def c_account(st, req):
    acc = st.console.account(st.user_for(req.query))
    return {"artifacts": list(acc.artifacts.values()), "draft_artifacts": list(acc.draft_artifacts.values()),
            "deployments": list(acc.deployments.values()), "attribute_schema": acc.attribute_schema,
            "drafts": acc.drafts.changes(0, 10**9)["changes"], "history": acc.history.changes(0, 10**9)["changes"]}


# Web-app pages for trying the flows by hand: each asks for an e-mail and does the rest.

def _page(title, body):
    return 200, f"<!doctype html><title>{title}</title><h1>{title}</h1>{body}".encode(), "text/html; charset=utf-8"


def _form(fields, extra=""):
    hidden = "".join(f'<input type="hidden" name="{html.escape(k)}" value="{html.escape(v)}">'
                     for k, v in fields.items())
    return (f'<form method="get">{hidden}<label>E-mail <input name="email" value="dev@velquor.test">'
            f'</label> {extra}<button>Continue</button></form>')


@route("GET", r"/login")
def login_page(st, req):
    challenge = req.query.get("challenge", "")
    if "email" not in req.query:
        return _page("Sign in to the stand-in", _form({"challenge": challenge, "from": "desktop"}))
    code = st.auth.issue_code(challenge, st.user_for(req.query)["email"])
    return 302, b"", "text/plain", {"Location": "velquor://auth-callback?" + urlencode({"code": code})}


@route("GET", r"/device")
def device_page(st, req):
    q = req.query
    if "email" not in q:
        choice = '<label><input type="radio" name="decision" value="approve" checked>approve</label>' \
                 '<label><input type="radio" name="decision" value="deny">deny</label>'
        return _page("Authorise a device", _form({"user_code": q.get("user_code", "")}, choice))
    st.auth.device_decide(q.get("user_code"), q.get("decision") != "deny", q["email"])
    return _page("Done", "<p>You can return to the app.</p>")


@route("GET", r"/settings/api-dravin/tokens")
def token_page(st, req):
    if "email" not in req.query:
        return _page("API tokens", _form({}))
    token_text = html.escape(st.auth.api_token(st.user_for(req.query)["email"]))
    return _page("API token", f"<p>Paste this into the app:</p><textarea cols=80 rows=6>{token_text}</textarea>")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "cloud-standin"

    def log_message(self, fmt, *args):  # quiet: tests read calls through /_control/calls
        pass

    def _handle(self):
        st = self.server.state
        parts = urlsplit(self.path)
        path = parts.path
        query = dict(parse_qsl(parts.query, keep_blank_values=True))
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            self._send(413, {"error": "payload_too_large", "error_description": "the body is too large"})
            self.close_connection = True
            return
        body = self.rfile.read(length) if length else b""
        fault = None
        if not path.startswith("/_control/"):
            with st.calls_lock:
                st.calls.append((self.command, path))
            fault = st.faults.take(self.command, path)
            if fault is not None and fault.get("drop_after"):
                pass  # handled below: the request is served, its answer never sent
            elif fault is not None:
                time.sleep(fault.get("delay", 0))
                if fault.get("drop"):
                    self.close_connection = True
                    return
                if "status" in fault:
                    self._send(fault["status"], {"error": fault.get("error", "injected"),
                                                 "error_description": "injected fault"})
                    return
        for method, rx, fn in ROUTES:
            m = rx.match(path)
            if m and method == self.command:
                try:
                    result = fn(st, Request(self, self.command, path, query, body), **m.groupdict())
                except ApiError as exc:
                    self._send(exc.status, exc.body)
                    return
                if fault is not None and fault.get("drop_after"):
                    self.close_connection = True
                    return
                status, headers, ctype = 200, {}, None
                if isinstance(result, tuple):
                    status, result, *rest = result
                    ctype = rest[0] if rest else None
                    headers = rest[1] if len(rest) > 1 else {}
                self._send(status, result, ctype, headers)
                return
        self._send(404, {"error": "not_found", "error_description": "no such endpoint"})

    def _send(self, status, body, ctype=None, headers=None):
        if isinstance(body, (bytes, bytearray)):
            data = bytes(body)
        else:
            data = json.dumps(body).encode()
            ctype = "application/json"
        self.send_response(status)
        self.send_header("Content-Type", ctype or "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = _handle


class Standin(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, host="127.0.0.1", port=0):
        super().__init__((host, port), Handler)
        h = f"[{host}]" if ":" in host else host
        self.url = f"http://{h}:{self.server_address[1]}"
        self.state = State(self.url)

    def start(self):
        """Serves on a background thread; for tests that run it in their own process."""
        threading.Thread(target=self.serve_forever, daemon=True, name="cloud-standin").start()
        return self
