"""Sign-in flows, the session's upkeep and the secret store, through frames against the stand-in."""
import json
import time

import pytest

from sidecar.tests.cloud_env import mode, pkce


def snapshot_auth(proc):
    return proc.call("status.snapshot", {})["auth"]


def test_desktop_exchange_signs_in_and_keeps_tokens_in_a_private_file(cloud, cloud_sidecar):
    sc = cloud_sidecar
    assert snapshot_auth(sc)["session_state"] == "not_signed_in"
    answer = sc.sign_in(cloud)
    assert answer["email"] == "ana@example.test"
    auth = snapshot_auth(sc)
    assert auth["session_state"] == "active" and auth["email"] == "ana@example.test" and auth["jwt_exp"] > time.time()
    assert sc.call("auth.session", {})["cloud_user"]["sub"] == auth["sub"]
    assert mode(sc.secret_file) == 0o600 and mode(sc.secret_file.parent) == 0o700
    tokens = sc.stored_tokens()

    sc.call("auth.clear_jwt", {})
    assert not sc.secret_file.exists()
    assert snapshot_auth(sc)["session_state"] == "not_signed_in"
    sc.close()
    seen = json.dumps(sc.frames) + sc.stderr
    for secret in (tokens["access_token"], tokens["refresh_token"]):
        assert secret not in seen


@pytest.mark.parametrize("case", ["wrong verifier", "reused", "expired", "foreign challenge"])
def test_desktop_exchange_refusals_store_nothing(cloud, cloud_sidecar, case):
    sc = cloud_sidecar
    verifier, challenge = pkce()
    if case == "expired":
        cloud.control("config", {"code_ttl": 1})
    code = cloud.code(pkce()[1] if case == "foreign challenge" else challenge)
    if case == "reused":
        assert sc.call("auth.complete_desktop_exchange", {"code": code, "verifier": verifier})["stored"]
        sc.call("auth.clear_jwt", {})
    if case == "expired":
        time.sleep(1.1)
    used = "not the verifier" if case == "wrong verifier" else verifier
    answer = sc.call("auth.complete_desktop_exchange", {"code": code, "verifier": used + ("x" * (case == "wrong verifier"))})
    assert "error" in answer and "stored" not in answer
    assert snapshot_auth(sc)["session_state"] == "not_signed_in"
    assert not sc.secret_file.exists()


def test_two_exchanges_of_one_code_make_one_call_and_share_the_answer(cloud, cloud_sidecar):
    sc = cloud_sidecar
    cloud.control("faults", {"path": "/v1/auth/desktop/exchange", "delay": 0.5, "times": 1})
    verifier, challenge = pkce()
    code = cloud.code(challenge)
    ids = [sc.start("auth.complete_desktop_exchange", {"code": code, "verifier": verifier}) for _ in range(2)]
    answers = [sc.next(i)["payload"] for i in ids]
    assert answers[0] == answers[1] and answers[0]["stored"]
    assert len(cloud.calls("/v1/auth/desktop/exchange")) == 1


def test_browser_sign_in_of_another_account_waits_for_a_yes(cloud, cloud_sidecar):
    sc = cloud_sidecar
    sc.sign_in(cloud)  # ana
    same_verifier, same_challenge = pkce()
    same = sc.call("auth.complete_desktop_exchange",
                   {"code": cloud.code(same_challenge), "verifier": same_verifier})
    assert same["stored"]  # the same account again: no question

    verifier, challenge = pkce()
    exchange = {"code": cloud.code(challenge, "bo@example.test"), "verifier": verifier}
    assert sc.call("auth.complete_desktop_exchange", exchange) == {
        "confirm": True, "current_email": "ana@example.test", "new_email": "bo@example.test"}
    assert snapshot_auth(sc)["email"] == "ana@example.test"
    # the code is spent at the service: the yes installs the grant held for it
    assert sc.call("auth.complete_desktop_exchange", dict(exchange, replace=True))["email"] == "bo@example.test"
    assert snapshot_auth(sc)["email"] == "bo@example.test"
    assert len(cloud.calls("/v1/auth/desktop/exchange")) == 3
    # held once: a second yes has nothing left and the service refuses the used code
    assert "error" in sc.call("auth.complete_desktop_exchange", dict(exchange, replace=True))


def test_device_flow_pending_slow_down_approve(cloud, cloud_sidecar):
    sc = cloud_sidecar
    cloud.control("config", {"device_interval": 1})
    start = sc.call("auth.device_start", {"device_fingerprint": "desktop-1"})
    assert set(start) == {"device_code", "user_code", "verification_uri", "verification_uri_complete",
                          "expires_in", "interval"}
    poll = {"device_code": start["device_code"]}
    assert sc.call("auth.device_poll", poll)["status"] == "pending"
    assert sc.call("auth.device_poll", poll)["status"] == "slow_down"
    cloud.control("devices/approve", {"user_code": start["user_code"], "email": "dev@example.test"})
    assert sc.call("auth.device_poll", poll)["stored"]
    assert snapshot_auth(sc)["email"] == "dev@example.test"
    assert sc.call("auth.device_poll", poll)["status"] == "expired"  # a device code signs in once


@pytest.mark.parametrize("ending, status", [("deny", "denied"), ("expire", "expired")])
def test_device_flow_denied_or_expired(cloud, cloud_sidecar, ending, status):
    sc = cloud_sidecar
    if ending == "expire":
        cloud.control("config", {"device_ttl": 1})
    start = sc.call("auth.device_start", {"device_fingerprint": "desktop-1"})
    if ending == "deny":
        cloud.control("devices/deny", {"user_code": start["user_code"]})
    else:
        time.sleep(1.1)
    assert sc.call("auth.device_poll", {"device_code": start["device_code"]}) == {"status": status}
    assert snapshot_auth(sc)["session_state"] == "not_signed_in"


def test_paste_token_verifies_and_asks_before_switching_accounts(cloud, cloud_sidecar):
    sc = cloud_sidecar
    assert sc.call("auth.paste_token", {"jwt": cloud.token("ana@example.test"), "replace": False})["stored"]
    other = cloud.token("bo@example.test")
    answer = sc.call("auth.paste_token", {"jwt": other, "replace": False})
    assert answer == {"confirm": True, "current_email": "ana@example.test", "pasted_email": "bo@example.test"}
    assert snapshot_auth(sc)["email"] == "ana@example.test"
    assert sc.call("auth.paste_token", {"jwt": other, "replace": True})["stored"]
    assert snapshot_auth(sc)["email"] == "bo@example.test"
    assert sc.call("auth.refresh", {})["refreshed"] is False  # a pasted token has no refresh token


def test_paste_token_refusals(cloud, cloud_sidecar):
    sc = cloud_sidecar
    assert sc.error("auth.paste_token", {"jwt": "not.a.token", "replace": False})["code"] == "auth.token_invalid"
    expired = sc.error("auth.paste_token", {"jwt": cloud.token(ttl=-60), "replace": False})
    assert expired["code"] == "auth.token_expired"
    assert expired["details"]["context"]["expired_at"] < time.time()
    revoked = cloud.token()
    cloud.control("sessions/revoke", {"email": "ana@example.test"})
    assert sc.error("auth.paste_token", {"jwt": revoked, "replace": False})["code"] == "auth.token_revoked"
    assert not sc.secret_file.exists()


def test_five_refreshes_at_once_make_one_call(cloud, cloud_sidecar):
    sc = cloud_sidecar
    sc.sign_in(cloud)
    before = sc.stored_tokens()
    cloud.control("faults", {"path": "/v1/auth/token", "delay": 0.5, "times": 1})
    ids = [sc.start("auth.refresh", {}) for _ in range(5)]
    answers = [sc.next(i)["payload"] for i in ids]
    assert all(a["refreshed"] for a in answers) and len({a["exp"] for a in answers}) == 1
    assert len(cloud.calls("/v1/auth/token")) == 1
    after = sc.stored_tokens()
    assert after["refresh_token"] != before["refresh_token"]
    assert sc.call("halvorn.list_workspaces", {})  # the rotated tokens work


@pytest.mark.parametrize("signed_in_by", ["desktop exchange", "pasted token"])
@pytest.mark.parametrize("action, code, state", [
    ("revoke", "auth.token_revoked", "revoked"),
    ("delete", "auth.token_orphaned", "revoked"),
    ("expire", "auth.session_expired", "expired"),
])
def test_refresh_failures_map_to_reauthentication_codes(cloud, cloud_sidecar, signed_in_by, action, code, state):
    sc = cloud_sidecar
    if signed_in_by == "pasted token":
        sc.call("auth.paste_token", {"jwt": cloud.token("ana@example.test"), "replace": False})
    else:
        sc.sign_in(cloud)
    cloud.control("sessions/" + action, {"email": "ana@example.test"})
    assert sc.error("auth.refresh", {})["code"] == code
    assert snapshot_auth(sc)["session_state"] == state


def test_expired_access_token_is_refreshed_on_use(cloud, cloud_sidecar):
    sc = cloud_sidecar
    cloud.control("config", {"access_ttl": 1})
    sc.sign_in(cloud)
    time.sleep(1.1)
    assert sc.call("halvorn.list_workspaces", {})[0]["name"] == "Personal"
    assert len(cloud.calls("/v1/auth/token")) >= 1


def test_a_token_about_to_expire_still_serves_while_refresh_cannot_reach_the_service(cloud, cloud_sidecar):
    sc = cloud_sidecar
    cloud.control("config", {"access_ttl": 30})  # inside the lead time: every call refreshes first
    sc.sign_in(cloud)
    cloud.control("faults", {"path": "/v1/auth/token", "drop": True})
    assert sc.call("halvorn.list_workspaces", {})[0]["name"] == "Personal"
    assert snapshot_auth(sc)["session_state"] == "active"


def test_revoke_ends_the_session_at_the_service(cloud, cloud_sidecar):
    sc = cloud_sidecar
    sc.sign_in(cloud)
    assert sc.call("auth.revoke", {}) == {"revoked": True}
    assert sc.error("halvorn.list_workspaces", {})["code"] == "auth.token_revoked"
    sc.call("auth.clear_jwt", {})
    assert sc.call("auth.revoke", {}) == {"revoked": False}


def test_password_login_and_logout(cloud, cloud_sidecar):
    sc = cloud_sidecar
    cloud.control("users", {"email": "pw@example.test", "password": "correct horse"})
    assert sc.error("auth.login", {"email": "pw@example.test", "password": "wrong"})["code"] == "auth.token_invalid"
    assert sc.call("auth.login", {"email": "pw@example.test", "password": "correct horse"})["stored"]
    assert sc.call("auth.cloud_signin", {})["signed_in"]
    sc.call("auth.logout", {})
    assert not sc.secret_file.exists()
    assert sc.call("auth.cloud_signin", {}) == {"signed_in": False, "cloud_user": None}


def test_open_signin_url_only_under_the_web_app(cloud, cloud_sidecar):
    sc = cloud_sidecar
    for url in ("https://evil.example/login", "http://example.test/login", "file:///etc/passwd",
                cloud.url.replace("127.0.0.1", "localhost") + "/login"):
        assert "error" in sc.call("auth.open_signin_url", {"url": url}), url
    good = cloud.url + "/login?from=desktop&challenge=x&app=api-dravin"
    assert sc.call("auth.open_signin_url", {"url": good}) == {"opened": True}
    deadline = time.time() + 10
    while not sc.opened() and time.time() < deadline:
        time.sleep(0.05)
    assert sc.opened() == [good]


def test_stalled_service_leaves_the_sidecar_answering_and_the_call_times_out(cloud, cloud_sidecar):
    sc = cloud_sidecar
    sc.sign_in(cloud)
    cloud.control("faults", {"path": "/v1/workspaces", "delay": 40, "times": 1})
    started = time.monotonic()
    slow = sc.start("halvorn.list_workspaces", {})
    time.sleep(0.3)
    for _ in range(5):
        t = time.monotonic()
        sc.call("ping", {})
        sc.call("status.snapshot", {})
        assert time.monotonic() - t < 2
    assert sc.pending(slow) == 0
    assert sc.next(slow, timeout=60)["error"]["code"] == "auth.hv_unreachable"
    assert time.monotonic() - started < 40  # the call's own time-out ended it, not the stall


def test_service_faults_map_to_network_and_server_codes(cloud, cloud_sidecar, tmp_path):
    sc = cloud_sidecar
    sc.sign_in(cloud)
    cloud.control("faults", {"path": "/v1/workspaces", "status": 503, "times": 1})
    assert sc.error("halvorn.list_workspaces", {})["code"] == "auth.hv_error"
    cloud.control("faults", {"path": "/v1/workspaces", "drop": True, "times": 1})
    assert sc.error("halvorn.list_workspaces", {})["code"] == "auth.hv_unreachable"
    assert sc.call("status.snapshot", {})["online"] is False
    assert sc.call("halvorn.list_workspaces", {})
    assert sc.call("status.snapshot", {})["online"] is True


def test_session_survives_a_restart(cloud, cloud_sidecar):
    sc = cloud_sidecar
    email = sc.sign_in(cloud)["email"]
    sc.close()
    again = cloud_sidecar.make("a")
    assert snapshot_auth(again)["email"] == email


def test_health_probe_makes_online_true_without_any_call(cloud, cloud_sidecar):
    cloud_sidecar.sign_in(cloud)
    cloud_sidecar.close()
    again = cloud_sidecar.make("a")
    deadline = time.time() + 10
    while not again.call("status.snapshot", {})["online"] and time.time() < deadline:
        time.sleep(0.05)
    snap = again.call("status.snapshot", {})
    assert snap["online"] is True and snap["auth"]["session_state"] == "active"
    assert cloud.calls("/v1/health")


@pytest.mark.parametrize("address", ["http://example.com", "ftp://127.0.0.1:1", "https://user:pw@example.com"])
def test_cloud_addresses_must_be_https_or_loopback(cloud, cloud_sidecar, address):
    sc = cloud_sidecar.make("other", env={"VELQUOR_CLOUD_API_URL": address})
    assert sc.error("auth.device_start", {"device_fingerprint": "desktop-1"})["code"] == "auth.hv_unreachable"


def test_tls_verification_stays_on(tmp_path, cloud_sidecar):
    """A service whose certificate no authority signed is not talked to."""
    import ssl
    import subprocess

    from cloud_standin.server import Standin

    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                    str(cert), "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1"],
                   check=True, capture_output=True)
    server = Standin()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.start()
    try:
        url = f"https://127.0.0.1:{server.server_address[1]}"
        sc = cloud_sidecar.make("tls", env={"VELQUOR_CLOUD_API_URL": url})
        assert sc.error("auth.device_start", {"device_fingerprint": "desktop-1"})["code"] == "auth.hv_unreachable"
        assert server.state.calls == []
    finally:
        server.shutdown()
        server.server_close()


@pytest.fixture
def keyring(tmp_path):
    """A private session bus with an unlocked Secret Service on it."""
    import os
    import shutil
    import subprocess

    if not shutil.which("gnome-keyring-daemon") or not shutil.which("dbus-daemon"):
        pytest.skip("no Secret Service implementation installed")
    env = dict(os.environ, HOME=str(tmp_path / "kr-home"), XDG_DATA_HOME=str(tmp_path / "kr-data"),
               XDG_RUNTIME_DIR=str(tmp_path / "kr-run"))
    for d in ("kr-home", "kr-data", "kr-run"):
        (tmp_path / d).mkdir(mode=0o700)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=env, text=True)
    address = bus.stdout.readline().strip()
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    started = subprocess.run(["gnome-keyring-daemon", "--unlock", "--daemonize", "--components=secrets"],
                             input="test-only", capture_output=True, text=True, env=env, timeout=30)
    assert started.returncode == 0, started.stderr
    yield address
    bus.terminate()  # the keyring daemon leaves with its bus
    bus.wait(timeout=10)


def test_secret_service_keeps_the_tokens_when_a_session_bus_offers_one(cloud, cloud_sidecar, keyring):
    sc = cloud_sidecar.make("kr", env={"DBUS_SESSION_BUS_ADDRESS": keyring})
    sc.sign_in(cloud)
    assert not sc.secret_file.exists()
    sc.close()
    again = cloud_sidecar.make("kr", env={"DBUS_SESSION_BUS_ADDRESS": keyring})
    assert snapshot_auth(again)["session_state"] == "active"
    again.call("auth.clear_jwt", {})
    again.close()
    third = cloud_sidecar.make("kr", env={"DBUS_SESSION_BUS_ADDRESS": keyring})
    assert snapshot_auth(third)["session_state"] == "not_signed_in"


@pytest.mark.parametrize("content", ["not json", "[1, 2]", '{"access_token": 5}'])
def test_an_unreadable_session_file_is_signed_out(cloud, cloud_sidecar, content):
    sc = cloud_sidecar
    sc.sign_in(cloud)
    sc.close()
    sc.secret_file.write_text(content)
    again = cloud_sidecar.make("a")
    assert snapshot_auth(again)["session_state"] == "not_signed_in"
    assert again.sign_in(cloud)["stored"]  # and a new sign-in replaces it
