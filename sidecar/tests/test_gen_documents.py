"""REST routes over a document store, driven as an ASGI app in process: the store here keeps
its items in a dict (no MongoDB, OpenSearch or DynamoDB server runs on this machine), so the
check is of the routes, values and encodings that every document store shares."""
import asyncio
import json

import pytest

from sidecar.generate import inputs, plan as planner
from sidecar.runtime import app as runtime_app
from sidecar.runtime import documents
from sidecar.runtime.database import DbError


class Memory(documents.Store):
    items = {}

    async def start(self):
        self.items.clear()
        self.items.update({"a1": {"_id": "a1", "name": "Ada", "qty": 3, "tags": ["x"]},
                           "b2": {"_id": "b2", "name": "Bob", "qty": 1, "tags": []}})

    async def call(self, fn, *args):
        return fn(*args)

    def find(self, res, filters, order, limit, offset, key):
        docs = [d for d in self.items.values() if all(d.get(k) == v for k, v in filters)]
        docs.sort(key=lambda d: d.get(order[0] if order else key), reverse=bool(order) and order[1] == "desc")
        return docs[offset:offset + limit]

    def get(self, res, key, value):
        return self.items.get(value)

    def insert(self, res, doc, key):
        if doc.get("_id") in self.items:
            raise DbError(409, "conflict", "exists")
        doc.setdefault("_id", f"n{len(self.items)}")
        self.items[doc["_id"]] = doc
        return doc

    def update(self, res, key, value, doc, replace):
        if value not in self.items:
            return None
        self.items[value] = {"_id": value, **doc} if replace else {**self.items[value], **doc}
        return self.items[value]

    def delete(self, res, key, value):
        return self.items.pop(value, None) is not None


async def call(app, method, path, body=None):
    raw = b"" if body is None else json.dumps(body).encode()
    path, _, query = path.partition("?")
    headers = [(b"host", b"127.0.0.1:1")] + ([(b"content-type", b"application/json")] if body is not None else [])
    scope = {"type": "http", "method": method, "path": path, "query_string": query.encode(), "headers": headers}
    sent = []

    async def receive():
        return {"type": "http.request", "body": raw, "more_body": False}

    async def send(msg):
        sent.append(msg)
    await app(scope, receive, send)
    body = b"".join(m.get("body", b"") for m in sent if m["type"] == "http.response.body")
    return sent[0]["status"], json.loads(body) if body else None


@pytest.fixture
def app(monkeypatch):
    monkeypatch.setitem(documents.STORES, "mongodb", Memory)
    desc = {"schema": "shop", "name": "items", "view": False, "primary_key": ["_id"], "unique": [],
            "columns": [{"name": n, "type": t, "kind": k, "nullable": n != "_id", "has_default": n == "_id",
                         "generated": False} for n, t, k in (("_id", "objectId", "string"), ("name", "string", "string"),
                                                             ("qty", "int", "int32"), ("tags", "array", "json"))]}
    inp = inputs.read({"api_type": "rest", "table_name": "items", "schema": "shop",
                       "field_mapping_by_table": {"items": {"filterable_columns": ["qty"], "sortable_columns": ["name"],
                                                            "column_renames": {"qty": "quantity"}}}})
    built = runtime_app.build(planner.build(inp, "mongodb", [desc]), 1, {})
    asyncio.run(built.app.db.start())
    return built


def test_document_store_routes(app):
    async def run():
        status, body = await call(app, "GET", "/api/items?sort=name&order=desc")
        assert status == 200 and [d["name"] for d in body["data"]] == ["Bob", "Ada"]
        assert body["data"][0] == {"_id": "b2", "name": "Bob", "quantity": 1, "tags": []}
        assert [d["_id"] for d in (await call(app, "GET", "/api/items?quantity=3"))[1]["data"]] == ["a1"]
        assert (await call(app, "GET", "/api/items/a1"))[1]["name"] == "Ada"
        assert (await call(app, "GET", "/api/items/zz"))[0] == 404
        status, made = await call(app, "POST", "/api/items", {"name": "Cy", "quantity": 7, "tags": {"a": 1}})
        assert status == 201 and made["quantity"] == 7 and made["tags"] == {"a": 1}
        assert (await call(app, "POST", "/api/items", {"_id": "a1", "name": "dup"}))[0] == 409
        assert (await call(app, "PATCH", f"/api/items/{made['_id']}", {"quantity": 8}))[1]["name"] == "Cy"
        assert (await call(app, "PUT", "/api/items/a1", {"name": "Ada2"}))[1] == \
            {"_id": "a1", "name": "Ada2", "quantity": None, "tags": None}
        assert (await call(app, "POST", "/api/items", {"quantity": "many"}))[0] == 400
        assert (await call(app, "DELETE", "/api/items/b2"))[0] == 204
        assert (await call(app, "DELETE", "/api/items/b2"))[0] == 404
    asyncio.run(run())
