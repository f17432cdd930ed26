"""The MCP inspector's methods through frames of a real sidecar, with a stdio bundle."""
import json
import os
import textwrap
import time

import pytest

from sidecar.tests.sidecar_proc import SidecarProc

PASSWORD = "pw-4711-secret"

# A stdio bundle that behaves as a generated one does at its edges: a banner line that is not
# JSON, notifications before answers, and an exit on request that prints its environment.
STDIO = textwrap.dedent("""
    import json, os, sys
    print("starting bundle", flush=True)
    for line in sys.stdin:
        msg = json.loads(line)
        if "id" not in msg:
            continue
        if msg["method"] == "crash":
            sys.stderr.write("connect failed: password=" + os.environ["MCP_DB_PASSWORD"] + "\\n")
            sys.exit(3)
        print(json.dumps({"jsonrpc": "2.0", "method": "notifications/message", "params": {}}), flush=True)
        result = {"tools": [{"name": "list_rows", "description": "rows", "inputSchema": {"type": "object"}}],
                  "role": os.environ.get("MCP_SESSION_ROLE"),
                  "has_password": os.environ.get("MCP_DB_PASSWORD") == %r}
        print(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": result}), flush=True)
""") % PASSWORD


@pytest.fixture(scope="module")
def data_home(tmp_path_factory):
    home = tmp_path_factory.mktemp("data")
    bundle = home / "velquor-apidravin" / "generated" / "0b3c6a58-6f1e-4c57-9d51-2f1f7f0f7a10" / "shop_mcp"
    (bundle / "shop_mcp").mkdir(parents=True)
    (bundle / "shop_mcp" / "__init__.py").write_text("")
    (bundle / "shop_mcp" / "shop_mcp_stdio.py").write_text(STDIO)
    outside = home / "elsewhere" / "shop_mcp"
    outside.mkdir(parents=True)
    (outside / "shop_mcp_stdio.py").write_text(STDIO)
    return home, str(bundle), str(outside.parent)


@pytest.fixture(scope="module")
def mc(data_home):
    # as the shell starts it, with a safe module path
    proc = SidecarProc(env={"XDG_DATA_HOME": str(data_home[0]), "PYTHONSAFEPATH": "1"})
    yield proc
    proc.kill()
    assert PASSWORD not in proc.stderr


def start(mc, bundle):
    return mc.call("mcp.preview_start", {"bundle_dir": bundle, "bundle_name": "shop_mcp",
                                         "db_password": PASSWORD, "role": None})


def test_exchange_skips_noise_and_answers_by_id(mc, data_home):
    started = start(mc, data_home[1])
    pid = started["pid"]
    assert os.path.exists(f"/proc/{pid}") and PASSWORD.encode() not in open(f"/proc/{pid}/cmdline", "rb").read()
    pid_ = started["preview_id"]
    init = {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}}
    assert mc.call("mcp.preview_send", {"preview_id": pid_, "message": init})["response"]["id"] == 1
    note = {"jsonrpc": "2.0", "method": "notifications/initialized"}
    assert mc.call("mcp.preview_send", {"preview_id": pid_, "message": note}) == {"response": None}
    listed = mc.call("mcp.preview_send", {"preview_id": pid_, "message": {"jsonrpc": "2.0", "id": "t",
                                                                        "method": "tools/list"}})
    result = listed["response"]["result"]
    assert result["tools"][0]["name"] == "list_rows"
    assert result["role"] == "anonymous" and result["has_password"] is True
    mc.call("mcp.preview_stop", {"preview_id": pid_})
    deadline = time.monotonic() + 10
    while os.path.exists(f"/proc/{pid}") and open(f"/proc/{pid}/stat").read().split()[2] != "Z":
        assert time.monotonic() < deadline
        time.sleep(0.05)
    err = mc.request("mcp.preview_send", {"preview_id": pid_, "message": init})["error"]
    assert err["code"] == "mcp.preview_not_found"


def test_an_exited_bundle_answers_its_code_and_a_redacted_tail(mc, data_home):
    pid_ = start(mc, data_home[1])["preview_id"]
    answer = mc.call("mcp.preview_send", {"preview_id": pid_, "message": {"jsonrpc": "2.0", "id": 1,
                                                                        "method": "crash"}})
    assert answer["error"].startswith("the bundle exited with code 3")
    assert "password=[REDACTED]" in answer["error"] and PASSWORD not in json.dumps(answer)
    mc.call("mcp.preview_stop", {"preview_id": pid_})


@pytest.mark.parametrize("params,code", [
    ({"bundle_name": "shop_mcp"}, "fs.forbidden"),  # outside the bundle roots
    ({"bundle_name": "../shop_mcp"}, "sidecar.invalid_params"),
    ({"bundle_name": "other"}, "fs.not_found"),
    ({"bundle_name": "shop_mcp", "role": "x; drop"}, "sidecar.invalid_params"),
])
def test_start_refuses_what_is_not_a_bundle(mc, data_home, params, code):
    bundle = data_home[2] if code == "fs.forbidden" else data_home[1]
    full = {"bundle_dir": bundle, "db_password": PASSWORD, "role": None}
    full.update(params)
    assert mc.request("mcp.preview_start", full)["error"]["code"] == code


def test_client_config_never_holds_the_password(mc, data_home):
    cfg = mc.call("mcp.client_config", {"bundle_dir": data_home[1], "bundle_name": "shop_mcp",
                                        "db_config": {"host": "127.0.0.1", "port": "5432", "user": "app",
                                                      "database": "shop", "password": PASSWORD}})
    assert PASSWORD not in cfg["snippet"]
    server = json.loads(cfg["snippet"])["mcpServers"]["shop_mcp"]
    assert server == {"command": cfg["python_executable"], "args": ["-m", "shop_mcp.shop_mcp_stdio"],
                      "cwd": data_home[1], "env": {"MCP_DB_PASSWORD": "<your-db-password>",
                                                   "MCP_SESSION_ROLE": "anonymous", "MCP_DB_USER": "app"}}
    assert cfg["snippet"].startswith('{\n  "mcpServers"')
    without = mc.call("mcp.client_config", {"bundle_dir": data_home[1], "bundle_name": "shop_mcp",
                                            "db_config": None})
    assert "MCP_DB_USER" not in without["snippet"]
