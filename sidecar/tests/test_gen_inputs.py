"""Generation without a live database: inputs, names and plans from recorded introspections
of every engine, and user text that stays data."""
import json
import os
import re
import zipfile

import pytest

from sidecar.errors import MethodError
from sidecar.generate import names, pipeline
from sidecar.tests.live_bundle import Running

EVIL = 'x"; import os; os.system("touch /tmp/pwned") #'


def col(name, kind="string", nullable=True, type_=None):
    return {"name": name, "type": type_ or kind, "kind": kind, "nullable": nullable, "has_default": False,
            "generated": False}


RECORDED = {  # what each engine's describe gives for one table
    "sqlserver": {"schema": "dbo", "name": "Orders", "view": False, "primary_key": ["OrderID"], "unique": [],
                  "columns": [col("OrderID", "int32", False, "int"), col("Total", "decimal", type_="money")]},
    "oracle": {"schema": "HR", "name": "EMPLOYEES", "view": False, "primary_key": ["EMPLOYEE_ID"], "unique": [],
               "columns": [col("EMPLOYEE_ID", "decimal", False, "NUMBER"), col("LAST_NAME")]},
    "mongodb": {"schema": "shop", "name": "orders", "view": False, "primary_key": ["_id"], "unique": [],
                "columns": [col("_id", "string", False, "objectId"), col("items", "json")]},
    "opensearch": {"schema": None, "name": "logs-2024", "view": False, "primary_key": ["_id"], "unique": [],
                   "columns": [col("_id", nullable=False), col("message")]},
    "elasticsearch": {"schema": None, "name": "logs", "view": False, "primary_key": ["_id"], "unique": [],
                      "columns": [col("_id", nullable=False), col("level")]},
    "dynamodb": {"schema": None, "name": "Sessions", "view": False, "primary_key": ["pk"], "unique": [],
                 "columns": [col("pk", nullable=False), col("ttl", "int64")]},
}


def source(kind, tables):
    return pipeline.Source(kind, lambda refs: [tables[t] for _, t in refs], lambda q: [])


@pytest.mark.parametrize("kind", sorted(RECORDED))
def test_every_engine_generates_rest_from_its_introspection(kind, tmp_path):
    desc = RECORDED[kind]
    result = pipeline.generate({"api_type": "rest", "table_name": desc["name"], "schema": desc["schema"]},
                               source(kind, {desc["name"]: desc}), str(tmp_path))
    doc = json.load(open(os.path.join(result["source_path"], "openapi.json")))
    seg = names.safe_segment(desc["name"])
    assert f"/api/{seg}" in doc["paths"] and f"/api/{seg}/{{id}}" in doc["paths"]
    plan = json.load(open(os.path.join(result["source_path"], "generated", "config.json")))
    assert plan["db_kind"] == kind and plan["resources"][0]["key"] == desc["primary_key"][0]
    for api_type in ("graphql", "grpc", "soap", "mcp"):
        params = {"api_type": api_type, "table_name": desc["name"], "schema": desc["schema"]}
        if kind in ("mongodb", "opensearch", "elasticsearch", "dynamodb") or api_type == "mcp":  # MCP: PG, MySQL
            with pytest.raises(MethodError) as err:
                pipeline.generate(params, source(kind, {desc["name"]: desc}), str(tmp_path))
            assert err.value.code == "gen.db_kind_unsupported", api_type
        else:
            assert pipeline.generate(params, source(kind, {desc["name"]: desc}), str(tmp_path))["columns_count"] == 2


@pytest.mark.parametrize("api_type", ["rest", "grpc", "soap"])
@pytest.mark.parametrize("kind,name", [("postgres", "PostgreSQL"), ("mysql", "MySQL/MariaDB"),
                                       ("sqlserver", "SQL Server"), ("oracle", "Oracle")])
def test_a_bundle_whose_database_is_unreachable_fails_to_start_clearly(kind, name, api_type, tmp_path):
    desc = RECORDED["sqlserver"]
    result = pipeline.generate({"api_type": api_type, "table_name": "Orders"}, source(kind, {"Orders": desc}),
                               str(tmp_path))
    with pytest.raises(RuntimeError, match=f"cannot connect to {re.escape(name)} at 127.0.0.1:1") as err:
        Running(result["source_path"], {"DB_HOST": "127.0.0.1", "DB_PORT": "1", "DB_PASSWORD": "hunter2-secret"})
    assert "hunter2" not in str(err.value)


@pytest.mark.parametrize("kind,name", [("mongodb", "MongoDB"), ("opensearch", "OpenSearch/Elasticsearch")])
def test_a_document_store_bundle_whose_database_is_unreachable_fails_to_start_clearly(kind, name, tmp_path):
    desc = RECORDED[kind]
    result = pipeline.generate({"api_type": "rest", "table_name": desc["name"], "schema": desc["schema"]},
                               source(kind, {desc["name"]: desc}), str(tmp_path))
    with pytest.raises(RuntimeError, match=f"cannot connect to {re.escape(name)} at 127.0.0.1:1"):
        Running(result["source_path"], {"DB_HOST": "127.0.0.1", "DB_PORT": "1", "DB_SSLMODE": "disable"})


@pytest.mark.parametrize("params,code,reason", [
    ({"api_type": "rest"}, "gen.no_tables_selected", "choose at least one table"),
    ({"api_type": "xml", "table_name": "t"}, "gen.config_rejected", "api_type"),
    ({"api_type": "rest", "table_name": "t", "field_mapping_by_table": {"t": {"endpoint_name": "a/b"}}},
     "gen.config_rejected", "'a/b'"),
    ({"api_type": "rest", "table_name": "t", "field_mapping_by_table": {"t": {"filterable_columns": ["zz"]}}},
     "gen.config_rejected", "'zz'"),
    ({"api_type": "rest", "table_name": "t", "selected_columns": ["zz"]}, "gen.schema_incompatible", "'zz'"),
    ({"api_type": "rest", "table_name": "t", "masked_columns_by_table": {"t": ["a"]},
      "field_mapping_by_table": {"t": {"sortable_columns": ["a"]}}}, "gen.config_rejected", "masked"),
    ({"api_type": "rest", "table_names": ["t", "u"], "schemas": ["s"],
      "bundle_name": "b"}, "gen.config_rejected", "schemas"),
    ({"api_type": "rest", "table_names": ["t", "u"], "schemas": [None, None],
      "field_mapping_by_table": {"t": {"endpoint_name": "Same"}, "u": {"endpoint_name": "same"}}},
     "gen.config_rejected", "another table"),
])
def test_bad_inputs_are_named_in_coded_errors(params, code, reason, tmp_path):
    tables = {n: {"schema": None, "name": n, "view": False, "primary_key": ["a"], "unique": [],
                  "columns": [col("a", "int32", False), col("b")]} for n in ("t", "u")}
    with pytest.raises(MethodError) as err:
        pipeline.generate(params, source("postgres", tables), str(tmp_path))
    assert err.value.code == code and reason in err.value.reason
    assert os.listdir(tmp_path) == []  # nothing half-written


def test_a_unique_not_null_column_is_the_key_when_there_is_no_primary_key(tmp_path):
    desc = {"schema": None, "name": "t", "view": False, "primary_key": [], "unique": [["a"], ["b"]],
            "columns": [col("a"), col("b", nullable=False), col("c")]}
    result = pipeline.generate({"api_type": "rest", "table_name": "t"}, source("postgres", {"t": desc}),
                               str(tmp_path))
    doc = json.load(open(os.path.join(result["source_path"], "openapi.json")))
    assert "/api/t/{id}" in doc["paths"] and "b of the row" in doc["paths"]["/api/t/{id}"]["get"]["parameters"][0][
        "description"]


def test_names_follow_the_documentation_pages():
    assert names.to_route_segment("Order  Items.v-2") == "order_items_v_2"
    assert names.pascal("order_items") == "OrderItems" and names.pascal("line-items") == "LineItems"
    assert names.identifier("2 fast") == "_2_fast" and names.identifier("__type") == "f__type"
    u = names.Unique()
    assert [u.take("a"), u.take("a"), u.take("a")] == ["a", "a_2", "a_3"]


@pytest.mark.parametrize("api_type", ["rest", "graphql", "grpc", "soap", "mcp"])
def test_user_text_stays_data(api_type, tmp_path):
    evil = {"schema": "public", "name": EVIL, "view": False, "primary_key": ["id"], "unique": [],
            "columns": [col("id", "int32", False), col("a'b; DROP TABLE x; --"), col("import os"), col("id2")]}
    other = dict(evil, name="Evil", columns=[col("id", "int32", False)])
    result = pipeline.generate({"api_type": api_type, "table_names": [EVIL, "Evil"], "schemas": ["public"] * 2,
                                "bundle_name": 'b"; import os'}, source("postgres", {EVIL: evil, "Evil": other}),
                               str(tmp_path))
    with zipfile.ZipFile(result["artifact_path"]) as z:
        for name in z.namelist():
            if name.endswith(".py"):
                text = z.read(name).decode()
                assert "pwned" not in text and "DROP TABLE" not in text and "b\"; import" not in text, name
    plan = json.load(open(os.path.join(result["source_path"], "generated", "config.json")))
    res = plan["resources"]
    assert res[0]["table"] == EVIL and res[0]["segment"] == "x_import_os_os_system_touch_tmp_pwned"
    idents = [r["graphql"][k] for r in res for k in ("type", "field", "list")] + \
        [c["graphql"] for r in res for c in r["columns"]]
    assert all(re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", i) for i in idents)
    assert len({r["graphql"]["type"] for r in res}) == 2
