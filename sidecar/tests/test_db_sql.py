"""The database methods against real PostgreSQL and MariaDB servers."""
import socket
import threading

import pytest

from sidecar.tests.servers import APP_PASSWORD, free_port
from sidecar.tests.sidecar_proc import SidecarProc

ENGINES = ["postgres", "mysql"]
SCHEMA = {"postgres": "public", "mysql": "shop"}
ODD = 'Odd "Table" name'


def connect(sc, server, **over):
    return sc.request("db.connect", {"database_type": server.engine, "connection_params": server.params(**over)})


def validate(sc, engine, params):
    return sc.request("db.validate", {"database_type": engine, **params})


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("server_tls,sslmode,used,fallback,error", [
    (True, None, "require", False, None),
    (False, None, "disable", True, None),
    (True, "disable", "disable", False, None),
    (False, "require", None, None, "db.ssl_failed"),
    (True, "verify-full", None, None, "db.ssl_failed"),  # self-signed: not trusted
])
def test_validate_reports_encryption_as_it_is(sc, db_servers, engine, server_tls, sslmode, used, fallback, error):
    server = db_servers.get(engine, server_tls)
    over = {"sslmode": sslmode} if sslmode else {}
    frame = validate(sc, engine, server.params(**over))
    if error:
        assert frame["error"]["code"] == error
        return
    result = frame["payload"]
    assert result["sslModeUsed"] == used
    assert ("sslFallbackError" in result) == fallback
    assert ("unencrypted" in result["method"]) == (used == "disable")
    if used != "disable":
        assert "certificate not verified" in result["method"]
    assert result["serverInfo"] and result["latencyMs"] >= 0


@pytest.mark.parametrize("engine", ENGINES)
def test_connection_errors_are_coded_and_never_quote_the_password(sc, db_servers, engine):
    server = db_servers.get(engine, True)
    closed = free_port()
    cases = [
        (server.params(password="wrong-secret-pw"), "db.auth_failed"),
        (server.params(port=str(closed)), "db.unreachable"),
        (server.params(database="no_such_db"), "db.unreachable" if engine == "postgres" else "db.auth_failed"),
        (server.params(port="http"), "db.invalid_config"),
        (server.params(host="evil host\n"), "db.invalid_config"),
        (server.params(host="/tmp"), "db.invalid_config"),
        (server.params(sslmode="maybe"), "db.invalid_config"),
    ]
    for params, code in cases:
        frame = validate(sc, engine, params)
        assert frame["error"]["code"] == code, (params, frame)
        assert "wrong-secret-pw" not in str(frame) and APP_PASSWORD not in str(frame)


def test_engine_ids_without_adapter_or_driver(sc):
    for kind, code in [("ignite", "db.unsupported_kind"), ("db2", "db.unsupported_kind"), ("nope", "db.unsupported_kind"),
                       (None, "db.unsupported_kind"), ("snowflake", "db.driver_missing"), ("bigquery", "db.driver_missing")]:
        assert validate(sc, kind, {"host": "127.0.0.1"})["error"]["code"] == code
    engines = {e["id"]: e for e in sc.call("db.list_supported", {})["engines"]}
    assert len(engines) == 12
    assert engines["postgres"]["available"] and engines["postgres"]["version"]
    assert not engines["snowflake"]["available"] and not engines["db2"]["supported"]


def test_calls_without_a_connection_fail_as_not_connected():
    proc = SidecarProc()
    try:
        for cmd, params in [("db.schemas", {}), ("db.tables", {"schemas": None}), ("db.preview_query", {"query": "select 1"}),
                            ("db.row_counts", {"pairs": [], "no_cache": False})]:
            assert proc.request(cmd, params)["error"]["code"] == "db.not_connected"
    finally:
        proc.kill()


@pytest.fixture(params=ENGINES)
def connected(request, sc, db_servers):
    server = db_servers.get(request.param, True)
    assert "error" not in connect(sc, server)
    return server


def test_discovery(sc, connected):
    schema = SCHEMA[connected.engine]
    assert {schema, "inventory"} <= set(sc.call("db.schemas", {})["schemas"])
    tables = {t["name"]: t for t in sc.call("db.tables", {"schemas": [schema]})["tables"]}
    assert set(tables) == {"customers", "orders", "audit_log", ODD, "paid_orders"}
    assert all(t["schema"] == schema for t in tables.values())
    assert [c["name"] for c in tables[ODD]["columns"]] == ["Mixed Case", "semi;colon"]
    assert tables["orders"]["rowCount"] == 4 and tables["paid_orders"]["rowCount"] is None
    assert {"name": "id", "type": "integer" if connected.engine == "postgres" else "int(11)"} in tables["orders"]["columns"]
    both = sc.call("db.tables", {"schemas": [schema, "inventory"]})["tables"]
    assert {t["schema"] for t in both} == {schema, "inventory"}

    cols = {c["name"]: c for c in sc.call("db.columns", {"table_name": "customers", "schema": schema})["columns"]}
    assert cols["id"]["primaryKey"] and not cols["id"]["nullable"]
    assert cols["email"]["nullable"] and not cols["email"]["primaryKey"] and not cols["name"]["nullable"]
    no_pk = sc.call("db.columns", {"table_name": "audit_log", "schema": schema})["columns"]
    assert [c["primaryKey"] for c in no_pk] == [False, False]
    assert [c["name"] for c in sc.call("db.columns", {"table_name": ODD, "schema": schema})["columns"]] == [
        "Mixed Case", "semi;colon"]

    assert sc.request("db.tables", {"schemas": ["nope'; drop"]})["error"]["code"] == "db.unsupported_schema"
    assert sc.request("db.columns", {"table_name": "x\"; drop", "schema": schema})["error"]["code"] == "db.query_failed"
    assert sc.request("db.tables", {"schemas": "public"})["error"]["code"] == "sidecar.invalid_params"


def test_counts_give_null_per_failing_pair_and_honour_no_cache(sc, connected):
    schema = SCHEMA[connected.engine]
    pairs = [{"schema": schema, "table": "audit_log"}, {"schema": schema, "table": "missing"},
             {"schema": "nope", "table": "orders"}, {"schema": schema, "table": ODD}]
    rows = sc.call("db.row_counts", {"pairs": pairs, "no_cache": True})["counts"]
    assert [(c["schema"], c["name"], c["rowCount"]) for c in rows] == [
        (schema, "audit_log", 2), (schema, "missing", None), ("nope", "orders", None), (schema, ODD, 1)]
    cols = sc.call("db.column_counts", {"pairs": pairs, "no_cache": False})["counts"]
    assert [c["columnCount"] for c in cols] == [2, None, None, 2]

    admin = connected.admin(db="shop")
    cur = admin.cursor()
    table = "audit_log" if connected.engine == "postgres" else "shop.audit_log"
    cur.execute(f"INSERT INTO {table} (message) VALUES ('three')")
    try:
        if connected.engine == "postgres":
            admin.commit()
        one = pairs[:1]
        assert sc.call("db.row_counts", {"pairs": one, "no_cache": False})["counts"][0]["rowCount"] == 2  # cached
        assert sc.call("db.row_counts", {"pairs": one, "no_cache": True})["counts"][0]["rowCount"] == 3
    finally:
        cur.execute(f"DELETE FROM {table} WHERE message = 'three'")
        if connected.engine == "postgres":
            admin.commit()
        admin.close()


def preview(sc, query, limit=5):
    return sc.request("db.preview_query", {"query": query, "limit": limit})


def test_preview_limits_and_columns(sc, connected):
    result = sc.call("db.preview_query", {"query": "SELECT id, total FROM orders ORDER BY id", "limit": 2})
    assert [c["name"] for c in result["columns"]] == ["id", "total"]
    assert result["rows"] == [{"id": 1, "total": 9.5}, {"id": 2, "total": "NaN" if connected.engine == "postgres" else 2.5}]
    empty = sc.call("db.preview_query", {"query": "SELECT * FROM orders", "limit": 0})
    assert empty["rows"] == [] and len(empty["columns"]) == 5
    # The query's own larger LIMIT does not make more rows come back; the connection stays usable.
    assert len(sc.call("db.preview_query", {"query": "SELECT * FROM orders LIMIT 100", "limit": 1})["rows"]) == 1
    joined = sc.call("db.preview_query", {"query": "SELECT c.id, o.id FROM customers c JOIN orders o "
                                                    "ON o.customer_id = c.id ORDER BY o.id", "limit": 1})
    assert joined["rows"] == [{"id": 1, "id_2": 1}]
    quoted = '"Odd ""Table"" name"' if connected.engine == "postgres" else '`Odd "Table" name`'
    assert sc.call("db.preview_query", {"query": f"SELECT * FROM {quoted};", "limit": 5})["rows"] == [
        {"Mixed Case": 1, "semi;colon": "x"}]
    assert sc.call("db.validate_query", {"query": "SELECT name FROM customers"})["columns"][0]["name"] == "name"
    assert preview(sc, "SELEC nothing")["error"]["code"] == "db.query_failed"
    assert preview(sc, "SELECT 1", limit=-1)["error"]["code"] == "sidecar.invalid_params"


WRITES = {
    "postgres": ["DELETE FROM orders", "SELECT 1; DELETE FROM orders", "WITH d AS (DELETE FROM orders RETURNING *) SELECT * FROM d",
                 "SELECT * INTO orders_copy FROM orders", "EXPLAIN ANALYZE DELETE FROM orders", "CREATE TABLE made_by_preview (a int)",
                 "DO $$ BEGIN DELETE FROM orders; END $$", "SELECT 1 -- ;\n; DROP TABLE orders"],
    "mysql": ["DELETE FROM orders", "SELECT 1; DELETE FROM orders", "CREATE TABLE made_by_preview (a int)",
              "SELECT * FROM orders INTO OUTFILE '/tmp/velquor-out'", "SELECT 1 /*! ; DROP TABLE orders */",
              "BEGIN NOT ATOMIC DELETE FROM orders; END", "SELECT * FROM orders FOR UPDATE",
              "REPLACE INTO orders VALUES (9, 1, 1, 1, NULL)"],
}


def test_preview_refuses_batches_and_writes(sc, connected):
    for query in WRITES[connected.engine]:
        assert preview(sc, query)["error"]["code"] == "db.query_failed", query
    assert sc.call("db.row_counts", {"pairs": [{"schema": SCHEMA[connected.engine], "table": "orders"}],
                                     "no_cache": True})["counts"][0]["rowCount"] == 4
    names = {t["name"] for t in sc.call("db.tables", {"schemas": [SCHEMA[connected.engine]]})["tables"]}
    assert "made_by_preview" not in names and "orders_copy" not in names


def test_read_only_transaction_holds_where_the_check_passes(sc, db_servers):
    # A write that no keyword names (a volatile function) is still stopped by the read-only transaction.
    connect(sc, db_servers.get("postgres", True))
    assert preview(sc, "SELECT nextval('customers_id_seq')")["error"]["code"] == "db.query_failed"


def test_validate_leaves_the_current_connection_alone(sc, db_servers):
    pg, my = db_servers.get("postgres", True), db_servers.get("mysql", True)
    connect(sc, pg)
    assert "error" not in validate(sc, "mysql", my.params())
    assert validate(sc, "postgres", pg.params(password="nope"))["error"]["code"] == "db.auth_failed"
    assert "public" in sc.call("db.schemas", {})["schemas"]
    # A failed connect leaves no connection: later calls must not silently use the old one.
    assert connect(sc, pg, password="nope")["error"]["code"] == "db.auth_failed"
    assert sc.request("db.schemas", {})["error"]["code"] == "db.not_connected"


def test_schema_cache_keys_include_the_engine(sc, db_servers):
    pg, my = db_servers.get("postgres", True), db_servers.get("mysql", True)
    key = {"host": "127.0.0.1", "port": "1", "database": "shop", "username": "velquor"}
    data = {"tables": [{"name": "t", "schema": "s", "columns": ["a"]}], "schemas": ["s"]}
    connect(sc, pg)
    sc.call("schema_cache.put", {**key, "data": data})
    assert sc.call("schema_cache.get", key) == {"hit": True, "data": data}
    connect(sc, my)
    assert sc.call("schema_cache.get", key) == {"hit": False}
    connect(sc, pg)
    assert sc.call("schema_cache.get", key)["hit"]
    sc.call("schema_cache.invalidate", key)
    assert sc.call("schema_cache.get", key) == {"hit": False}
    assert sc.request("schema_cache.get", "not an object")["error"]["code"] == "sidecar.invalid_params"


def test_ping_is_answered_while_a_connect_hangs(sc):
    # A server that accepts the connection and never speaks: connect waits for its time limit.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    accepted = []
    threading.Thread(target=lambda: accepted.append(listener.accept()), daemon=True).start()
    try:
        id_ = sc.start("db.validate", {"database_type": "postgres", "host": "127.0.0.1",
                                       "port": str(listener.getsockname()[1]), "username": "u", "password": "p"})
        while not accepted:
            assert sc.call("ping", {}) == {}
        assert sc.call("ping", {}) == {}
        assert sc.pending(id_) == 0
        assert sc.next(id_)["error"]["code"] == "db.unreachable"
    finally:
        listener.close()
