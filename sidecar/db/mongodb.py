"""MongoDB through pymongo: databases as schemas, collections as tables, fields sampled."""
import json

from sidecar.db.base import ssl_used, Adapter, ConnInfo, json_value, scrub, tls_method, unique_names
from sidecar.errors import MethodError

SAMPLE = 50


def make(kind):
    return Mongo(kind)


class Mongo(Adapter):
    def _open(self, cfg, tls, verify):
        import pymongo

        kw = dict(host=cfg.host, port=cfg.port(27017), serverSelectionTimeoutMS=4000, connectTimeoutMS=4000,
                  tls=tls, appname="velquor-apidravin")
        if tls and not verify:
            kw["tlsAllowInvalidCertificates"] = True
            kw["tlsAllowInvalidHostnames"] = True
        if cfg.username:
            kw.update(username=cfg.username, password=cfg.password, authSource=cfg.database or "admin")
        client = pymongo.MongoClient(**kw)
        try:
            info = client.server_info()
        except Exception:
            client.close()
            raise
        return client, info

    def connect(self, cfg):
        import pymongo.errors as pe

        mode = cfg.sslmode
        fallback = None
        try:
            if mode == "disable":
                raw, info = self._open(cfg, False, False)
            else:
                verify = mode in ("verify-ca", "verify-full")
                try:
                    raw, info = self._open(cfg, True, verify)
                except pe.ServerSelectionTimeoutError as exc:
                    if mode not in (None, "prefer") or "SSL" not in str(exc):
                        raise
                    fallback = "the server does not support TLS; connected without encryption"
                    raw, info = self._open(cfg, False, False)
        except pe.OperationFailure as exc:
            if exc.code == 18:
                raise MethodError("db.auth_failed", f"authentication failed for user {cfg.username!r}") from None
            raise MethodError("db.unreachable", scrub(exc, cfg)) from None
        except pe.PyMongoError as exc:
            code = "db.ssl_failed" if "SSL" in str(exc) and mode != "disable" and not fallback else "db.unreachable"
            raise MethodError(code, scrub(exc, cfg)) from None
        encrypted = fallback is None and mode != "disable"
        verified, used = ssl_used(encrypted, mode)
        return raw, ConnInfo(f"MongoDB {info.get('version', '?')}", tls_method("pymongo", encrypted, verified),
                             used, fallback)

    def is_lost(self, exc):
        import pymongo.errors as pe

        return isinstance(exc, (pe.AutoReconnect, pe.ServerSelectionTimeoutError))

    def schemas(self, raw):
        return sorted(raw.list_database_names())

    def _check(self, raw, schema, table=None):
        if schema not in raw.list_database_names():
            raise MethodError("db.unsupported_schema", f"database {schema!r} does not exist")
        if table is not None and table not in raw[schema].list_collection_names():
            raise MethodError("db.query_failed", f"collection {table!r} not found")

    def _fields(self, coll):
        seen = {}
        for doc in coll.find({}, limit=SAMPLE):
            for k, v in doc.items():
                seen.setdefault(k, type(v).__name__)
        return [{"name": k, "type": t, "nullable": k != "_id", "primaryKey": k == "_id"} for k, t in seen.items()]

    def tables(self, raw, schemas):
        schemas = schemas if schemas is not None else [s for s in self.schemas(raw) if s not in ("admin", "local", "config")]
        out = []
        for s in schemas:
            self._check(raw, s)
            for name in sorted(raw[s].list_collection_names()):
                coll = raw[s][name]
                out.append({"name": name, "schema": s, "rowCount": coll.estimated_document_count(),
                            "columns": [{"name": f["name"], "type": f["type"]} for f in self._fields(coll)]})
        return out

    def columns(self, raw, schema, table):
        self._check(raw, schema, table)
        return self._fields(raw[schema][table])

    def row_count(self, raw, schema, table):
        self._check(raw, schema, table)
        return raw[schema][table].count_documents({})

    def preview(self, raw, query, limit):
        # The custom query: {"database": …, "collection": …, "filter": {…}, "projection": {…}}.
        try:
            q = json.loads(query)
        except ValueError:
            raise MethodError("db.query_failed", "the query must be JSON with collection and filter") from None
        if not isinstance(q, dict) or not isinstance(q.get("collection"), str) or not isinstance(q.get("database"), str):
            raise MethodError("db.query_failed", "the query needs text database and collection")
        self._check(raw, q["database"], q["collection"])
        docs = list(raw[q["database"]][q["collection"]].find(q.get("filter") or {}, q.get("projection"),
                                                              limit=limit)) if limit else []
        names = unique_names(dict.fromkeys(k for d in docs for k in d))
        return {"columns": [{"name": n, "type": "json"} for n in names],
                "rows": [{n: json_value(d.get(n)) for n in names} for d in docs], "rowCount": len(docs)}
