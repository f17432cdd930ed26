"""Preview servers of real generated REST bundles against the test PostgreSQL server."""
import json
import os
import signal
import urllib.request

import pytest

from sidecar.tests.servers import APP_PASSWORD
from sidecar.tests.sidecar_proc import SidecarProc
from sidecar.tests.test_servers import entries, gone, wait_for


@pytest.fixture(scope="module")
def gen(tmp_path_factory, db_servers):
    """A sidecar connected to PostgreSQL, with a generated two-table REST bundle."""
    sc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path_factory.mktemp("data"))})
    pg = db_servers.get("postgres", False)
    sc.call("db.connect", {"database_type": "postgres", "connection_params": pg.params()})
    result = sc.call("gen.generate", {"api_type": "rest", "table_names": ["customers", "orders"],
                                      "schemas": ["public", "public"], "bundle_name": "shop"})
    yield sc, result
    sc.kill()
    assert sc.bad_lines == [] and APP_PASSWORD not in sc.stderr


def fetch(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as r:
        return json.loads(r.read())


def start(sc, result, **over):
    params = {"table_name": "shop", "api_type": "rest", "db_config": {},
              "generation_id": result["generation_id"], "display_name": None, **over}
    return sc.call("servers.start", params)


def test_a_generated_bundle_runs_restarts_on_its_port_and_stops(gen):
    sc, result = gen
    gid = result["generation_id"]
    s = start(sc, result)
    assert s["source_path"] == result["source_path"] and s["display_name"] == "shop"
    assert s["writes"] is True  # tables take inserts, updates and deletes unless told otherwise
    assert fetch(s["port"], "/openapi.json")["openapi"].startswith("3.")
    assert fetch(s["port"], "/api/customers/1")["name"]
    with open(f"/proc/{s['pid']}/cmdline", "rb") as f:
        assert APP_PASSWORD.encode() not in f.read()

    os.kill(s["pid"], signal.SIGKILL)
    wait_for(lambda: entries(sc)[gid]["status"] == "exited")
    again = sc.call("servers.restart", {"generation_id": gid})
    assert again["port"] == s["port"] and again["status"] == "running"
    assert fetch(s["port"], "/api/orders")["data"]

    sub = sc.subscribe("servers.log_tail", {"generation_id": gid, "tail_lines": 200})
    lines = sc.next(sub)["payload"]["lines"]
    assert lines[0].startswith("[velquor] starting shop on 127.0.0.1:")
    sc.call("servers.stop", {"generation_id": gid})
    assert sc.stream(sub)[-1]["end"] is True and gone(again["pid"])
    with open(s["log_path"]) as f:
        assert APP_PASSWORD not in f.read()
    assert all(APP_PASSWORD not in json.dumps(fr) for fr in sc.frames)
    written = [d for d, _, _ in os.walk(result["source_path"]) if os.path.basename(d) == "__pycache__"]
    assert written == []  # the bundle folder stays as generated


def test_generated_code_drifts_and_user_code_does_not(gen):
    sc, result = gen
    gid = result["generation_id"]
    start(sc, result)
    inputs = {"db_kind": "postgres", "db_host": "127.0.0.1", "db_name": "shop",
              "tables": ["public.customers", "public.orders"], "api_type": "rest"}
    assert sc.call("servers.find_conflict", {"inputs": inputs})["match"] == "silent_attach"
    assert sc.call("servers.find_conflict", {"inputs": dict(inputs, tables=["public.orders"])})["match"] == \
        "different_inputs"
    source = result["source_path"]
    with open(os.path.join(source, "user_code", "notes.txt"), "w") as f:
        f.write("mine\n")
    assert sc.call("history.diff_generated", {"generation_id": gid}) == {"files": {}}
    with open(os.path.join(source, "generated", "config.json"), "a") as f:
        f.write("\n")
    assert sc.call("servers.find_conflict", {"inputs": inputs})["match"] == "drift"
    assert list(sc.call("history.diff_generated", {"generation_id": gid})["files"]) == ["config.json"]
    sc.call("servers.stop", {"generation_id": gid})


def test_a_graphql_bundle_started_by_name_runs_the_newest_of_that_name(gen):
    sc, _ = gen
    for _ in range(2):
        newest = sc.call("gen.generate", {"api_type": "graphql", "table_names": ["customers", "orders"],
                                          "schemas": ["public", "public"], "bundle_name": "shopql"})
    s = sc.call("servers.start", {"table_name": "shopql", "api_type": "graphql", "db_config": None})
    assert (s["server_key"], s["generation_id"], s["source_path"]) == ("shopql_graphql", "", newest["source_path"])
    req = urllib.request.Request(f"http://127.0.0.1:{s['port']}/graphql", data=b'{"query": "{ __typename }"}',
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        assert json.loads(r.read())["data"]["__typename"]
    sc.call("servers.stop", {"server_key": "shopql_graphql"})
