"""The stand-in's contract, exercised with the sidecar's own client in this process."""
import hashlib
import time

import jwt
import pytest

from sidecar.cloud import cloud_client as cc
from sidecar.cloud.cloud_client import CloudError
from sidecar.tests.cloud_env import pkce


@pytest.fixture
def api(cloud, monkeypatch):
    monkeypatch.setenv("VELQUOR_CLOUD_API_URL", cloud.url)
    return cloud


def grant(api, email="ana@example.test"):
    verifier, challenge = pkce()
    return cc.exchange_code(api.code(challenge, email), verifier)


def refused(fn, *args):
    with pytest.raises(CloudError) as info:
        fn(*args)
    return info.value


def test_access_tokens_are_rs256_jwts_verifiable_with_the_jwks(api):
    g = grant(api)
    header = jwt.get_unverified_header(g["access_token"])
    key = next(k for k in cc._call("GET", "/.well-known/jwks.json")["keys"] if k["kid"] == header["kid"])
    claims = jwt.decode(g["access_token"], jwt.PyJWK(key).key, algorithms=["RS256"], audience="api-dravin")
    assert claims["sub"] == g["user"]["sub"] and claims["email"] == "ana@example.test"
    tampered = g["access_token"][:-4] + ("AAAA" if not g["access_token"].endswith("AAAA") else "BBBB")
    assert refused(cc.me, tampered).code == "token_invalid"


def test_refresh_rotates_and_a_reused_token_revokes_the_family(api):
    first = grant(api)
    second = cc.refresh(first["refresh_token"])
    assert second["refresh_token"] != first["refresh_token"]
    assert cc.me(second["access_token"])["email"] == "ana@example.test"
    err = refused(cc.refresh, first["refresh_token"])
    assert err.status == 400 and err.code == "token_revoked"
    assert refused(cc.me, second["access_token"]).code == "token_revoked"
    assert refused(cc.refresh, second["refresh_token"]).code == "token_revoked"
    assert refused(cc.refresh, "never-issued").code == "token_invalid"


def test_revocation_answers_alike_for_known_and_unknown_tokens(api):
    g = grant(api)
    assert cc.revoke("never-issued", "refresh_token") == {}
    assert cc.revoke(g["access_token"], "access_token") == {}
    assert refused(cc.me, g["access_token"]).code == "token_revoked"


def test_expired_tokens_name_their_expiry(api):
    err = refused(cc.me, api.token(ttl=-30))
    assert err.status == 401 and err.code == "token_expired" and err.body["expired_at"] < time.time()


def test_artifact_upload_checks_size_and_digest(api):
    token = grant(api)["access_token"]
    ws = cc.workspaces(token)["workspaces"][0]["id"]
    art_id, upload_url = cc.create_artifact(token, ws, {"name": "a", "version": "v1"}, b"PK\x03\x04 archive")
    art = cc.upload_artifact(token, upload_url, b"PK\x03\x04 archive")["artifact"]
    assert art["id"] == art_id
    assert art["status"] == "ready" and art["sha256"] == hashlib.sha256(b"PK\x03\x04 archive").hexdigest()
    assert refused(cc.delete_artifact, token, art_id).code == "not_pending"
    created = cc._call("POST", f"/v1/workspaces/{ws}/artifacts", token,
                       payload={"name": "b", "size": 3, "sha256": "0" * 64})
    upload = created["upload_url"].split(api.url, 1)[1]
    assert refused(cc._call, "PUT", upload, token, None, b"abc", "application/zip").code == "digest_mismatch"
    assert cc.delete_artifact(token, created["artifact"]["id"]) == {}  # still pending: removable
    assert refused(cc.delete_artifact, token, created["artifact"]["id"]).code == "not_found"
    assert refused(cc.workspaces, None).code == "token_invalid"


def test_change_feed_pages_by_cursor_and_refuses_stale_writes(api, monkeypatch):
    token = grant(api)["access_token"]
    monkeypatch.setattr("cloud_standin.console.MAX_BATCH", 3)
    puts = [{"id": f"d{i}", "base_revision": 0, "record": {"name": str(i)}} for i in range(3)]
    assert [r["revision"] for r in cc.push(token, "drafts", puts)["results"]] == [1, 1, 1]
    more = [{"id": "d3", "base_revision": 0, "record": {}}, {"id": "d0", "base_revision": 0, "record": {}}]
    results = cc.push(token, "drafts", more)["results"]
    assert results[0]["revision"] == 1
    assert results[1]["error"] == "stale_revision" and results[1]["remote"]["revision"] == 1
    page = cc.changes(token, "drafts", "0")
    assert [c["id"] for c in page["changes"]] == ["d0", "d1", "d2"] and page["has_more"]
    rest = cc.changes(token, "drafts", page["cursor"])
    assert [c["id"] for c in rest["changes"]] == ["d3"] and not rest["has_more"]
    assert cc.changes(token, "drafts", rest["cursor"])["changes"] == []
    other = grant(api, "bo@example.test")["access_token"]
    assert cc.changes(other, "drafts", "0")["changes"] == []  # accounts see only their own


def test_the_stand_in_runs_on_its_own(monkeypatch):
    import subprocess

    from sidecar.tests.sidecar_proc import PYTHON, ROOT

    proc = subprocess.Popen([PYTHON, "-m", "cloud_standin", "--port", "0", "--user", "dev@example.test:pw"],
                            cwd=ROOT, stdout=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline()
        assert line.startswith("cloud stand-in on http://127.0.0.1:"), line
        monkeypatch.setenv("VELQUOR_CLOUD_API_URL", line.split(" on ", 1)[1].strip())
        assert cc.health(None)["ok"] is True
        assert cc.me(cc.password_grant("dev@example.test", "pw")["access_token"])["email"] == "dev@example.test"
    finally:
        proc.terminate()
        assert proc.wait(timeout=10) == 0
