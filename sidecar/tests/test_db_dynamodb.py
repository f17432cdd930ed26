"""DynamoDB against dynalite, a local server of its wire protocol started on loopback: the
adapter (connect, tables, counts, columns, custom query) and a generated REST bundle over it."""
import json
import os
import socket
import subprocess
import time

import pytest

from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import Running
from sidecar.tests.servers import free_port

DYNALITE = os.path.join(os.path.dirname(__file__), "..", "..", "e2e", "node_modules", "dynalite", "cli.js")
KEY_ID, SECRET = "AKIDLOCAL", "dynalite-secret-7"
ORDERS = [{"pk": "a1", "qty": 3, "note": "first"}, {"pk": "b2", "qty": 1}, {"pk": "c3", "qty": 3, "note": "third"}]


@pytest.fixture(scope="module")
def dynalite():
    port = free_port()
    proc = subprocess.Popen(["node", DYNALITE, "--host", "127.0.0.1", "--port", str(port), "--createTableMs", "0",
                             "--deleteTableMs", "0", "--updateTableMs", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                pytest.fail(f"dynalite did not start: {proc.stderr.read().decode()}")
            time.sleep(0.1)
    endpoint = f"http://127.0.0.1:{port}"
    import boto3

    db = boto3.resource("dynamodb", region_name="eu-west-1", endpoint_url=endpoint, aws_access_key_id=KEY_ID,
                        aws_secret_access_key=SECRET)
    for name in ("shop_orders", "other"):
        db.create_table(TableName=name, KeySchema=[{"AttributeName": "pk", "KeyType": "HASH"}],
                        AttributeDefinitions=[{"AttributeName": "pk", "AttributeType": "S"}],
                        BillingMode="PAY_PER_REQUEST")
    for item in ORDERS:
        db.Table("shop_orders").put_item(Item=item)
    yield endpoint
    proc.kill()
    proc.wait()


def params(endpoint, **over):
    return {"host": endpoint, "region": "eu-west-1", "database": "shop_", "accessKeyId": KEY_ID,
            "secretAccessKey": SECRET, **over}


def test_adapter_against_dynalite(sc, dynalite):
    result = sc.call("db.validate", {"database_type": "dynamodb", **params(dynalite)})
    assert result["sslModeUsed"] == "disable" and "unencrypted" in result["method"]
    sc.call("db.connect", {"database_type": "dynamodb", "connection_params": params(dynalite)})
    [table] = sc.call("db.tables", {"schemas": None})["tables"]  # "other" lacks the prefix
    assert table["name"] == "shop_orders"
    assert [c["name"] for c in table["columns"]] == ["pk", "qty", "note"]
    # dynalite never refreshes ItemCount; the service refreshes it about every six hours, so both
    # report what the table's description says rather than a live count.
    assert table["rowCount"] == 0
    assert sc.call("db.row_counts", {"pairs": [{"schema": "eu-west-1", "table": "shop_orders"},
                                               {"schema": "eu-west-1", "table": "shop_missing"}],
                                     "no_cache": True})["counts"] == [
        {"schema": "eu-west-1", "name": "shop_orders", "rowCount": 0},
        {"schema": "eu-west-1", "name": "shop_missing", "rowCount": None}]
    cols = sc.call("db.columns", {"table_name": "shop_orders", "schema": None})["columns"]
    assert cols[0] == {"name": "pk", "type": "S", "nullable": False, "primaryKey": True}
    assert {c["name"]: c["type"] for c in cols[1:]} == {"qty": "N", "note": "S"}
    # dynalite has no PartiQL: the custom query fails as a query, without leaking the key.
    frame = sc.request("db.preview_query", {"query": 'SELECT * FROM "shop_orders"', "limit": 2})
    assert frame["error"]["code"] == "db.query_failed" and SECRET not in json.dumps(frame)
    assert sc.request("db.preview_query", {"query": 'DELETE FROM "shop_orders"', "limit": 1})["error"]["code"] == \
        "db.query_failed"


def test_half_a_key_and_a_closed_port(sc, dynalite):
    # dynalite checks no signature, so a wrong key is tried against the stand-in elsewhere.
    half = sc.request("db.validate", {"database_type": "dynamodb", **params(dynalite, secretAccessKey="")})
    assert half["error"]["code"] == "db.auth_failed", half
    closed = sc.request("db.validate", {"database_type": "dynamodb",
                                        **params(f"http://127.0.0.1:{free_port()}")})
    assert closed["error"]["code"] == "db.unreachable"


@pytest.fixture(scope="module")
def orders_api(gen_sc, dynalite):
    gen_sc.call("db.connect", {"database_type": "dynamodb", "connection_params": params(dynalite)})
    result = gen_sc.request("gen.generate", {"api_type": "rest", "table_names": ["shop_orders"],
                                             "schemas": ["eu-west-1"], "bundle_name": "orders",
                                             "field_mapping_by_table": {"shop_orders": {
                                                 "filterable_columns": ["qty"], "sortable_columns": ["qty"]}}})
    assert "payload" in result, result
    env = {"DB_HOST": dynalite, "DB_REGION": "eu-west-1", "DB_USER": KEY_ID, "DB_PASSWORD": SECRET,
           "DB_SSLMODE": "disable"}
    with Running(result["payload"]["source_path"], env) as running:
        yield running


def test_rest_bundle_reads_and_writes_dynalite(orders_api):
    api = orders_api
    status, _, body = api.request("GET", "/api/shop_orders?sort=qty&order=desc&per_page=2")
    assert status == 200 and [r["qty"] for r in body["data"]] == [3, 3] and body["has_more"]
    _, _, body = api.request("GET", "/api/shop_orders?qty=1")
    assert [r["pk"] for r in body["data"]] == ["b2"]
    status, _, row = api.request("GET", "/api/shop_orders/a1")
    assert status == 200 and row == {"pk": "a1", "qty": 3, "note": "first"}
    cases = [
        ("GET", "/api/shop_orders/zz", None, 404),
        ("POST", "/api/shop_orders", {"pk": "d4", "qty": 7, "note": "new"}, 201),
        ("POST", "/api/shop_orders", {"pk": "d4", "qty": 8}, 409),
        ("PATCH", "/api/shop_orders/d4", {"qty": 9}, 200),
        ("PATCH", "/api/shop_orders/zz", {"qty": 9}, 404),
        ("POST", "/api/shop_orders", {"pk": "e5", "qty": "many"}, 400),
        ("DELETE", "/api/shop_orders/d4", None, 204),
        ("DELETE", "/api/shop_orders/d4", None, 404),
    ]
    for method, path, payload, want in cases:
        got = api.request(method, path, payload)
        assert got[0] == want, (method, path, payload, got)
    status, _, row = api.request("PUT", "/api/shop_orders/c3", {"qty": 4})
    assert status == 200 and row == {"pk": "c3", "qty": 4, "note": None}  # replaced: the note is gone
    assert api.request("GET", "/api/shop_orders/c3")[2] == row
    assert api.request("GET", "/api/shop_orders/d4")[0] == 404
