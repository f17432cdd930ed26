"""Document stores (MongoDB, OpenSearch/Elasticsearch, DynamoDB) behind the REST routes:
collections, indices and tables addressed by their key field; their drivers run on a thread
pool, like the SQL engines without asyncio drivers.

Environment beyond DB_*: MongoDB takes DB_NAME as the authentication database; DynamoDB takes
DB_REGION, DB_HOST as an optional endpoint URL and DB_USER/DB_PASSWORD as the access key pair
(else the usual AWS settings)."""
import base64
import decimal
import json
import os
import ssl
import urllib.error
import urllib.parse
import urllib.request

from .database import DbError, OnThreads, Unavailable
from .tables import Fields

SCAN_LIMIT = 10_000  # DynamoDB items read to sort or skip in memory


class Store(OnThreads):
    def classify(self, exc):
        return exc if isinstance(exc, DbError) else None


def _conflict():
    return DbError(409, "conflict", "the item conflicts with an existing one")


class Mongo(Store):
    name, default_port = "MongoDB", 27017

    def open(self):
        import pymongo

        s = self.s
        kw = dict(host=s["host"], port=s["port"] or 27017, serverSelectionTimeoutMS=5000, connectTimeoutMS=5000,
                  tls=s["sslmode"] in ("require", "verify-ca", "verify-full"), appname="velquor-bundle")
        if kw["tls"] and s["sslmode"] == "require":
            kw.update(tlsAllowInvalidCertificates=True, tlsAllowInvalidHostnames=True)
        if s["user"]:
            kw.update(username=s["user"], password=s["password"], authSource=s["database"] or "admin")
        self.client = pymongo.MongoClient(**kw)
        self.client.admin.command("ping")

    def _coll(self, res):
        return self.client[res["schema"] or self.s["database"] or "test"][res["table"]]

    @staticmethod
    def _key(name, value):
        from bson import ObjectId

        return ObjectId(value) if name == "_id" and isinstance(value, str) and ObjectId.is_valid(value) else value

    def find(self, res, filters, order, limit, offset, key):
        sort = [(order[0], 1 if order[1] == "asc" else -1)] if order else [(key or "_id", 1)]
        return list(self._coll(res).find(dict(filters), sort=sort, skip=offset, limit=limit))

    def get(self, res, key, value):
        return self._coll(res).find_one({key: self._key(key, value)})

    def insert(self, res, doc, key):
        import pymongo.errors

        try:
            made = self._coll(res).insert_one(doc)
        except pymongo.errors.DuplicateKeyError:
            raise _conflict() from None
        return self._coll(res).find_one({"_id": made.inserted_id})

    def update(self, res, key, value, doc, replace):
        match = {key: self._key(key, value)}
        coll = self._coll(res)
        done = coll.replace_one(match, doc) if replace else coll.update_one(match, {"$set": doc})
        return coll.find_one(match) if done.matched_count else None

    def delete(self, res, key, value):
        return self._coll(res).delete_one({key: self._key(key, value)}).deleted_count > 0


class _HttpFailure(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


class Search(Store):
    """OpenSearch and Elasticsearch over their HTTP API; writes wait for the refresh."""

    name, default_port = "OpenSearch/Elasticsearch", 9200

    def open(self):
        s = self.s
        tls = s["sslmode"] != "disable"
        self.ctx = None
        if tls:
            self.ctx = ssl.create_default_context()
            if s["sslmode"] in ("prefer", "require"):
                self.ctx.check_hostname = False
                self.ctx.verify_mode = ssl.CERT_NONE
        host = f"[{s['host']}]" if ":" in s["host"] else s["host"]
        self.base = f"{'https' if tls else 'http'}://{host}:{s['port'] or 9200}"
        self.headers = {"Accept": "application/json"}
        if s["user"]:
            token = base64.b64encode(f"{s['user']}:{s['password'] or ''}".encode()).decode()
            self.headers["Authorization"] = "Basic " + token
        self._call("GET", "/")

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        headers = dict(self.headers, **({"Content-Type": "application/json"} if data else {}))
        req = urllib.request.Request(self.base + path, data=data, headers=headers, method=method)
        try:
            with urllib.request.urlopen(req, timeout=30, context=self.ctx) as resp:
                return json.loads(resp.read() or b"null")
        except urllib.error.HTTPError as exc:
            raise _HttpFailure(exc.code) from None

    @staticmethod
    def _path(res, *parts):
        return "/" + "/".join(urllib.parse.quote(str(p), safe="") for p in (res["table"],) + parts)

    @staticmethod
    def _doc(hit):
        return {"_id": hit.get("_id"), **(hit.get("_source") or {})}

    def find(self, res, filters, order, limit, offset, key):
        body = {"from": offset, "size": limit, "query": {"bool": {"filter": [{"term": {k: v}} for k, v in filters]}}}
        if order:
            body["sort"] = [{order[0]: order[1]}]
        return [self._doc(h) for h in self._call("POST", self._path(res, "_search"), body)["hits"]["hits"]]

    def get(self, res, key, value):
        try:
            return self._doc(self._call("GET", self._path(res, "_doc", value)))
        except _HttpFailure as exc:
            if exc.status == 404:
                return None
            raise

    def insert(self, res, doc, key):
        doc = dict(doc)
        given = doc.pop("_id", None)
        path = self._path(res, "_create", given) if given is not None else self._path(res, "_doc")
        try:
            made = self._call("PUT" if given is not None else "POST", path + "?refresh=wait_for", doc)
        except _HttpFailure as exc:
            raise _conflict() if exc.status == 409 else exc from None
        return self.get(res, key, made["_id"])

    def update(self, res, key, value, doc, replace):
        doc = {k: v for k, v in doc.items() if k != "_id"}
        if self.get(res, key, value) is None:
            return None
        if replace:
            self._call("PUT", self._path(res, "_doc", value) + "?refresh=wait_for", doc)
        else:
            self._call("POST", self._path(res, "_update", value) + "?refresh=wait_for", {"doc": doc})
        return self.get(res, key, value)

    def delete(self, res, key, value):
        try:
            self._call("DELETE", self._path(res, "_doc", value) + "?refresh=wait_for")
            return True
        except _HttpFailure as exc:
            if exc.status == 404:
                return False
            raise

    def classify(self, exc):
        if isinstance(exc, _HttpFailure):
            if exc.status in (401, 403):
                return DbError(403, "db_denied", "the search engine refused this user")
            if exc.status == 400:
                return DbError(400, "invalid_value", "the search engine refused the values")
        return super().classify(exc)


def _plain_numbers(v):
    if isinstance(v, decimal.Decimal):
        return int(v) if v == v.to_integral_value() else float(v)
    if isinstance(v, dict):
        return {k: _plain_numbers(x) for k, x in v.items()}
    if isinstance(v, (list, set)):
        return [_plain_numbers(x) for x in v]
    return v


def _dynamo_numbers(v):
    if isinstance(v, float):
        return decimal.Decimal(str(v))
    if isinstance(v, dict):
        return {k: _dynamo_numbers(x) for k, x in v.items()}
    if isinstance(v, list):
        return [_dynamo_numbers(x) for x in v]
    return v


class Dynamo(Store):
    name, default_port = "DynamoDB", 443

    def open(self):
        import boto3
        import botocore.config

        s = self.s
        region = os.environ.get("DB_REGION")
        if not region:
            raise Unavailable("DynamoDB needs DB_REGION")
        endpoint = s["host"] if s["host"].startswith(("http://", "https://")) else None
        self.db = boto3.session.Session().resource(
            "dynamodb", region_name=region, endpoint_url=endpoint, aws_access_key_id=s["user"],
            aws_secret_access_key=s["password"], verify=s["sslmode"] != "disable",
            config=botocore.config.Config(connect_timeout=5, read_timeout=30, retries={"max_attempts": 2}))
        self.db.meta.client.list_tables(Limit=1)

    def find(self, res, filters, order, limit, offset, key):
        from boto3.dynamodb.conditions import Attr

        table = self.db.Table(res["table"])
        kw = {}
        for k, v in filters:
            cond = Attr(k).eq(_dynamo_numbers(v))
            kw["FilterExpression"] = cond if "FilterExpression" not in kw else kw["FilterExpression"] & cond
        items, wanted = [], offset + limit if not order else SCAN_LIMIT + 1
        while len(items) < wanted:
            page = table.scan(**kw)
            items += page.get("Items", [])
            if "LastEvaluatedKey" not in page:
                break
            kw["ExclusiveStartKey"] = page["LastEvaluatedKey"]
        if order:
            if len(items) > SCAN_LIMIT:
                raise DbError(400, "too_many_items", f"sorting reads at most {SCAN_LIMIT} items; add filters")
            items.sort(key=lambda d: (d.get(order[0]) is None, str(d.get(order[0]))), reverse=order[1] == "desc")
        return [_plain_numbers(d) for d in items[offset:offset + limit]]

    def get(self, res, key, value):
        item = self.db.Table(res["table"]).get_item(Key={key: _dynamo_numbers(value)}).get("Item")
        return None if item is None else _plain_numbers(item)

    def _conditional(self, fn, **kw):
        import botocore.exceptions

        try:
            return fn(**kw)
        except botocore.exceptions.ClientError as exc:
            if exc.response.get("Error", {}).get("Code") == "ConditionalCheckFailedException":
                return None
            raise

    def insert(self, res, doc, key):
        from boto3.dynamodb.conditions import Attr

        table = self.db.Table(res["table"])
        if self._conditional(table.put_item, Item=_dynamo_numbers(doc), ConditionExpression=Attr(key).not_exists()) \
                is None:
            raise _conflict()
        return self.get(res, key, doc.get(key))

    def update(self, res, key, value, doc, replace):
        from boto3.dynamodb.conditions import Attr

        table = self.db.Table(res["table"])
        if replace:
            done = self._conditional(table.put_item, Item=_dynamo_numbers({**doc, key: value}),
                                     ConditionExpression=Attr(key).exists())
        else:
            names = {f"#a{i}": k for i, k in enumerate(doc)}
            values = {f":v{i}": _dynamo_numbers(v) for i, v in enumerate(doc.values())}
            done = self._conditional(table.update_item, Key={key: _dynamo_numbers(value)},
                                     UpdateExpression="SET " + ", ".join(f"#a{i} = :v{i}" for i in range(len(doc))),
                                     ExpressionAttributeNames=names, ExpressionAttributeValues=values,
                                     ConditionExpression=Attr(key).exists())
        return None if done is None else self.get(res, key, value)

    def delete(self, res, key, value):
        out = self.db.Table(res["table"]).delete_item(Key={key: _dynamo_numbers(value)}, ReturnValues="ALL_OLD")
        return "Attributes" in out


STORES = {"mongodb": Mongo, "opensearch": Search, "elasticsearch": Search, "dynamodb": Dynamo}


class DocumentData(Fields):
    """Row operations over a document store, with the checks and encodings of `Fields`."""

    def __init__(self, res, plan, store):
        super().__init__(res, plan)
        self.store = store
        self.key_name = self.key["name"] if self.key else None

    def _out(self, doc):
        return None if doc is None else self.rows.one([doc.get(c["name"]) for c in self.shown])

    @staticmethod
    def _doc(cols, args):
        return {c["name"]: a for c, a in zip(cols, args)}

    async def page(self, filters, order, limit, offset):
        found = await self.store.call(self.store.find, self.res, [(c["name"], v) for c, v in filters],
                                      (order[0]["name"], order[1]) if order else None, limit + 1, offset,
                                      self.key_name)
        return [self._out(d) for d in found[:limit]], len(found) > limit

    async def one(self, key):
        return self._out(await self.store.call(self.store.get, self.res, self.key_name, key[0]))

    async def create(self, cols, args):
        return self._out(await self.store.call(self.store.insert, self.res, self._doc(cols, args), self.key_name))

    async def update(self, key, cols, args, replace):
        # A replace sets what it leaves out of the served writable fields to null and keeps
        # every other field (masked, omitted, not described): a document has no "default".
        doc = self._doc(cols, args)
        if replace:
            doc.update({c["name"]: None for c in self.replaced if c["name"] not in doc})
        if not doc:
            return await self.one(key)
        return self._out(await self.store.call(self.store.update, self.res, self.key_name, key[0], doc, False))

    async def delete(self, key):
        return await self.store.call(self.store.delete, self.res, self.key_name, key[0])
