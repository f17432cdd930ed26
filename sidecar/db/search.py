"""OpenSearch and Elasticsearch over their HTTP API: indices as tables, mappings as columns,
a JSON search body as the custom query."""
import base64
import json
import ssl
import urllib.error
import urllib.parse
import urllib.request

from sidecar.db.base import ssl_used, Adapter, ConnInfo, json_value, scrub, tls_method, unique_names
from sidecar.errors import MethodError

SCHEMA = "default"


def make(kind):
    return Search(kind)


class _Conn:
    def __init__(self, base, headers, ctx, cfg):
        self.base, self.headers, self.ctx, self.cfg = base, headers, ctx, cfg

    def call(self, path, body=None, timeout=15):
        data = None if body is None else json.dumps(body).encode()
        headers = dict(self.headers, **({"Content-Type": "application/json"} if data else {}))
        req = urllib.request.Request(self.base + path, data=data, headers=headers, method="POST" if data else "GET")
        with urllib.request.urlopen(req, timeout=timeout, context=self.ctx) as resp:
            return json.loads(resp.read() or b"null")

    def close(self):
        pass


def _index(name):
    return urllib.parse.quote(name, safe="")


class Search(Adapter):
    def _open(self, cfg, tls, verify):
        scheme = "https" if tls else "http"
        ctx = None
        if tls:
            ctx = ssl.create_default_context()
            if not verify:
                ctx.check_hostname = False
                ctx.verify_mode = ssl.CERT_NONE
        host = f"[{cfg.host}]" if ":" in cfg.host else cfg.host
        headers = {"Accept": "application/json"}
        if cfg.username:
            token = base64.b64encode(f"{cfg.username}:{cfg.password}".encode()).decode()
            headers["Authorization"] = "Basic " + token
        conn = _Conn(f"{scheme}://{host}:{cfg.port(9200)}", headers, ctx, cfg)
        return conn, conn.call("/", timeout=5)

    def connect(self, cfg):
        mode = cfg.sslmode
        fallback = None
        try:
            if mode == "disable":
                conn, root = self._open(cfg, False, False)
            else:
                try:
                    conn, root = self._open(cfg, True, mode in ("verify-ca", "verify-full"))
                except urllib.error.URLError as exc:
                    plain = isinstance(exc.reason, ssl.SSLError) and "WRONG_VERSION_NUMBER" in str(exc.reason)
                    if not plain or mode not in (None, "prefer"):
                        raise
                    fallback = "the server does not support TLS; connected without encryption"
                    conn, root = self._open(cfg, False, False)
        except Exception as exc:
            raise self._error(exc, cfg) from None
        version = root.get("version", {}) if isinstance(root, dict) else {}
        dist = version.get("distribution") or ("opensearch" if self.kind == "opensearch" else "elasticsearch")
        encrypted = conn.base.startswith("https")
        verified, used = ssl_used(encrypted, mode)
        return conn, ConnInfo(f"{dist} {version.get('number', '?')}", tls_method("HTTP", encrypted, verified),
                              used, fallback)

    def _error(self, exc, cfg):
        if isinstance(exc, MethodError):
            return exc
        if isinstance(exc, urllib.error.HTTPError):
            if exc.code in (401, 403):
                return MethodError("db.auth_failed", f"the server refused the credentials (HTTP {exc.code})")
            if exc.code == 404:
                return MethodError("db.query_failed", "index not found")
            return MethodError("db.query_failed", f"the server answered HTTP {exc.code}")
        if isinstance(exc, urllib.error.URLError) and isinstance(exc.reason, ssl.SSLError):
            return MethodError("db.ssl_failed", scrub(exc.reason, cfg))
        if isinstance(exc, (urllib.error.URLError, OSError)):
            return MethodError("db.unreachable", scrub(getattr(exc, "reason", exc), cfg))
        if isinstance(exc, ValueError):
            return MethodError("db.query_failed", "the server's answer is not JSON")
        return MethodError("db.query_failed", type(exc).__name__)

    def map_error(self, exc, cfg):
        return self._error(exc, cfg)

    def schemas(self, raw):
        return [SCHEMA]

    def _indices(self, raw):
        pattern = raw.cfg.database or "*"
        rows = raw.call(f"/_cat/indices/{_index(pattern)}?format=json")
        return sorted((r["index"], r.get("docs.count")) for r in rows if not r["index"].startswith("."))

    def tables(self, raw, schemas):
        if schemas is not None and any(s != SCHEMA for s in schemas):
            raise MethodError("db.unsupported_schema", f"search engines have the one schema {SCHEMA!r}")
        out = []
        for name, docs in self._indices(raw):
            cols = [{"name": c["name"], "type": c["type"]} for c in self._mapping(raw, name)]
            out.append({"name": name, "schema": SCHEMA, "columns": cols,
                        "rowCount": int(docs) if docs not in (None, "") else None})
        return out

    def _known(self, raw, table):
        if table not in {n for n, _ in self._indices(raw)}:
            raise MethodError("db.query_failed", f"index {table!r} not found")

    def _mapping(self, raw, index):
        cols = []

        def walk(props, prefix):
            for name, spec in props.items():
                if "properties" in spec:
                    walk(spec["properties"], prefix + name + ".")
                else:
                    cols.append({"name": prefix + name, "type": spec.get("type", "object"),
                                 "nullable": True, "primaryKey": False})

        for body in raw.call(f"/{_index(index)}/_mapping").values():
            walk(body.get("mappings", {}).get("properties", {}), "")
        return cols

    def columns(self, raw, schema, table):
        self._known(raw, table)
        return [{"name": "_id", "type": "keyword", "nullable": False, "primaryKey": True}] + self._mapping(raw, table)

    def row_count(self, raw, schema, table):
        self._known(raw, table)
        return raw.call(f"/{_index(table)}/_count")["count"]

    def preview(self, raw, query, limit):
        try:
            body = json.loads(query) if query.strip() else {}
        except ValueError:
            raise MethodError("db.query_failed", "the query must be a JSON search body") from None
        if not isinstance(body, dict):
            raise MethodError("db.query_failed", "the query must be a JSON object")
        if not raw.cfg.database:
            raise MethodError("db.invalid_config", "an index or alias is needed for a query")
        body["size"] = limit
        hits = raw.call(f"/{_index(raw.cfg.database)}/_search", body)["hits"]["hits"][:limit]
        docs = [{"_id": h.get("_id"), **(h.get("_source") or {})} for h in hits]
        names = unique_names(dict.fromkeys(k for d in docs for k in d))
        return {"columns": [{"name": n, "type": "json"} for n in names],
                "rows": [{n: json_value(d.get(n)) for n in names} for d in docs], "rowCount": len(docs)}
