"""REST generation against real PostgreSQL and MariaDB: the bundle runs as a process and is
called over HTTP; its OpenAPI document is checked by swagger-parser."""
import io
import json
import os
import subprocess
import zipfile

import pytest

from sidecar.tests.gen_env import gen_sc  # noqa: F401 (fixture)
from sidecar.tests.live_bundle import Running, db_env
from sidecar.tests.openapi_transform import apply_field_mapping

ENGINES = ["postgres", "mysql"]
NODE_CHECK = os.path.join(os.path.dirname(__file__), "node", "openapi_check.cjs")
MAPPING = {"customers": {"endpoint_name": "Shop Customers", "filterable_columns": ["name", "email"],
                         "mandatory_filters": [], "sortable_columns": ["name", "balance"],
                         "default_sort": {"column": "name", "order": "desc"},
                         "column_renames": {"email": "contact"}, "type_overrides": {"balance": "number"}},
           "orders": {"filterable_columns": ["paid"], "mandatory_filters": ["paid"], "sortable_columns": [],
                      "default_sort": None}}


def assert_valid_openapi(path):
    check = subprocess.run(["node", NODE_CHECK, path], capture_output=True, text=True)
    assert check.stdout.strip() == "ok", check.stdout


def connect(sc, server):
    sc.call("db.connect", {"database_type": server.engine, "connection_params": server.params()})


def generate(sc, **params):
    return sc.request("gen.generate", {"api_type": "rest", **params})


@pytest.fixture(scope="module", params=ENGINES)
def shop(request, gen_sc, db_servers):
    server = db_servers.get(request.param, False)
    connect(gen_sc, server)
    schema = "public" if server.engine == "postgres" else "shop"
    frame = generate(gen_sc, table_names=["customers", "orders", "audit_log"], schemas=[schema] * 3,
                     bundle_name="shop", field_mapping_by_table=MAPPING,
                     selected_columns_by_table={"customers": ["id", "name", "email", "balance"]})
    result = frame["payload"]
    running = Running(result["source_path"], db_env(server))
    yield server, result, running
    running.stop()


def test_list_routes_page_filter_and_sort(shop):
    server, _, api = shop
    status, _, body = api.request("GET", "/api/shop_customers")
    assert status == 200 and body["page"] == 1 and body["per_page"] == 20 and body["has_more"] is False
    names = [r["name"] for r in body["data"]]
    assert names[:3] == sorted(names[:3], reverse=True)  # the default sort
    assert set(body["data"][0]) == {"id", "name", "contact", "balance"}  # selection and rename
    assert all(isinstance(r["balance"], float) for r in body["data"])  # type override
    _, _, body = api.request("GET", "/api/shop_customers?sort=name&order=asc&per_page=1&page=2")
    assert [r["name"] for r in body["data"]] == ["Bob"] and body["has_more"]
    _, _, body = api.request("GET", "/api/shop_customers?contact=ada@example.org")
    assert [r["name"] for r in body["data"]] == ["Ada"]
    _, _, body = api.request("GET", "/api/orders?paid=true")
    assert sorted(r["id"] for r in body["data"]) == [1, 3]
    assert api.request("GET", "/api/shop_customers?per_page=5000")[2]["per_page"] == 1000
    for path, code in [("/api/orders", "missing_filter"), ("/api/shop_customers?sort=email", "invalid_parameter"),
                       ("/api/shop_customers?order=up&sort=name", "invalid_parameter"),
                       ("/api/shop_customers?page=0", "invalid_parameter"), ("/api/orders?paid=maybe", "invalid_value")]:
        status, _, body = api.request("GET", path)
        assert (status, body["error"]["code"]) == (400, code), path
    assert api.request("GET", "/api/customers")[0] == 404  # renamed away


def test_item_routes_and_their_statuses(shop):
    server, _, api = shop
    status, _, row = api.request("GET", "/api/shop_customers/1")
    assert status == 200 and row["name"] == "Ada" and row["contact"] == "ada@example.org"
    assert api.request("GET", "/api/shop_customers/999")[0] == 404
    assert api.request("GET", "/api/orders/2")[2]["total"] == ("NaN" if server.engine == "postgres" else 2.5)
    assert api.request("GET", "/api/shop_customers/abc")[0] == 400
    status, _, made = api.request("POST", "/api/shop_customers", {"name": "Dee", "contact": "d@x.org", "balance": 2})
    assert status == 201 and made["name"] == "Dee" and made["balance"] == 2.0
    new = made["id"]
    assert api.request("PATCH", f"/api/shop_customers/{new}", {"contact": None})[2]["contact"] is None
    status, _, row = api.request("PUT", f"/api/shop_customers/{new}", {"name": "Dee2"})
    assert status == 200 and row["name"] == "Dee2" and row["balance"] is None  # replaced: absent means default
    cases = [("POST", "/api/shop_customers", {"name": "X", "nope": 1}, None, 400, "unknown_field"),
             ("POST", "/api/shop_customers", {"contact": "x"}, None, 400, "missing_field"),
             ("PATCH", f"/api/shop_customers/{new}", {"id": 5}, None, 400, "unknown_field"),
             ("POST", "/api/shop_customers", None, b"name=x", 415, "unsupported_media_type"),
             ("POST", "/api/orders", {"id": 1, "total": 1}, None, 409, "conflict"),
             ("POST", "/api/shop_customers", {"name": "X", "balance": "lots"}, None, 400, "invalid_value")]
    for method, path, body, raw, status, code in cases:
        headers = {"Content-Type": "text/plain"} if raw else None
        got = api.request(method, path, body, headers=headers, raw=raw)
        assert (got[0], got[2]["error"]["code"]) == (status, code), (method, path, body)
    assert api.request("DELETE", f"/api/shop_customers/{new}")[0] == 204
    assert api.request("DELETE", f"/api/shop_customers/{new}")[0] == 404


def test_table_without_key_serves_list_routes_only(shop):
    _, result, api = shop
    assert api.request("GET", "/api/audit_log")[2]["data"]
    assert api.request("GET", "/api/audit_log/1")[0] == 404
    doc = json.load(open(os.path.join(result["source_path"], "openapi.json")))
    assert "/api/audit_log" in doc["paths"] and "/api/audit_log/{id}" not in doc["paths"]
    assert "no primary key" in doc["paths"]["/api/audit_log"]["get"]["description"]


def test_host_header_is_checked(shop):
    _, _, api = shop
    for host, status in [("evil.example", 421), ("localhost:80", 200), ("127.0.0.1", 200), ("[::1]:9", 200)]:
        assert api.request("GET", "/api/audit_log", headers={"Host": host})[0] == status, host
    _, headers, _ = api.request("GET", "/api/audit_log", headers={"Origin": "http://evil.example"})
    assert not any(h.startswith("access-control-") for h in headers)


def test_openapi_is_valid_served_and_the_transforms_fixed_point(shop, tmp_path):
    _, result, api = shop
    path = os.path.join(result["source_path"], "openapi.json")
    doc = json.load(open(path))
    assert api.request("GET", "/openapi.json")[2] == doc
    assert_valid_openapi(path)
    keyed = {f"public.{k}": v for k, v in MAPPING.items()}
    assert apply_field_mapping(doc, keyed) == doc
    params = {p["name"]: p for p in doc["paths"]["/api/shop_customers"]["get"]["parameters"]}
    assert list(params) == ["page", "per_page", "name", "contact", "sort", "order"]
    assert params["sort"]["schema"]["enum"] == ["name", "balance"] and params["order"]["schema"]["default"] == "desc"
    paid = doc["paths"]["/api/orders"]["get"]["parameters"][2]
    assert (paid["name"], paid["required"], paid["schema"]) == ("paid", True, {"type": "string"})
    schema = doc["components"]["responses"]["Customers"]["content"]["application/json"]
    assert set(schema["schema"]["properties"]) == {"id", "name", "contact", "balance"}


def test_same_inputs_give_the_same_bytes(gen_sc, shop):
    server, first, _ = shop
    schema = "public" if server.engine == "postgres" else "shop"
    connect(gen_sc, server)
    again = generate(gen_sc, table_names=["customers", "orders", "audit_log"], schemas=[schema] * 3,
                     bundle_name="shop", field_mapping_by_table=MAPPING,
                     selected_columns_by_table={"customers": ["id", "name", "email", "balance"]})["payload"]
    assert again["generation_id"] != first["generation_id"]
    assert again["bundle_digest"] == first["bundle_digest"] and again["bundle_size"] == first["bundle_size"]
    with zipfile.ZipFile(io.BytesIO(open(again["artifact_path"], "rb").read())) as z:
        infos = z.infolist()
    assert [i.filename for i in infos] == sorted(i.filename for i in infos)
    assert {i.date_time for i in infos} == {(1980, 1, 1, 0, 0, 0)} and "user_code/" in [i.filename for i in infos]
    assert "generated/serve.py" in [i.filename for i in infos]


def test_generations_are_recorded_and_made_again(gen_sc, shop):
    server, first, _ = shop
    connect(gen_sc, server)
    rec = gen_sc.call("history.get", {"gen_id": first["generation_id"]})
    assert rec["status"] == "success" and rec["generator_type"] == "rest" and rec["db_kind"] == server.engine
    # The columns served, by table as the servers page shows them: not the (empty) wizard list.
    columns = rec["selected_columns"]
    columns = json.loads(columns) if isinstance(columns, str) else columns
    schema = "public" if server.engine == "postgres" else "shop"
    assert columns[f"{schema}.customers"] == ["id", "name", "email", "balance"]
    assert set(columns) == {f"{schema}.{t}" for t in ("customers", "orders", "audit_log")}
    assert all(columns.values())
    again = gen_sc.call("history.regenerate", {"generation_id": first["generation_id"]})
    new = gen_sc.call("history.get", {"gen_id": again["new_generation_id"]})
    assert new["generation_hash"] == first["bundle_digest"] and new["local_path"] != first["source_path"]
    failed = generate(gen_sc, table_name="no_such_table")
    assert failed["error"]["code"] == "gen.schema_incompatible" and "no_such_table" in failed["error"]["reason"]
    listed = gen_sc.call("history.list", {"statuses": ["error"]})
    assert any(r["error_code"] == "gen.schema_incompatible" for r in listed["items"])


def test_artifact_read_and_save(gen_sc, shop, tmp_path):
    import base64

    _, result, _ = shop
    data = open(result["artifact_path"], "rb").read()
    got = gen_sc.call("gen.read_artifact_zip", {"artifact_path": result["artifact_path"]})
    assert base64.b64decode(got["zip_base64"]) == data
    dest = str(tmp_path / "out.zip")
    assert gen_sc.call("gen.save_artifact", {"artifact_path": result["artifact_path"], "destination": dest}) == \
        {"saved_path": dest}
    assert open(dest, "rb").read() == data
    outside = tmp_path / "other.zip"
    outside.write_bytes(data)
    folder = os.path.dirname(result["artifact_path"])
    for params, code in [({"artifact_path": result["artifact_path"], "destination": dest}, "gen.destination_exists"),
                         ({"artifact_path": str(outside), "destination": str(tmp_path / "x.zip")},
                          "gen.artifact_not_found"),
                         ({"artifact_path": os.path.join(folder, "bundle", "README.md"), "destination": "/tmp/y"},
                          "gen.artifact_not_found"),
                         ({"artifact_path": result["artifact_path"], "destination": "relative.zip"},
                          "gen.invalid_destination")]:
        frame = gen_sc.request("gen.save_artifact", params)
        assert frame["error"]["code"] == code, params
    assert gen_sc.request("gen.read_artifact_zip", {"artifact_path": str(outside)})["error"]["code"] == \
        "gen.artifact_not_found"


def test_swagger_spec_is_the_generated_document_or_the_same_synthesised(gen_sc, shop):
    server, result, _ = shop
    connect(gen_sc, server)
    doc = json.load(open(os.path.join(result["source_path"], "openapi.json")))
    assert gen_sc.call("dravin.swagger_spec", {"table_name": "shop", "api_type": "rest", "columns_info": None,
                                               "server_base_url": None}) == doc
    assert gen_sc.call("dravin.swagger_spec", {"table_name": "public.shop"}) == doc
    with_base = gen_sc.call("dravin.swagger_spec", {"table_name": "shop", "server_base_url": "http://127.0.0.1:9"})
    assert with_base["servers"] == [{"url": "http://127.0.0.1:9"}]


def test_swagger_spec_without_a_generation_is_what_one_would_serve(db_servers, tmp_path):
    from sidecar.tests.sidecar_proc import SidecarProc

    server = db_servers.get("postgres", False)
    sc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path)})
    try:
        connect(sc, server)
        synthesised = sc.call("dravin.swagger_spec", {"table_name": "orders", "api_type": "rest"})
        made = generate(sc, table_name="orders")["payload"]
        assert synthesised == json.load(open(os.path.join(made["source_path"], "openapi.json")))
    finally:
        sc.kill()


@pytest.mark.parametrize("engine", ENGINES)
def test_custom_query_endpoint_is_read_only_and_paged(gen_sc, db_servers, engine):
    server = db_servers.get(engine, False)
    connect(gen_sc, server)
    query = "SELECT name, email FROM customers WHERE email LIKE '%@example.org' ORDER BY name;"
    result = generate(gen_sc, custom_query=query, endpoint_name="custom_query", selected_columns=["name", "email"])
    result = result["payload"]
    assert result["api_name"] == "custom_query" and result["columns_count"] == 2
    assert_valid_openapi(os.path.join(result["source_path"], "openapi.json"))
    with Running(result["source_path"], db_env(server)) as api:
        status, _, body = api.request("GET", "/api/custom_query?per_page=1")
        assert status == 200 and body["data"] == [{"name": "Ada", "email": "ada@example.org"}] and body["has_more"]
        assert api.request("GET", "/api/custom_query?page=2&per_page=1")[2]["data"][0]["name"] == "Cy"
        assert api.request("POST", "/api/custom_query", {"name": "x"})[0] == 405
    refused = generate(gen_sc, custom_query="DELETE FROM customers", endpoint_name="custom_query")
    assert refused["error"]["code"] == "db.query_failed"


@pytest.mark.parametrize("workers", ["3", ""])  # unset: one per processor the server may run on
def test_workers_share_the_port_and_end_with_standard_input(gen_sc, db_servers, workers):
    server = db_servers.get("postgres", False)
    connect(gen_sc, server)
    result = generate(gen_sc, table_name="orders")["payload"]
    api = Running(result["source_path"], dict(db_env(server), VELQUOR_WORKERS=workers))
    pids = {int(p) for p in subprocess.run(["pgrep", "-P", str(api.proc.pid)], capture_output=True,
                                           text=True).stdout.split()}
    assert len(pids) == (int(workers) if workers else len(os.sched_getaffinity(0))) - 1
    for _ in range(20):
        assert api.request("GET", "/api/orders/1")[2]["id"] == 1
    api.stop()
    assert api.proc.returncode == 0
    for pid in pids:
        assert not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z"


@pytest.mark.parametrize("engine", ENGINES)
def test_odd_names_are_served_as_data(gen_sc, db_servers, engine):
    server = db_servers.get(engine, False)
    connect(gen_sc, server)
    result = generate(gen_sc, table_name='Odd "Table" name', schema="public" if engine == "postgres" else "shop")
    with Running(result["payload"]["source_path"], db_env(server)) as api:
        assert api.request("GET", "/api/odd_table_name")[2]["data"] == [{"Mixed Case": 1, "semi;colon": "x"}]


def test_an_artifact_too_large_for_a_frame_is_refused(tmp_path):
    import uuid

    from sidecar.tests.sidecar_proc import SidecarProc

    folder = tmp_path / "velquor-apidravin" / "generated" / str(uuid.uuid4())
    folder.mkdir(parents=True)
    big = folder / "bundle.zip"
    big.write_bytes(os.urandom(6 * 1024 * 1024 + 512 * 1024))  # base64: more than 8 MiB
    sc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path)})
    try:
        frame = sc.request("gen.read_artifact_zip", {"artifact_path": str(big)})
        assert frame["error"]["code"] == "gen.artifact_too_large"
        assert sc.call("ping") == {}
    finally:
        sc.kill()


def test_a_generation_without_a_connection_fails_and_is_recorded(tmp_path):
    from sidecar.tests.sidecar_proc import SidecarProc

    sc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path)})
    try:
        frame = generate(sc, table_name="orders")
        assert frame["error"]["code"] == "db.not_connected"
        items = sc.call("history.list", {})["items"]
        assert [(r["status"], r["error_code"]) for r in items] == [("error", "db.not_connected")]
    finally:
        sc.kill()


@pytest.mark.parametrize("user_dirs, folder", [
    ('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n', "Fetched"),
    (None, "Downloads"),  # nothing configured: ~/Downloads, made when missing
    ('XDG_DOWNLOAD_DIR="$HOME/"\n', "Downloads"),  # the home folder itself names no download folder
])
def test_an_artifact_saved_without_destination_lands_in_the_download_folder(tmp_path, user_dirs, folder):
    from sidecar.tests.sidecar_proc import SidecarProc

    home, data = tmp_path / "home", tmp_path / "data"
    (home / ".config").mkdir(parents=True)
    if user_dirs:
        (home / ".config" / "user-dirs.dirs").write_text(user_dirs)
    artifact = data / "velquor-apidravin" / "generated" / "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0" / "bundle.zip"
    artifact.parent.mkdir(parents=True)
    artifact.write_bytes(b"PK\x05\x06" + bytes(18))
    sc = SidecarProc(env={"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"), "XDG_DATA_HOME": str(data)})
    try:
        saved = [sc.call("gen.save_artifact", {"artifact_path": str(artifact), "file_name": name})["saved_path"]
                 for name in ("orders-rest.zip", "orders-rest.zip", "../../.hidden name")]
        expected = [home / folder / n for n in ("orders-rest.zip", "orders-rest (1).zip", "hidden name.zip")]
        assert saved == [str(p) for p in expected]
        assert all(p.read_bytes() == artifact.read_bytes() for p in expected)
    finally:
        sc.kill()
