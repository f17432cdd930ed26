"""MCP generation against real PostgreSQL and MariaDB: the official SDK client starts the
bundle over stdio; mutation policies, masks, omissions, audit, rollback and the database
role are checked against the database itself."""
import json
import math
import os
import subprocess

import pytest

from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import PYTHON, db_env

ENGINES = ["postgres", "mysql"]
CLIENT = os.path.join(os.path.dirname(__file__), "node", "mcp_client.cjs")


def generate(sc, server, **params):
    sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})
    schema = "public" if server.engine == "postgres" else "shop"
    names = params.get("table_names") or [params["table_name"]]
    params.setdefault("schemas" if "table_names" in params else "schema",
                      [schema] * len(names) if "table_names" in params else schema)
    return sc.request("gen.generate", {"api_type": "mcp", **params})


def mcp_env(server, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DB_", "MCP_", "VELQUOR_"))}
    env.update(db_env(server), **extra)
    return env


def run_client(result, server, calls=(), repeat=None, **env):
    bundle = json.load(open(os.path.join(result["source_path"], "generated", "config.json")))["mcp"]["bundle"]
    job = {"command": PYTHON, "args": ["-m", f"{bundle}.{bundle}_stdio"], "cwd": result["source_path"],
           "env": mcp_env(server, **env), "calls": list(calls), "repeat": repeat}
    proc = subprocess.run(["node", CLIENT], input=json.dumps(job), capture_output=True, text=True, timeout=120)
    out = json.loads(proc.stdout)
    assert "fatal" not in out, out
    return out


def payload(result):
    assert not result.get("isError"), result
    return result["structuredContent"]


def error_text(result):
    if "error" in result:
        return result["error"]
    assert result["isError"], result
    return result["content"][0]["text"]


def admin_rows(server, sql):
    conn = server.admin(db="shop")
    try:
        cur = conn.cursor()
        cur.execute(sql)
        return cur.fetchall()
    finally:
        conn.close()


POLICIES = {"customers": "read_only", "orders": "read_write", "audit_log": "locked"}


@pytest.fixture(scope="module", params=ENGINES)
def shop(request, gen_sc, db_servers):
    server = db_servers.get(request.param, False)
    frame = generate(gen_sc, server, table_names=["customers", "orders", "audit_log"], bundle_name="shop mcp",
                     mutation_policy_by_table=POLICIES, masked_columns_by_table={"customers": ["email"]},
                     omitted_columns_by_table={"customers": ["balance"]}, enable_audit=True, enable_rollback=True)
    return server, frame["payload"]


def test_tools_follow_the_mutation_policies_and_the_manifest(shop):
    server, result = shop
    out = run_client(result, server)
    names = [t["name"] for t in out["tools"]]
    assert names == ["list_customers", "get_customers", "list_orders", "get_orders", "create_orders",
                     "update_orders", "delete_orders", "rollback_change"]  # locked: none; masked: no custom_sql
    manifest = json.load(open(os.path.join(result["source_path"], "mcp_manifest.json")))
    assert manifest["tools"] == out["tools"]
    assert out["serverInfo"]["name"] == "shop_mcp"
    assert os.path.exists(os.path.join(result["source_path"], "shop_mcp", "safety.py"))
    assert result["supported_targets"] == ["onprem"] and "aws-ecs" in result["incompatible_targets"]
    schema = next(t for t in out["tools"] if t["name"] == "create_orders")["inputSchema"]
    assert schema["properties"]["values"]["properties"]["total"]["type"] == ["number", "null"]


def test_masked_and_omitted_columns(shop):
    server, result = shop
    out = run_client(result, server, [{"name": "list_customers", "arguments": {"limit": 2}},
                                      {"name": "get_customers", "arguments": {"id": 1}},
                                      {"name": "create_customers", "arguments": {"values": {"name": "X"}}},
                                      {"name": "list_audit_log"},
                                      {"name": "get_customers", "arguments": {"id": "one"}},
                                      {"name": "list_customers", "arguments": {"limit": 5000}}])
    rows = payload(out["results"][0])["rows"]
    assert [r["name"] for r in rows] == ["Ada", "Bob"]
    assert all(r["email"] == "***" and "balance" not in r for r in rows)
    assert payload(out["results"][1])["row"] == {"id": 1, "name": "Ada", "email": "***",
                                                 "created_at": rows[0]["created_at"],
                                                 **({"tags": ["a", "b"]} if server.engine == "postgres"
                                                    else {"photo": "AP8="})}
    assert "unknown tool" in error_text(out["results"][2]).lower()  # read only
    assert "unknown tool" in error_text(out["results"][3]).lower()  # locked
    assert "must be integer" in error_text(out["results"][4])
    assert "at most 1000" in error_text(out["results"][5])


def test_changes_are_audited_and_rolled_back(shop):
    server, result = shop
    out = run_client(result, server, [
        {"name": "update_orders", "arguments": {"id": 2, "values": {"total": 77.5, "placed": "2025-02-03"}}},
        {"name": "create_orders", "arguments": {"values": {"id": 50, "customer_id": 1, "total": 1.5}}},
        {"name": "delete_orders", "arguments": {"id": 4}},
        {"name": "get_orders", "arguments": {"id": 2}},
    ])
    upd, made, gone, after = (payload(r) for r in out["results"])
    assert upd["row"]["total"] == 77.5 and after["row"]["placed"] == "2025-02-03"
    assert made["row"]["id"] == 50 and gone["deleted"]
    audit = admin_rows(server, "SELECT tool, table_name, action, row_key, db_role, change_id FROM mcp_audit_log"
                               " ORDER BY id")
    assert [tuple(a[:4]) for a in audit[-3:]] == [("update_orders", "orders", "update", "2"),
                                                 ("create_orders", "orders", "insert", "50"),
                                                 ("delete_orders", "orders", "delete", "4")]
    assert [a[5] for a in audit[-3:]] == [upd["change_id"], made["change_id"], gone["change_id"]]
    out = run_client(result, server, [{"name": "rollback_change", "arguments": {"change_id": c}}
                                      for c in (upd["change_id"], made["change_id"], gone["change_id"],
                                                upd["change_id"], 99999)])
    assert [payload(r)["action"] for r in out["results"][:3]] == ["update", "insert", "delete"]
    assert "already" in error_text(out["results"][3]) and "no change" in error_text(out["results"][4])
    rows = admin_rows(server, "SELECT id, total, placed FROM orders ORDER BY id")
    assert [r[0] for r in rows] == [1, 2, 3, 4] and rows[1][2] is None  # as the fixture made them
    assert math.isnan(rows[1][1]) if server.engine == "postgres" else rows[1][1] == 2.5
    assert admin_rows(server, "SELECT action FROM mcp_audit_log ORDER BY id DESC LIMIT 1")[0][0] == "rollback"


def test_initialize_negotiates_the_protocol_version(shop):
    server, result = shop
    bundle = "shop_mcp"
    hello = {"capabilities": {}, "clientInfo": {"name": "t", "version": "1"}}
    lines = [{"jsonrpc": "2.0", "id": i, "method": "initialize", "params": dict(hello, protocolVersion=v)}
             for i, v in enumerate(["2024-11-05", "2025-03-26", "1999-01-01"])]
    raw = "".join(json.dumps(m) + "\n" for m in lines) + "not json\n" + json.dumps(
        {"jsonrpc": "2.0", "id": 9, "method": "nope"}) + "\n" + json.dumps(
        {"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n"
    proc = subprocess.run([PYTHON, "-m", f"{bundle}.{bundle}_stdio"], cwd=result["source_path"], input=raw,
                          capture_output=True, text=True, env=mcp_env(server), timeout=60)
    answers = [json.loads(line) for line in proc.stdout.splitlines()]
    assert [a["result"]["protocolVersion"] for a in answers[:3]] == ["2024-11-05", "2025-03-26", "2025-11-25"]
    assert answers[3]["error"]["code"] == -32700 and answers[4]["error"]["code"] == -32601
    assert len(answers) == 5  # the notification has no answer


@pytest.mark.parametrize("engine", ENGINES)
def test_custom_sql_runs_read_only(gen_sc, db_servers, engine):
    server = db_servers.get(engine, False)
    result = generate(gen_sc, server, table_name="orders", mutation_policy_by_table={"orders": "read_write"},
                      enable_audit=False, enable_rollback=False)["payload"]
    out = run_client(result, server, [
        {"name": "custom_sql", "arguments": {"sql": "SELECT id, total FROM orders WHERE id < 3 ORDER BY id"}},
        {"name": "custom_sql", "arguments": {"sql": "DELETE FROM orders"}},
        {"name": "custom_sql", "arguments": {"sql": "SELECT 1; DELETE FROM orders"}},
    ])
    assert "custom_sql" in [t["name"] for t in out["tools"]] and "rollback_change" not in \
        [t["name"] for t in out["tools"]]
    rows = payload(out["results"][0])
    assert rows["columns"] == ["id", "total"] and rows["rows"][0] == [1, 9.5] and len(rows["rows"]) == 2
    assert error_text(out["results"][1]) and error_text(out["results"][2])
    assert admin_rows(server, "SELECT count(*) FROM orders")[0][0] == 4


@pytest.fixture(scope="module")
def pg_roles(db_servers):
    server = db_servers.get("postgres", False)
    conn = server.admin(db="shop")
    conn.autocommit = True
    cur = conn.cursor()
    cur.execute("DROP ROLE IF EXISTS mcp_reader; CREATE ROLE mcp_reader NOLOGIN; GRANT mcp_reader TO velquor;"
                " GRANT SELECT ON customers TO mcp_reader; GRANT SELECT, UPDATE ON orders TO mcp_reader;"
                " DROP ROLE IF EXISTS mcp_nobody; CREATE ROLE mcp_nobody NOLOGIN")
    conn.close()
    return server


def test_the_database_role_is_set_per_call(gen_sc, pg_roles):
    server = pg_roles
    result = generate(gen_sc, server, table_names=["customers", "orders", "audit_log"], bundle_name="roles",
                      mutation_policy_by_table={"orders": "read_write"}, db_role="mcp_reader",
                      enable_audit=True, enable_rollback=False)["payload"]
    safety = open(os.path.join(result["source_path"], "roles", "safety.py")).read()
    assert '_DEFAULT_DB_ROLE = "mcp_reader"' in safety
    out = run_client(result, server, [{"name": "list_customers", "arguments": {"limit": 1}},
                                      {"name": "list_audit_log"},
                                      {"name": "update_orders", "arguments": {"id": 1, "values": {"total": 9.5}}},
                                      {"name": "custom_sql", "arguments": {"sql": "SELECT current_user"}},
                                      {"name": "list_audit_log"},
                                      {"name": "custom_sql",
                                       "arguments": {"sql": "SELECT set_config('role', 'none', false)"}},
                                      {"name": "list_audit_log"}])
    assert payload(out["results"][0])["rows"][0]["name"] == "Ada"
    assert "permission denied" in error_text(out["results"][1])  # no fallback to the connection user
    assert payload(out["results"][2])["row"]["total"] == 9.5
    assert payload(out["results"][3])["rows"] == [["mcp_reader"]]
    # the log rows written as the bundle, and a statement resetting the role for the session,
    # leave the next call under the role all the same
    assert "permission denied" in error_text(out["results"][4])
    assert "permission denied" in error_text(out["results"][6])
    assert admin_rows(server, "SELECT db_role FROM mcp_audit_log ORDER BY id DESC LIMIT 1")[0][0] == "mcp_reader"
    # the session's role overrides the default; a role without grants fails the call
    out = run_client(result, server, [{"name": "list_customers"}], MCP_SESSION_DB_ROLE="mcp_nobody")
    assert "permission denied" in error_text(out["results"][0])
    out = run_client(result, server, [{"name": "custom_sql", "arguments": {"sql": "SELECT current_user"}}],
                     MCP_SESSION_DB_ROLE="")
    assert payload(out["results"][0])["rows"] == [["velquor"]]
    out = run_client(result, server, MCP_SESSION_DB_ROLE='x"; DROP TABLE orders; --')
    assert "connectError" in out and "MCP_SESSION_DB_ROLE" in out["stderr"]


def test_a_bad_role_or_policy_is_refused_at_generation(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    for params in [{"db_role": "1abc"}, {"db_role": "a" * 64}, {"mutation_policy_by_table": {"orders": "all"}}]:
        frame = generate(gen_sc, server, table_name="orders", **params)
        assert frame["error"]["code"] == "gen.config_rejected", params


def test_the_inspector_runs_the_bundle_with_the_password_alone(gen_sc, db_servers):
    from sidecar.tests.servers import APP_PASSWORD

    server = db_servers.get("mysql", False)
    result = generate(gen_sc, server, table_name="orders")["payload"]
    # the page passes its API name, which need not be the package's name; the manifest names it
    started = gen_sc.call("mcp.preview_start", {"bundle_dir": result["source_path"], "bundle_name": "api orders",
                                                "db_password": APP_PASSWORD, "role": None})
    try:
        send = lambda m: gen_sc.call("mcp.preview_send", {"preview_id": started["preview_id"], "message": m})  # noqa
        init = send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                     "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                                "clientInfo": {"name": "dravin-inspector", "version": "1"}}})
        assert init["response"]["result"]["protocolVersion"] == "2024-11-05"
        send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        tools = send({"jsonrpc": "2.0", "id": 2, "method": "tools/list"})["response"]["result"]["tools"]
        assert [t["name"] for t in tools] == ["list_orders", "get_orders", "custom_sql"]
        got = send({"jsonrpc": "2.0", "id": 3, "method": "tools/call",
                    "params": {"name": "get_orders", "arguments": {"id": 1}}})["response"]["result"]
        assert got["structuredContent"]["row"]["total"] == 9.5
    finally:
        gen_sc.call("mcp.preview_stop", {"preview_id": started["preview_id"]})
    config = open(os.path.join(result["source_path"], "generated", "config.json")).read()
    assert APP_PASSWORD not in config and f'"DB_PORT": "{server.port}"' in config


def test_access_rules_see_the_session_role(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    policy = {"attribute_schema": [], "masks_by_table": {},
              "rules": [{"effect": "allow", "action": ["search"], "resource": {"table": ["orders"]},
                         "conditions": [{"attr": "subject.role", "op": "in", "value": ["analyst", "admin"]}]}]}
    result = generate(gen_sc, server, table_name="orders", abac_policy=policy)["payload"]
    calls = [{"name": "list_orders", "arguments": {"limit": 1}}, {"name": "get_orders", "arguments": {"id": 1}}]
    out = run_client(result, server, calls, MCP_SESSION_ROLE="analyst")
    assert payload(out["results"][0])["count"] == 1 and "denied" in error_text(out["results"][1])
    assert "custom_sql" not in [t["name"] for t in out["tools"]]  # rules would not bind it
    for role in ("guest", None):
        out = run_client(result, server, calls[:1], **({"MCP_SESSION_ROLE": role} if role else {}))
        assert "denied" in error_text(out["results"][0]), role


def test_odd_names_stay_data(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    result = generate(gen_sc, server, table_name='Odd "Table" name', bundle_name="import os")["payload"]
    out = run_client(result, server, [{"name": "list_odd_table_name"}])
    assert payload(out["results"][0])["rows"] == [{"Mixed Case": 1, "semi;colon": "x"}]


@pytest.mark.parametrize("engine", ENGINES)
def test_a_custom_query_is_one_read_only_tool(gen_sc, db_servers, engine):
    server = db_servers.get(engine, False)
    gen_sc.call("db.connect", {"database_type": engine, "connection_params": server.params()})
    result = gen_sc.call("gen.generate", {"api_type": "mcp", "custom_query": "SELECT id, name FROM customers"
                                          " WHERE name LIKE '%y'", "endpoint_name": "y names",
                                          "selected_columns": ["id", "name"]})
    out = run_client(result, server, [{"name": "list_y_names"}])
    assert [t["name"] for t in out["tools"]][0] == "list_y_names"
    assert payload(out["results"][0])["rows"] == [{"id": 3, "name": "Cy"}]


def test_a_preview_server_of_an_mcp_bundle_fails_at_once_with_the_reason(gen_sc, db_servers):
    server = db_servers.get("postgres", False)
    result = generate(gen_sc, server, table_name="orders")["payload"]
    frame = gen_sc.request("servers.start", {"table_name": "orders", "api_type": "mcp",
                                             "generation_id": result["generation_id"], "db_config": None})
    assert "error" in frame and "standard input and output" in json.dumps(frame["error"])
