"""Preview servers run by a real sidecar: processes, ports, logs, hashes, conflicts.

The bundles here hold a small stand-in server that keeps the generated bundles' run contract;
the tests with generated bundles are in test_servers_generated.py."""
import json
import os
import signal
import socket
import time
import urllib.request

import pytest

from sidecar.tests.bundles import make_bundle
from sidecar.tests.sidecar_proc import SidecarProc

GEN = "0b7f6a52-2f0e-4c1b-9a4e-5d1c7e9f0a11"
PASSWORD = "pw-Zq81-secret"
CFG = {"database_type": "postgres", "host": "127.0.0.1", "port": "5432", "database": "shop",
       "username": "velquor", "password": PASSWORD}


@pytest.fixture
def data(tmp_path):
    return tmp_path / "velquor-apidravin"


@pytest.fixture
def side(tmp_path):
    proc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path)})
    yield proc
    proc.kill()
    assert proc.bad_lines == []
    assert PASSWORD not in proc.stderr


def start(sc, gen=GEN, table="items", api="rest", cfg=CFG, name=None):
    return sc.request("servers.start", {"table_name": table, "api_type": api, "db_config": cfg,
                                        "generation_id": gen, "display_name": name})


def get(port, path="/openapi.json"):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as r:
        return json.loads(r.read())


def entries(sc):
    return {e["server_key"]: e for e in sc.call("servers.list", {})["servers"]}


def wait_for(cond, limit=10):
    deadline = time.monotonic() + limit
    while not cond():
        assert time.monotonic() < deadline, "condition not reached"
        time.sleep(0.05)


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    # A zombie has ended too; its parent reaps it.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "Z"


def test_start_list_restart_on_the_same_port_and_stop(side, data):
    make_bundle(data, GEN, "shop")
    s = start(side, name="Shop API")["payload"]
    assert (s["server_key"], s["generation_id"], s["status"], s["display_name"]) == (GEN, GEN, "running", "Shop API")
    assert get(s["port"])["info"]["title"] == "shop"
    assert get(s["port"], "/whoami") == {"db_user": "velquor", "db_name": "shop", "has_password": True}
    listed = entries(side)[GEN]
    assert listed["start_hash"] == listed["current_hash"] == s["start_hash"] and len(s["start_hash"]) == 64
    assert listed["log_path"].startswith(str(data / "logs")) and listed["uptime_s"] >= 0

    again = side.call("servers.restart", {"generation_id": GEN})
    assert again["port"] == s["port"] and again["pid"] != s["pid"] and again["status"] == "running"
    assert get(s["port"])["openapi"]
    assert side.call("servers.rename", {"generation_id": GEN, "display_name": "Renamed"})["display_name"] == "Renamed"
    assert [e["server_key"] for e in side.call("servers.active", {})["servers"]] == [GEN]

    assert side.call("servers.stop", {"server_key": GEN}) == {"stopped": True, "server_key": GEN, "port": s["port"]}
    assert entries(side) == {} and gone(again["pid"])
    err = side.request("servers.restart", {"generation_id": GEN})["error"]
    assert err["code"] == "preview.not_found" and "start it again" in err["reason"]


def test_unexpected_exit_is_listed_as_exited_and_restart_brings_it_back(side, data):
    make_bundle(data, GEN, "shop")
    s = start(side)["payload"]
    os.kill(s["pid"], signal.SIGKILL)
    wait_for(lambda: entries(side)[GEN]["status"] == "exited")
    assert entries(side)[GEN]["exit_code"] == -signal.SIGKILL
    assert side.call("servers.active", {})["servers"] == []
    assert side.call("servers.restart", {"generation_id": GEN})["port"] == s["port"]
    assert get(s["port"])["openapi"]


def test_the_watch_reports_each_change_of_the_running_servers_unasked(side, data):
    make_bundle(data, GEN, "shop")
    sub = side.subscribe("servers.watch", {})
    first = side.next(sub)["payload"]
    assert first["servers"] == []
    s = start(side)["payload"]
    running = {"server_key": GEN, "port": s["port"]}

    def until(servers):
        while True:
            snap = side.next(sub)["payload"]
            if snap["servers"] == servers:
                return snap

    up = until([running])
    assert up["version"] > first["version"] and side.call("servers.live", {}) == up
    os.kill(s["pid"], signal.SIGKILL)  # a crash: nobody asks, the watch tells
    down = until([])
    assert down["version"] > up["version"] and side.call("servers.live", {})["servers"] == []
    side.call("servers.restart", {"generation_id": GEN})
    until([running])
    side.call("servers.stop", {"generation_id": GEN})
    until([])
    side.client("client_cancel", sub)


def test_restart_on_a_port_taken_meanwhile_is_a_port_conflict(side, data):
    make_bundle(data, GEN, "shop")
    s = start(side)["payload"]
    os.kill(s["pid"], signal.SIGKILL)
    wait_for(lambda: entries(side)[GEN]["status"] == "exited")
    with socket.socket() as squatter:
        squatter.bind(("127.0.0.1", s["port"]))
        squatter.listen()
        err = side.request("servers.restart", {"generation_id": GEN})["error"]
    assert err["code"] == "preview.port_conflict" and err["details"] == {"port": s["port"]}


def test_a_server_that_dies_at_start_is_crashed_with_its_log_tail_redacted(side, data):
    make_bundle(data, GEN, "shop", fixture="crash")
    err = start(side)["error"]
    assert err["code"] == "preview.crashed" and err["details"]["exit_code"] == 3
    tail = "\n".join(err["details"]["log_tail"])
    assert "fatal: cannot load the plan" in tail and "password ***" in tail and PASSWORD not in tail
    assert entries(side) == {}


def test_the_password_reaches_the_server_only_through_its_environment(side, data):
    make_bundle(data, GEN, "shop")
    s = start(side)["payload"]
    with open(f"/proc/{s['pid']}/cmdline", "rb") as f:
        assert PASSWORD.encode() not in f.read()
    with open(f"/proc/{s['pid']}/environ", "rb") as f:
        assert f"DB_PASSWORD={PASSWORD}".encode() in f.read().split(b"\0")
    sub = side.subscribe("servers.log_tail", {"generation_id": GEN, "tail_lines": 50})
    first = side.next(sub)["payload"]["lines"]
    assert any("password ***" in line for line in first)
    side.call("servers.stop", {"generation_id": GEN})
    side.stream(sub)
    with open(s["log_path"]) as f:
        assert PASSWORD not in f.read()
    assert all(PASSWORD not in json.dumps(fr) for fr in side.frames)


GUARDED = {"attributes": {}, "rules": [{"action": ["read"], "tables": ["items"], "public": False,
                                       "conditions": [{"attr": "subject.role", "op": "==", "value": "admin"}]}]}
OPEN = {"attributes": {}, "rules": [{"action": ["read"], "tables": ["items"], "public": True, "conditions": []}]}


@pytest.mark.parametrize("access,api,no_key", [(GUARDED, "rest", True), (OPEN, "rest", False), (None, "rest", False),
                                                (GUARDED, "mcp", False)])
def test_a_server_whose_rules_need_tokens_says_when_no_key_is_set(side, data, access, api, no_key):
    make_bundle(data, GEN, "shop", api_type=api, access=access)
    assert start(side, api=api)["payload"]["no_verification_key"] is no_key


def test_token_verification_settings_reach_the_server_and_nothing_else(tmp_path, data):
    make_bundle(data, GEN, "shop", access=GUARDED)
    sc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path), "VELQUOR_JWT_PUBLIC_KEY_FILE": "/keys/pub.pem",
                          "VELQUOR_JWKS_FILE": "/keys/set.json", "VELQUOR_OTHER": "x"})
    try:
        started = start(sc)["payload"]
        assert started["no_verification_key"] is False
        pid = started["pid"]
        with open(f"/proc/{pid}/environ", "rb") as f:
            env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if e)
        assert env[b"VELQUOR_JWT_PUBLIC_KEY_FILE"] == b"/keys/pub.pem"
        assert env[b"VELQUOR_JWKS_FILE"] == b"/keys/set.json"
        assert b"VELQUOR_OTHER" not in env
    finally:
        sc.kill()


@pytest.mark.parametrize("how", [signal.SIGKILL, signal.SIGTERM])
def test_servers_end_with_the_sidecar(tmp_path, data, how):
    make_bundle(data, GEN, "shop")
    sc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path)})
    pid = start(sc)["payload"]["pid"]
    assert os.getpgid(pid) == os.getpgid(sc.proc.pid)  # the shell's group kill reaches it
    sc.proc.send_signal(how)
    sc.proc.wait()
    wait_for(lambda: gone(pid))


def test_log_tail_sends_the_last_lines_follows_and_ends_on_stop(side, data):
    make_bundle(data, GEN, "shop")
    s = start(side)["payload"]
    sub = side.subscribe("servers.log_tail", {"generation_id": GEN, "tail_lines": 1})
    assert side.next(sub)["payload"]["lines"] == ["fixture server starting; connecting as velquor with password ***"]
    get(s["port"])
    assert "GET /openapi.json" in side.next(sub)["payload"]["lines"][0]
    side.call("servers.stop", {"generation_id": GEN})
    assert side.stream(sub)[-1] == {"id": sub, "kind": "stream", "end": True}


def test_at_most_four_log_tails_per_server_the_oldest_ends(side, data):
    make_bundle(data, GEN, "shop")
    port = start(side)["payload"]["port"]
    subs = []
    for _ in range(5):  # each tail runs on a thread of its own: its first lines show it is registered
        subs.append(side.subscribe("servers.log_tail", {"generation_id": GEN, "tail_lines": 1}))
        assert side.next(subs[-1])["payload"]["lines"]
    assert side.next(subs[0]) == {"id": subs[0], "kind": "stream", "end": True}
    get(port)
    for s in subs[1:]:
        assert "GET /openapi.json" in side.next(s)["payload"]["lines"][0]
    side.call("servers.stop", {"generation_id": GEN})
    for s in subs[1:]:
        assert side.next(s)["end"] is True


def test_log_tail_of_an_unknown_server_is_an_error(side):
    frame = side.next(side.subscribe("servers.log_tail", {"generation_id": GEN}))
    assert frame["error"]["code"] == "preview.not_found" and frame["end"] is True


def test_drift_after_editing_generated_code_and_none_after_user_code(side, data):
    source = make_bundle(data, GEN, "shop", tables=("public.items", "orders"))
    start(side)
    inputs = {"db_kind": "postgres", "db_host": "127.0.0.1", "db_name": "shop", "tables": ["items", "public.orders"],
              "api_type": "rest"}
    found = side.call("servers.find_conflict", {"inputs": inputs})
    assert found["match"] == "silent_attach" and found["generation_id"] == GEN
    assert side.call("history.diff_generated", {"generation_id": GEN}) == {"files": {}}

    with open(os.path.join(source, "user_code", "hooks.py"), "a") as f:
        f.write("x = 1\n")
    assert side.call("servers.find_conflict", {"inputs": inputs})["match"] == "silent_attach"

    with open(os.path.join(source, "generated", "serve.py"), "a") as f:
        f.write("# edited\n")
    found = side.call("servers.find_conflict", {"inputs": inputs})
    assert found["match"] == "drift" and found["start_hash"] != found["current_hash"]
    assert entries(side)[GEN]["current_hash"] == found["current_hash"]
    diff = side.call("history.diff_generated", {"generation_id": GEN})
    assert list(diff["files"]) == ["serve.py"] and "+# edited" in diff["files"]["serve.py"]

    other_db = dict(inputs, db_name="other")
    assert side.call("servers.find_conflict", {"inputs": other_db})["match"] == "different_inputs"
    assert side.call("servers.find_conflict", {"inputs": dict(inputs, api_type="graphql")}) == {"match": "none"}


def test_without_a_generation_the_newest_bundle_of_that_name_and_type_runs(side, data):
    old = make_bundle(data, "a1", "catalog")
    new = make_bundle(data, "b2", "catalog", root="pickups")
    make_bundle(data, "c3", "catalog", api_type="graphql")
    os.utime(os.path.join(old, "generated", "config.json"), (1, 1))
    s = start(side, gen=None, table="catalog")["payload"]
    assert (s["server_key"], s["generation_id"], s["source_path"]) == ("catalog_rest", "", new)
    assert side.call("servers.stop", {"server_key": "catalog_rest"})["stopped"] is True


@pytest.mark.parametrize("params,code", [
    ({"table_name": "../etc", "api_type": "rest"}, "preview.invalid_name"),
    ({"table_name": "a\\b", "api_type": "rest"}, "preview.invalid_name"),
    ({"table_name": "items", "api_type": "rest", "generation_id": "../../x"}, "preview.invalid_name"),
    ({"table_name": "items", "api_type": "soapy"}, "sidecar.invalid_params"),
    ({"table_name": "missing", "api_type": "rest"}, "preview.bundle_not_found"),
    ({"table_name": "items", "api_type": "rest", "generation_id": GEN, "db_config": {}}, "db.invalid_config"),
    ({"table_name": "items", "api_type": "rest", "generation_id": GEN, "db_config": None}, "db.invalid_config"),
    ({"table_name": "items", "api_type": "rest", "generation_id": GEN, "db_config": "x"}, "db.invalid_config"),
])
def test_start_refuses_bad_params(side, data, params, code):
    make_bundle(data, GEN, "shop")
    assert side.request("servers.start", params)["error"]["code"] == code
    assert entries(side) == {}


def test_empty_db_config_means_the_current_connection(side, data, db_servers):
    from sidecar.tests.servers import APP_PASSWORD

    pg = db_servers.get("postgres", False)
    side.call("db.connect", {"database_type": "postgres", "connection_params": pg.params()})
    make_bundle(data, GEN, "shop")
    s = start(side, cfg={})["payload"]
    assert get(s["port"], "/whoami") == {"db_user": "velquor", "db_name": "shop", "has_password": True}
    with open(f"/proc/{s['pid']}/environ", "rb") as f:
        env = f.read().split(b"\0")
    assert f"DB_PASSWORD={APP_PASSWORD}".encode() in env and f"DB_PORT={pg.port}".encode() in env
    make_bundle(data, "m1", "shop", db_kind="mysql")
    err = start(side, gen="m1", cfg={})["error"]
    assert err["code"] == "db.invalid_config" and "mysql" in err["reason"]
