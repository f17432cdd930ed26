"""Token verification of generated bundles, in process: rules that need no token, no key
settings at all, and a key set fetched from an address."""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import jwt
import pytest
from cryptography.hazmat.primitives.asymmetric import rsa

from sidecar.runtime import access
from sidecar.runtime.access import ConfigError, Denied, Policy, Verifier

ISSUER, AUDIENCE = "https://idp.test", "shop-api"
RULES = {"attributes": {}, "rules": [
    {"action": ["read"], "tables": ["orders"], "conditions": [{"attr": "subject.role", "op": "==", "value": "admin"}],
     "public": False},
    {"action": ["search"], "tables": ["audit_log"], "conditions": [], "public": True},
]}


def outcome(policy, authorization, action, table):
    try:
        policy.check(authorization, action, table)
        return 200, None
    except Denied as exc:
        return exc.status, exc.code


def test_without_key_settings_public_rules_allow_others_deny_and_tokens_are_401_naming_the_settings():
    policy = Policy(RULES, Verifier(env={}))
    cases = [
        ("search", "audit_log", None, 200, None),
        ("search", "audit_log", "Bearer anything", 200, None),
        ("insert", "orders", None, 403, "forbidden"),  # no rule: a token cannot help
        ("read", "orders", None, 401, "no_verification_key"),
        ("read", "orders", "Bearer a.b.c", 401, "no_verification_key"),
    ]
    for action, table, auth, status, code in cases:
        assert outcome(policy, auth, action, table) == (status, code), (action, table, auth)
    for setting in ("VELQUOR_JWT_PUBLIC_KEY_FILE", "VELQUOR_JWKS_FILE", "VELQUOR_JWKS_URL", "VELQUOR_JWT_SECRET"):
        assert setting in access.NO_KEY
    assert outcome(Policy({"attributes": {}, "rules": []}, Verifier(env={})), None, "read", "orders") == \
        (403, "forbidden")


def _key(kid):
    private = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    public = json.loads(jwt.algorithms.RSAAlgorithm.to_jwk(private.public_key()))
    return private, dict(public, kid=kid, use="sig", alg="RS256")


@pytest.fixture
def idp():
    """A key-set address on loopback: serves `keys`, counts its fetches."""
    state = {"keys": [], "fetches": 0}

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            time.sleep(state.get("delay", 0))
            state["fetches"] += 1
            body = json.dumps({"keys": state["keys"]}).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    state["url"] = f"http://127.0.0.1:{server.server_address[1]}/.well-known/jwks.json"
    yield state
    server.shutdown()


def sign(private, kid, **claims):
    body = {"iss": ISSUER, "aud": AUDIENCE, "exp": int(time.time()) + 600, "role": "admin", **claims}
    return "Bearer " + jwt.encode(body, private, algorithm="RS256", headers={"kid": kid})


def test_a_key_set_address_is_fetched_at_start_and_again_for_an_unknown_key(idp, monkeypatch):
    first, first_jwk = _key("k1")
    second, second_jwk = _key("k2")
    idp["keys"] = [first_jwk]
    env = {"VELQUOR_JWKS_URL": idp["url"], "VELQUOR_JWT_ISSUER": ISSUER, "VELQUOR_JWT_AUDIENCE": AUDIENCE}
    policy = Policy(RULES, Verifier(env=env))
    assert idp["fetches"] == 1
    assert outcome(policy, sign(first, "k1"), "read", "orders") == (200, None)
    assert outcome(policy, sign(first, "k1", aud="other"), "read", "orders") == (401, "invalid_token")
    assert outcome(policy, sign(first, "k1", iss="https://evil.test"), "read", "orders") == (401, "invalid_token")
    assert outcome(policy, sign(first, "k1", role="viewer"), "read", "orders") == (403, "forbidden")
    assert idp["fetches"] == 1  # cached

    # The provider rotates its keys: an unknown key id fetches the set again, at most so often.
    idp["keys"] = [first_jwk, second_jwk]
    assert outcome(policy, sign(second, "k2"), "read", "orders") == (401, "invalid_token")
    assert idp["fetches"] == 1
    monkeypatch.setattr(access, "JWKS_REFETCH_AFTER", 0.0)
    # The fetch runs beside the server's loop: the request that asked is refused, a later one passes.
    assert outcome(policy, sign(second, "k2"), "read", "orders") == (401, "invalid_token")
    assert eventually(lambda: outcome(policy, sign(second, "k2"), "read", "orders") == (200, None))
    assert idp["fetches"] == 2
    assert outcome(policy, sign(second, "k9"), "read", "orders") == (401, "invalid_token")


def eventually(check, limit=30.0):
    deadline = time.monotonic() + limit
    while not check():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def test_a_slow_key_set_address_never_holds_the_request_that_asked(idp, monkeypatch):
    private, jwk = _key("k1")
    verifier = Verifier(env={"VELQUOR_JWKS_URL": idp["url"]})
    monkeypatch.setattr(access, "JWKS_REFETCH_AFTER", 0.0)
    idp["keys"], idp["delay"] = [jwk], 3.0
    started = time.monotonic()
    assert outcome(Policy(RULES, verifier), sign(private, "k1"), "read", "orders") == (401, "invalid_token")
    assert time.monotonic() - started < 2.0  # not the provider's 3 s
    assert eventually(lambda: outcome(Policy(RULES, verifier), sign(private, "k1"), "read", "orders") == (200, None))


def test_an_unreachable_key_set_address_still_starts_and_a_wrong_one_is_refused(idp, monkeypatch):
    private, jwk = _key("k1")
    url = idp["url"]
    idp["keys"] = [jwk]
    verifier = Verifier(env={"VELQUOR_JWKS_URL": "http://127.0.0.1:9/jwks.json"})  # nothing listens
    assert verifier.configured
    monkeypatch.setattr(access, "JWKS_REFETCH_AFTER", 0.0)
    verifier.remote.url = url  # the provider is back
    assert eventually(lambda: outcome(Policy(RULES, verifier), sign(private, "k1"), "read", "orders") == (200, None))
    with pytest.raises(ConfigError, match="VELQUOR_JWKS_URL"):
        Verifier(env={"VELQUOR_JWKS_URL": "file:///etc/passwd"})
