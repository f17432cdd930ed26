"""Policies enforced by running bundles: selected, masked and omitted columns, bearer tokens
and allow rules, checked per case against real PostgreSQL and MariaDB."""
import base64
import hashlib
import hmac
import json
import os
import time

import jwt
import pytest
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import Running, db_env
from sidecar.tests.test_gen_rest import assert_valid_openapi

ISSUER, AUDIENCE = "https://idp.test", "shop-api"
POLICY = {
    "attribute_schema": [{"name": "org", "claim": "custom:org_id"}, {"name": "", "claim": ""}],
    "rules": [
        {"effect": "allow", "action": ["search", "read"], "resource": {"table": ["customers"]},
         "conditions": [{"attr": "subject.attrs.org", "op": "==", "value": "acme"},
                        {"attr": " ", "op": "==", "value": ""}]},
        {"effect": "allow", "action": ["search", "read", "insert", "update", "delete"],
         "resource": {"table": ["orders"]}, "conditions": [{"attr": "subject.role", "op": "in", "value": ["admin"]}]},
        {"effect": "allow", "action": ["search"], "resource": {"table": ["audit_log"]}, "conditions": [],
         "public": True},
    ],
    "masks_by_table": {"customers": ["email"]},
}


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    private = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    pem = private.public_key().public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)
    path = tmp_path_factory.mktemp("keys") / "public.pem"
    path.write_bytes(pem)
    return private, pem, str(path)


def token(private, exp_in=600, **claims):
    body = {"iss": ISSUER, "aud": AUDIENCE, "exp": int(time.time()) + exp_in, **claims}
    return jwt.encode(body, private, algorithm="RS256")


@pytest.fixture(scope="module", params=["postgres", "mysql"])
def secured(request, gen_sc, db_servers, keys):
    server = db_servers.get(request.param, False)
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    schema = "public" if server.engine == "postgres" else "shop"
    result = gen_sc.call("gen.generate", {
        "api_type": "rest", "table_names": ["customers", "orders", "audit_log"], "schemas": [schema] * 3,
        "bundle_name": "secured", "abac_policy": POLICY, "omitted_columns_by_table": {"customers": ["balance"]}})
    env = dict(db_env(server), VELQUOR_JWT_PUBLIC_KEY_FILE=keys[2], VELQUOR_JWT_ISSUER=ISSUER,
               VELQUOR_JWT_AUDIENCE=AUDIENCE)
    running = Running(result["source_path"], env)
    yield result, running
    running.stop()


def test_tokens_and_rules_decide_each_request(secured, keys):
    private = keys[0]
    _, api = secured
    acme = token(private, **{"custom:org_id": "acme", "role": "viewer"})
    unsigned = jwt.encode({"iss": ISSUER, "aud": AUDIENCE, "exp": int(time.time()) + 600, "custom:org_id": "acme"},
                          None, algorithm="none")
    cases = [
        ("GET", "/api/customers", None, 401),
        ("GET", "/api/customers", acme, 200),
        ("GET", "/api/customers/1", acme, 200),
        ("GET", "/api/customers", token(private, exp_in=-60, **{"custom:org_id": "acme"}), 401),
        ("GET", "/api/customers", jwt.encode({"iss": "https://evil.test", "aud": AUDIENCE,
                                              "exp": int(time.time()) + 60, "custom:org_id": "acme"},
                                             private, algorithm="RS256"), 401),
        ("GET", "/api/customers", jwt.encode({"iss": ISSUER, "aud": "other", "exp": int(time.time()) + 60,
                                              "custom:org_id": "acme"}, private, algorithm="RS256"), 401),
        ("GET", "/api/customers", unsigned, 401),
        ("GET", "/api/customers", token(private, role="viewer"), 403),  # missing claim
        ("GET", "/api/customers", token(private, **{"custom:org_id": "other"}), 403),
        ("POST", "/api/customers", acme, 403),  # insert is not allowed to anyone
        ("GET", "/api/orders", acme, 403),
        ("GET", "/api/orders", token(private, role="admin"), 200),
        ("GET", "/api/audit_log", None, 200),  # the public rule
        ("GET", "/api/customers", "not-a-jwt", 401),
    ]
    for method, path, tok, status in cases:
        headers = {"Authorization": f"Bearer {tok}"} if tok else {}
        body = {"name": "x"} if method == "POST" else None
        got, hdrs, _ = api.request(method, path, body, headers=headers)
        assert got == status, (method, path, tok)
        if status == 401:
            assert hdrs.get("www-authenticate") == "Bearer"


def test_hmac_token_signed_with_the_public_key_is_refused(secured, keys):
    pem = keys[1]
    _, api = secured

    def b64(data):
        return base64.urlsafe_b64encode(data).rstrip(b"=").decode()

    head = b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    body = b64(json.dumps({"iss": ISSUER, "aud": AUDIENCE, "exp": int(time.time()) + 60,
                           "custom:org_id": "acme"}).encode())
    sig = b64(hmac.new(pem, f"{head}.{body}".encode(), hashlib.sha256).digest())
    assert api.request("GET", "/api/customers", headers={"Authorization": f"Bearer {head}.{body}.{sig}"})[0] == 401


def test_masked_and_omitted_columns(secured, keys):
    result, api = secured
    acme = token(keys[0], **{"custom:org_id": "acme"})
    _, _, body = api.request("GET", "/api/customers", headers={"Authorization": f"Bearer {acme}"})
    rows = body["data"]
    assert rows and all(r["email"] == "***" for r in rows)  # null ones too: a mask hides whether there is one
    assert all("balance" not in r for r in rows)
    doc = json.load(open(os.path.join(result["source_path"], "openapi.json")))
    props = doc["components"]["responses"]["Customers"]["content"]["application/json"]["schema"]["properties"]
    assert props["email"]["enum"] == ["***"] and props["email"]["readOnly"] and "balance" not in props
    assert doc["security"] == [{"bearerAuth": []}]
    assert_valid_openapi(os.path.join(result["source_path"], "openapi.json"))


@pytest.mark.parametrize("policy,reason", [
    ({"rules": [{"effect": "allow", "action": ["read"], "resource": {"table": ["customers"]}, "conditions": []}]},
     "no conditions"),
    ({"rules": [{"effect": "allow", "action": ["read"], "resource": {"table": ["nope"]},
                 "conditions": [{"attr": "subject.role", "op": "==", "value": "a"}]}]}, "not selected"),
    ({"rules": [{"effect": "allow", "action": ["fly"], "resource": {"table": ["customers"]}}]}, "action"),
])
def test_unsound_rules_are_rejected(gen_sc, db_servers, policy, reason):
    server = db_servers.get("postgres", False)
    gen_sc.call("db.connect", {"database_type": "postgres", "connection_params": server.params()})
    frame = gen_sc.request("gen.generate", {"api_type": "rest", "table_name": "customers", "schema": "public",
                                            "abac_policy": policy})
    assert frame["error"]["code"] == "gen.config_rejected" and reason in frame["error"]["reason"]


def test_no_rule_refuses_everything_with_or_without_a_key(gen_sc, db_servers, keys):
    server = db_servers.get("postgres", False)
    gen_sc.call("db.connect", {"database_type": "postgres", "connection_params": server.params()})
    result = gen_sc.call("gen.generate", {"api_type": "graphql", "table_name": "customers", "schema": "public",
                                          "abac_policy": {"attribute_schema": [], "rules": [],
                                                          "masks_by_table": {"customers": ["name"]}}})
    tok = token(keys[0], role="admin")
    for env in (dict(db_env(server), VELQUOR_JWT_PUBLIC_KEY_FILE=keys[2]), db_env(server)):
        with Running(result["source_path"], env) as api:
            _, _, body = api.request("POST", "/graphql", {"query": "{ allCustomerss { id } }"},
                                     headers={"Authorization": f"Bearer {tok}"})
            assert body["data"] is None and "no access rule" in body["errors"][0]["message"]


def test_masks_reach_graphql_without_access_rules(gen_sc, db_servers):
    server = db_servers.get("mysql", False)
    gen_sc.call("db.connect", {"database_type": "mysql", "connection_params": server.params()})
    result = gen_sc.call("gen.generate", {"api_type": "graphql", "table_name": "customers", "schema": "shop",
                                          "masked_columns_by_table": {"customers": ["email"]},
                                          "selected_columns": ["id", "email"]})
    with Running(result["source_path"], db_env(server)) as api:
        _, _, body = api.request("POST", "/graphql", {"query": '{ customers(id: "1") { id email } }'})
        assert body["data"]["customers"] == {"id": 1, "email": "***"}
        assert api.request("POST", "/graphql", {"query": "{ customers(id: 1) { name } }"})[0] == 400
