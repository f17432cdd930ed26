"""The one client of the cloud service's HTTP contract (docs/cloud-contract.md).

Every function takes the bearer token it needs and gives the decoded JSON answer, or raises
CloudError (the service answered with an error) or http.Unreachable. `reachability` keeps the
outcome of the last call: any answer below 500 counts as the service being there."""
import hashlib
import json
import threading
import time
from urllib.parse import quote, urlencode, urljoin, urlsplit

from sidecar.cloud import http, settings
from sidecar.cloud.http import Unreachable

DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"
MAX_REDIRECTS = 3
TOKEN_ERRORS = ("token_invalid", "token_expired", "token_revoked", "session_expired", "token_orphaned")


class CloudError(Exception):
    def __init__(self, status, code, description=None, body=None):
        super().__init__(code)
        self.status = status
        self.code = code
        self.description = description
        self.body = body if isinstance(body, dict) else {}


class Reachability:
    def __init__(self):
        self._lock = threading.Lock()
        self.last_at = None
        self.last_ok = False

    def note(self, ok):
        with self._lock:
            self.last_at = time.monotonic()
            self.last_ok = ok

    def online(self, within=60.0):
        with self._lock:
            return self.last_ok and self.last_at is not None and time.monotonic() - self.last_at <= within


reachability = Reachability()


def _send(method, url, body=None, headers=None, max_body=http.MAX_BODY):
    try:
        resp = http.exchange(method, url, body=body, headers=headers, max_body=max_body)
    except Unreachable:
        reachability.note(False)
        raise
    reachability.note(resp.status < 500)
    return resp


def _call(method, path, token=None, payload=None, data=None, content_type=None, query=None):
    url = settings.api_url() + path + (f"?{urlencode(query)}" if query else "")
    headers = {"Accept": "application/json"}
    body = None
    if payload is not None:
        body = json.dumps(payload, separators=(",", ":")).encode()
        headers["Content-Type"] = "application/json"
    elif data is not None:
        body = data
        headers["Content-Type"] = content_type or "application/octet-stream"
    if token:
        headers["Authorization"] = "Bearer " + token
    resp = _send(method, url, body, headers)
    answer = resp.json()
    if resp.status >= 300:
        answer = answer if isinstance(answer, dict) else {}
        code = answer.get("error") if isinstance(answer.get("error"), str) else f"http_{resp.status}"
        raise CloudError(resp.status, code, answer.get("error_description"), answer)
    if not isinstance(answer, dict):
        raise CloudError(resp.status, "bad_answer", "the answer is not a JSON object")
    return answer


def _seg(text):
    return quote(text, safe="")


# Sign-in and session

def exchange_code(code, verifier):
    return _call("POST", "/v1/auth/desktop/exchange", payload={"code": code, "code_verifier": verifier})


def password_grant(email, password):
    return _call("POST", "/v1/auth/password", payload={"email": email, "password": password})


def device_start(fingerprint):
    return _call("POST", "/v1/auth/device", payload={"client_id": "api-dravin", "device_fingerprint": fingerprint})


def device_poll(device_code):
    return _call("POST", "/v1/auth/token", payload={"grant_type": DEVICE_GRANT, "device_code": device_code})


def refresh(refresh_token):
    return _call("POST", "/v1/auth/token", payload={"grant_type": "refresh_token", "refresh_token": refresh_token})


def revoke(token, hint):
    return _call("POST", "/v1/auth/revoke", payload={"token": token, "token_type_hint": hint})


def me(token):
    return _call("GET", "/v1/me", token)


# Console

def health(token):
    return _call("GET", "/v1/health", token)


def capabilities(token):
    return _call("GET", "/v1/capabilities", token)


def workspaces(token):
    return _call("GET", "/v1/workspaces", token)


def projects(token, workspace_id):
    return _call("GET", f"/v1/workspaces/{_seg(workspace_id)}/projects", token)


def create_artifact(token, workspace_id, meta, data):
    """The artifact record ("pending") and the address its archive goes to, which must be on
    the service's own origin: the bearer goes nowhere else."""
    meta = dict(meta, size=len(data), sha256=hashlib.sha256(data).hexdigest())
    created = _call("POST", f"/v1/workspaces/{_seg(workspace_id)}/artifacts", token, payload=meta)
    upload_url = created.get("upload_url")
    art_id = (created.get("artifact") or {}).get("id") if isinstance(created.get("artifact"), dict) else None
    if not isinstance(upload_url, str) or settings.origin_of(upload_url) != settings.origin_of(settings.api_url()):
        raise CloudError(502, "upload_refused", "the upload address is not on the service's origin")
    return art_id, upload_url


def upload_artifact(token, upload_url, data):
    return _call("PUT", urlsplit(upload_url).path, token, data=data, content_type="application/zip")


def delete_artifact(token, artifact_id):
    return _call("DELETE", f"/v1/artifacts/{_seg(artifact_id)}", token)


def save_draft_artifact(token, workspace_id, body):
    return _call("POST", f"/v1/workspaces/{_seg(workspace_id)}/draft-artifacts", token, payload=body)


def deploy(token, workspace_id, body):
    return _call("POST", f"/v1/workspaces/{_seg(workspace_id)}/deployments", token, payload=body)


def get_foundation(token):
    return _call("GET", "/v1/policy-foundation", token)


def put_foundation(token, schema):
    return _call("PUT", "/v1/policy-foundation", token, payload={"attribute_schema": schema})


def generation(token, generation_id):
    return _call("GET", f"/v1/generations/{_seg(generation_id)}", token)


def download(url, token, allowed, max_bytes):
    """The bytes at `url`, following at most three redirects. `allowed(url)` vets every
    address; the bearer is sent only while the address is on the service's origin."""
    api_origin = settings.origin_of(settings.api_url())
    for _ in range(MAX_REDIRECTS + 1):
        if not allowed(url):
            raise CloudError(400, "download_refused", "the download address is not allowed")
        headers = {}
        if token and settings.origin_of(url) == api_origin:
            headers["Authorization"] = "Bearer " + token
        resp = _send("GET", url, headers=headers, max_body=max_bytes)
        if resp.status in (301, 302, 303, 307, 308) and resp.headers.get("location"):
            url = urljoin(url, resp.headers["location"])
            continue
        if resp.status != 200:
            answer = resp.json() if isinstance(resp.json(), dict) else {}
            raise CloudError(resp.status, answer.get("error") or f"http_{resp.status}", None, answer)
        return resp.body
    raise CloudError(400, "download_refused", "too many redirects")


# Synchronised drafts and history ("drafts" or "history")

def push(token, kind, puts):
    return _call("POST", f"/v1/{kind}/batch", token, payload={"puts": puts})


def changes(token, kind, since):
    return _call("GET", f"/v1/{kind}/changes", token, query={"since": since})


def record(token, kind, id_):
    return _call("GET", f"/v1/{kind}/{_seg(id_)}", token)
