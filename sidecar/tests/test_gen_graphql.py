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


def test_custom_query_field(gen_sc, db_servers, monkeypatch):
    server = db_servers.get("postgres", False)
    gen_sc.call("db.connect", {"database_type": "postgres", "connection_params": server.params()})
    result = gen_sc.call("gen.generate", {"api_type": "graphql", "custom_query": "SELECT id, total FROM orders ORDER BY id",
                                          "endpoint_name": "custom_query", "selected_columns": ["id", "total"]})
    with Running(result["source_path"], db_env(server)) as api:
        _, _, body = api.request("POST", "/graphql", {"query": "{ custom_query(limit: 2, offset: 1) { id total } }"})
        assert body["data"]["custom_query"] == [{"id": 2, "total": None}, {"id": 3, "total": 1e300}]
    answers_both_ways(result["source_path"], server, [("{ custom_query(offset: 2) { total i: id } }", None, True),
                                                      ("{ custom_query { id total } }", None, False)], monkeypatch)


def answers_both_ways(source_path, server, cases, monkeypatch):
    """[(status, body)] of each (query, variables, planned) case, asserted equal between the
    compiled plans and the library's executor; `planned` says which of them the plans answer."""
    import asyncio

    from sidecar.runtime import graphql_api
    from sidecar.runtime.database import BACKENDS
    from sidecar.runtime.sql import DIALECTS

    for k, v in db_env(server).items():
        monkeypatch.setenv(k, v)
    plan = json.load(open(os.path.join(source_path, "generated", "config.json")))
    library_runs = []
    execute = graphql_api.execute
    monkeypatch.setattr(graphql_api, "execute", lambda *a, **kw: library_runs.append(1) or execute(*a, **kw))

    async def post(api, query, variables):
        body = json.dumps({"query": query, "variables": variables}).encode()
        scope = {"type": "http", "method": "POST", "path": "/graphql", "headers": [(b"content-type", b"application/json")]}

        async def receive():
            return {"type": "http.request", "body": body, "more_body": False}
        answer = await api._post(scope, receive)
        return answer.status, answer.body

    async def run():
        db = BACKENDS[plan["db_kind"]](1)
        await db.start()
        try:
            compiled = graphql_api.Api(plan, DIALECTS[plan["db_kind"]](), db, None, None)
            library = graphql_api.Api(plan, DIALECTS[plan["db_kind"]](), db, None, None)
            library._plan = lambda *args: None
            out = []
            for query, variables, planned in cases:
                del library_runs[:]
                got = await post(compiled, query, variables)
                assert (not library_runs) == planned, (query, await post(library, query, variables))
                assert got == await post(library, query, variables), query
                out.append((got[0], json.loads(got[1])))
            return out
        finally:
            await db.close()

    return asyncio.run(run())


def test_compiled_answers_equal_the_librarys(api, db_servers, monkeypatch):
    result, _ = api
    server = db_servers.get(json.load(open(os.path.join(result["source_path"], "generated", "config.json")))["db_kind"],
                            False)
    by_id = "query($id: ID!) { customers(id: $id) { id name email balance created_at } }"
    cases = [
        ("{ allCustomerss { id name email balance } }", None, True),
        ("{ allCustomerss(limit: 2, offset: 1) { n: name id __typename } }", None, True),
        ("query Page($l: Int = 1, $o: Int) { allCustomerss(limit: $l, offset: $o) { id } }", {"o": 1}, True),
        ("query($n: String) { allCustomerss(name: $n) { id name } }", {"n": "Ada"}, True),
        ("query($n: String) { allCustomerss(name: $n) { id name } }", {}, True),
        ("{ allOrderss(paid: true) { id total paid placed } __typename }", None, True),
        ("{ allOrderss(paid: true) { id } first: customers(id: 1) { name } none: customers(id: \"999\") { id } }",
         None, True),
        (by_id, {"id": "1"}, True),
        (by_id, {"id": 2}, True),
        ("{ allAuditLogs { message } }", None, True),
        # answered with errors: the library's, whatever the plan began
        ("{ allOrderss { id total } }", None, server.engine == "mysql"),  # PostgreSQL's NaN has no Float
        (by_id, {"id": "x"}, False),
        (by_id, {}, False),
        (by_id, {"id": True}, False),
        ("{ allCustomerss(limit: 0) { id } }", None, False),
        ("query($l: Int) { allCustomerss(limit: $l) { id } }", {"l": 2 ** 40}, False),
        # shapes the plans leave to the library
        ("{ allCustomerss { ...F } } fragment F on Customers { id }", None, False),
        ("{ allCustomerss { id @include(if: false) name } }", None, False),
        ("{ allCustomerss { id id } }", None, False),
        ("{ __schema { queryType { name } } }", None, False),
        ('mutation { deleteCustomers(id: "999") { success } }', None, False),
        ("query A { allOrderss { id } } query B { allCustomerss { id } }", None, False),
    ]
    answers = answers_both_ways(result["source_path"], server, cases, monkeypatch)
    assert [c["name"] for c in answers[0][1]["data"]["allCustomerss"]][:3] == ["Ada", "Bob", "Cy"]
    assert answers[1][1]["data"]["allCustomerss"][0] == {"n": "Bob", "id": 2, "__typename": "Customers"}
    assert answers[8][1]["data"]["customers"]["name"] == "Bob"
    assert all("errors" in body for _, body in answers[11:16])
