"""Engines without a server here: their error paths, and the HTTP ones against loopback stand-ins."""
import base64
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from sidecar.tests.servers import free_port
from sidecar.tests.sidecar_proc import SidecarProc


def serve(handler):
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class JsonHandler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        return json.loads(self.rfile.read(int(self.headers.get("Content-Length") or 0)) or b"{}")


DOCS = [{"_id": "1", "_source": {"title": "a", "meta": {"views": 3}}}, {"_id": "2", "_source": {"title": "b"}}]


class SearchStandIn(JsonHandler):
    auth = "Basic " + base64.b64encode(b"elastic:search-pw-1").decode()

    def route(self):
        if self.headers.get("Authorization") != self.auth:
            return self.reply(401, {"error": "unauthorized"})
        path = self.path.split("?")[0]
        if path == "/":
            return self.reply(200, {"version": {"number": "2.11.0", "distribution": "opensearch"}})
        if path.startswith("/_cat/indices"):
            return self.reply(200, [{"index": "articles", "docs.count": "2"}, {"index": ".system", "docs.count": "1"}])
        if path == "/articles/_mapping":
            return self.reply(200, {"articles": {"mappings": {"properties": {
                "title": {"type": "text"}, "meta": {"properties": {"views": {"type": "integer"}}}}}}})
        if path == "/articles/_count":
            return self.reply(200, {"count": 2})
        if path == "/articles/_search":
            size = self.body().get("size", 10)
            return self.reply(200, {"hits": {"hits": DOCS[:size]}})
        self.reply(404, {"error": "no such index"})

    do_GET = do_POST = route


def test_search_engine_against_a_stand_in(sc):
    server = serve(SearchStandIn)
    port = str(server.server_address[1])
    params = {"host": "127.0.0.1", "port": port, "database": "articles", "username": "elastic", "password": "search-pw-1"}
    try:
        result = sc.call("db.validate", {"database_type": "opensearch", **params})
        assert result["sslModeUsed"] == "disable" and "sslFallbackError" in result  # the stand-in has no TLS
        assert result["serverInfo"] == "opensearch 2.11.0"
        bad = sc.request("db.validate", {"database_type": "elasticsearch", **params, "password": "nope"})
        assert bad["error"]["code"] == "db.auth_failed"
        assert sc.request("db.validate", {"database_type": "opensearch", **params, "sslmode": "require"})[
            "error"]["code"] == "db.ssl_failed"
        sc.call("db.connect", {"database_type": "opensearch", "connection_params": params})
        [table] = sc.call("db.tables", {"schemas": None})["tables"]
        assert table == {"name": "articles", "schema": "default", "rowCount": 2,
                         "columns": [{"name": "title", "type": "text"}, {"name": "meta.views", "type": "integer"}]}
        cols = sc.call("db.columns", {"table_name": "articles", "schema": "default"})["columns"]
        assert [c["name"] for c in cols if c["primaryKey"]] == ["_id"]
        assert sc.call("db.row_counts", {"pairs": [{"schema": "default", "table": "articles"},
                                                   {"schema": "default", "table": "../_all"}], "no_cache": True})[
            "counts"] == [{"schema": "default", "name": "articles", "rowCount": 2},
                          {"schema": "default", "name": "../_all", "rowCount": None}]
        preview = sc.call("db.preview_query", {"query": '{"query": {"match_all": {}}}', "limit": 1})
        assert preview["rows"] == [{"_id": "1", "title": "a", "meta": {"views": 3}}]
        assert sc.request("db.preview_query", {"query": "select 1", "limit": 1})["error"]["code"] == "db.query_failed"
    finally:
        server.shutdown()


class DynamoStandIn(JsonHandler):
    table = {"TableName": "orders", "ItemCount": 2, "KeySchema": [{"AttributeName": "pk", "KeyType": "HASH"}],
             "AttributeDefinitions": [{"AttributeName": "pk", "AttributeType": "S"}]}
    items = [{"pk": {"S": "a"}, "qty": {"N": "2"}}, {"pk": {"S": "b"}, "note": {"S": "x"}}]

    def do_POST(self):
        op = self.headers.get("X-Amz-Target", "").split(".")[-1]
        body = self.body()
        if "Credential=AKIDSTANDIN/" not in self.headers.get("Authorization", ""):
            return self.reply(400, {"__type": "com.amazonaws.dynamodb.v20120810#UnrecognizedClientException"})
        if op == "ListTables":
            return self.reply(200, {"TableNames": ["orders", "other"]})
        if op == "DescribeTable":
            return self.reply(200, {"Table": dict(self.table, TableName=body["TableName"])})
        if op == "Scan":
            return self.reply(200, {"Items": self.items[:body.get("Limit", 10)]})
        if op == "ExecuteStatement":
            return self.reply(200, {"Items": self.items[:body.get("Limit", 10)]})
        self.reply(400, {"__type": "com.amazonaws.dynamodb.v20120810#ValidationException"})


def test_dynamodb_against_a_stand_in(sc):
    server = serve(DynamoStandIn)
    params = {"host": f"http://127.0.0.1:{server.server_address[1]}", "region": "eu-west-1", "database": "ord",
              "accessKeyId": "AKIDSTANDIN", "secretAccessKey": "dynamo-secret-9"}
    try:
        result = sc.call("db.validate", {"database_type": "dynamodb", **params})
        assert result["sslModeUsed"] == "disable" and "unencrypted" in result["method"]
        bad = sc.request("db.validate", {"database_type": "dynamodb", **params, "accessKeyId": "OTHER"})
        assert bad["error"]["code"] == "db.auth_failed" and "dynamo-secret-9" not in json.dumps(bad)
        sc.call("db.connect", {"database_type": "dynamodb", "connection_params": params})
        [table] = sc.call("db.tables", {"schemas": None})["tables"]  # "other" lacks the prefix
        assert table["name"] == "orders" and table["rowCount"] == 2
        assert [c["name"] for c in table["columns"]] == ["pk", "qty", "note"]
        cols = sc.call("db.columns", {"table_name": "orders", "schema": None})["columns"]
        assert cols[0] == {"name": "pk", "type": "S", "nullable": False, "primaryKey": True}
        rows = sc.call("db.preview_query", {"query": 'SELECT * FROM "orders"', "limit": 1})["rows"]
        assert rows == [{"pk": "a", "qty": "2"}]
        assert sc.request("db.preview_query", {"query": 'DELETE FROM "orders"', "limit": 1})["error"]["code"] == \
            "db.query_failed"
    finally:
        server.shutdown()


@pytest.mark.parametrize("kind,extra", [
    ("mongodb", {}), ("sqlserver", {}), ("oracle", {"database": "FREEPDB1"}),
    ("opensearch", {}), ("elasticsearch", {"sslmode": "disable"}),
])
def test_closed_port_is_unreachable(sc, kind, extra):
    params = {"host": "127.0.0.1", "port": str(free_port()), "username": "u", "password": "closed-port-pw", **extra}
    frame = sc.request("db.validate", {"database_type": kind, **params})
    assert frame["error"]["code"] == "db.unreachable", frame
    assert "closed-port-pw" not in json.dumps(frame)


def test_dynamodb_closed_endpoint_and_bad_config(sc):
    base = {"database_type": "dynamodb", "region": "eu-west-1", "accessKeyId": "AKIDSTANDIN", "secretAccessKey": "s3cr3t"}
    assert sc.request("db.validate", {**base, "host": f"http://127.0.0.1:{free_port()}"})["error"]["code"] == \
        "db.unreachable"
    assert sc.request("db.validate", {**base, "host": "file:///etc"})["error"]["code"] == "db.invalid_config"
    assert sc.request("db.validate", {**base, "region": ""})["error"]["code"] == "db.invalid_config"


def test_sqlserver_host_is_checked_before_it_reaches_the_freetds_file(sc):
    for host in ["db\n\tencryption = off", "a]b", "x y"]:
        frame = sc.request("db.validate", {"database_type": "sqlserver", "host": host, "port": "1433"})
        assert frame["error"]["code"] == "db.invalid_config"
