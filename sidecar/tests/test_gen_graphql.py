"""GraphQL generation against real PostgreSQL and MariaDB, called with graphql-js."""
import json
import os
import subprocess

import pytest

from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import Running, db_env

ENGINES = ["postgres", "mysql"]
NODE_CHECK = os.path.join(os.path.dirname(__file__), "node", "graphql_check.cjs")


@pytest.fixture(scope="module", params=ENGINES)
def api(request, gen_sc, db_servers):
    server = db_servers.get(request.param, False)
    gen_sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    schema = "public" if server.engine == "postgres" else "shop"
    result = gen_sc.call("gen.generate", {"api_type": "graphql", "table_names": ["customers", "orders", "audit_log"],
                                          "schemas": [schema] * 3, "bundle_name": "shop"})
    running = Running(result["source_path"], db_env(server))
    yield result, running
    assert "Traceback" not in running.stop()


def run_client(running, ops, tmp_path):
    path = tmp_path / "ops.json"
    path.write_text(json.dumps(ops))
    out = subprocess.run(["node", NODE_CHECK, f"http://127.0.0.1:{running.port}/graphql", str(path)],
                         capture_output=True, text=True, timeout=60)
    report = json.loads(out.stdout)
    assert "failed" not in report, report
    return report


def test_schema_names_queries_and_mutations(api, tmp_path):
    result, running = api
    ops = [
        {"query": "{ allCustomerss(limit: 2, offset: 1) { id name email } }"},
        {"query": 'query($id: ID!) { customers(id: $id) { id name balance } }', "variables": {"id": "1"}},
        {"query": '{ customers(id: "999") { id } }'},
        {"query": '{ allOrderss(paid: true) { id paid } }'},
        {"query": 'mutation { createCustomers(input: {name: "Gql", email: "g@x.org"}) { id name email } }'},
        {"query": "{ allAuditLogs { message } }"},
        {"query": '{ allCustomerss(limit: 5000) { id } }'},
    ]
    report = run_client(running, ops, tmp_path)
    q, m = report["query"], report["mutation"]
    assert {"allCustomerss", "customers", "allOrderss", "orders", "allAuditLogs"} <= set(q)
    assert "audit_log" not in q and "updateAuditLog" not in m and "createAuditLog" in m  # no key: list only
    assert {"createCustomers", "updateCustomers", "deleteCustomers"} <= set(m)
    assert q["customers"]["args"] == {"id": "ID!"} and q["allCustomerss"]["args"]["limit"] == "Int"
    assert m["deleteCustomers"]["type"] == "DeleteResult!"
    r = [x["body"] for x in report["results"]]
    assert [c["name"] for c in r[0]["data"]["allCustomerss"]] == ["Bob", "Cy"]
    assert r[1]["data"]["customers"]["name"] == "Ada" and r[1]["data"]["customers"]["balance"] == "10.50"
    assert r[2]["data"]["customers"] is None
    assert sorted(o["id"] for o in r[3]["data"]["allOrderss"]) == [1, 3]
    made = r[4]["data"]["createCustomers"]
    assert made["name"] == "Gql"
    assert len(r[5]["data"]["allAuditLogs"]) == 2
    assert len(r[6]["data"]["allCustomerss"]) >= 3
    ops = [{"query": "mutation($id: ID!, $in: CustomersPatch!) { updateCustomers(id: $id, input: $in) { id email } }",
            "variables": {"id": str(made["id"]), "in": {"email": None}}},
           {"query": f'mutation {{ deleteCustomers(id: "{made["id"]}") {{ success message }} }}'},
           {"query": f'mutation {{ deleteCustomers(id: "{made["id"]}") {{ success message }} }}'},
           {"query": 'mutation { createCustomers(input: {name: "Bad", balance: "lots"}) { id } }'},
           {"query": 'mutation { createOrders(input: {id: 1, total: 2}) { id } }'}]
    r = [x["body"] for x in run_client(running, ops, tmp_path)["results"]]
    assert r[0]["data"]["updateCustomers"]["email"] is None
    assert r[1]["data"]["deleteCustomers"]["success"] is True and r[2]["data"]["deleteCustomers"]["success"] is False
    assert "balance must be a decimal number" in r[3]["errors"][0]["message"]
    assert r[4]["errors"][0]["message"].startswith("the row conflicts with an existing row or reference: ")
    assert "PRIMARY" in r[4]["errors"][0]["message"] or "orders_pkey" in r[4]["errors"][0]["message"]


def test_http_surface(api):
    result, running = api
    assert running.request("POST", "/api/graphql", {"query": "{ allOrderss { id } }"})[2]["data"]["allOrderss"]
    status, headers, page = running.request("GET", "/graphql", headers={"Accept": "text/html"})
    assert status == 200 and "graphiql.min.js" in page and "http" not in page.replace("http-equiv", "")
    for name in ("graphiql.min.js", "graphiql.min.css", "react.production.min.js", "react-dom.production.min.js"):
        assert running.request("GET", f"/graphiql/{name}")[0] == 200
    deep = "{ allCustomerss { " + "id " * 1 + "} }"
    assert running.request("POST", "/graphql", {"query": deep})[0] == 200
    nested = "{ __schema { types { fields { type { ofType { ofType { ofType { ofType { name } } } } } } } } }"
    assert running.request("POST", "/graphql", {"query": nested})[0] == 200  # introspection is not limited
    status, _, body = running.request("POST", "/graphql", {"query": "{ nope }"})
    assert status == 400 and body["errors"]
    assert running.request("POST", "/graphql", raw=b"{}", headers={"Content-Type": "text/plain"})[0] == 415
    sdl = open(os.path.join(result["source_path"], "generated", "schema.graphql")).read()
    assert "allCustomerss(limit: Int = 20, offset: Int = 0" in sdl and "type DeleteResult" in sdl
    assert sdl.startswith("# AuditLog: No primary key")


def test_custom_query_field(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    gen_sc.call("db.connect", {"database_type": "postgres", "connection_params": server.params()})
    result = gen_sc.call("gen.generate", {"api_type": "graphql", "custom_query": "SELECT id, total FROM orders ORDER BY id",
                                          "endpoint_name": "custom_query", "selected_columns": ["id", "total"]})
    with Running(result["source_path"], db_env(server)) as api:
        _, _, body = api.request("POST", "/graphql", {"query": "{ custom_query(limit: 2, offset: 1) { id total } }"})
        assert body["data"]["custom_query"] == [{"id": 2, "total": None}, {"id": 3, "total": 1e300}]
