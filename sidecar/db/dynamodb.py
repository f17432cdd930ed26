"""DynamoDB through boto3: tables by name or prefix, attributes from the key schema and a sample,
a PartiQL SELECT as the custom query. `host` may name an endpoint URL."""
from sidecar.db.base import Adapter, ConnInfo, json_value, parse_config, scrub, tls_method, unique_names
from sidecar.db.sqlcheck import check_read_only
from sidecar.errors import MethodError

SAMPLE = 20


def make(kind):
    return Dynamo(kind)


class Dynamo(Adapter):
    dialect = "partiql"

    def config(self, params):
        cfg = parse_config(self.kind, {k: v for k, v in params.items() if k != "host"}, need_host=False)
        host = params.get("host")
        if host not in (None, ""):
            if not isinstance(host, str) or not host.startswith(("https://", "http://")) or any(
                    c.isspace() for c in host):
                raise MethodError("db.invalid_config", "host must be an http(s) endpoint URL or empty")
            cfg.fields["host"] = host
        if not cfg.get("region"):
            raise MethodError("db.invalid_config", "region is required")
        return cfg

    def connect(self, cfg):
        import boto3
        import botocore.config
        import botocore.exceptions as be

        endpoint = cfg.host or None
        try:
            client = boto3.session.Session().client(
                "dynamodb", region_name=cfg.get("region"), endpoint_url=endpoint,
                aws_access_key_id=cfg.get("accessKeyId") or None,
                aws_secret_access_key=cfg.get("secretAccessKey") or None, verify=cfg.sslmode != "disable",
                config=botocore.config.Config(connect_timeout=5, read_timeout=15, retries={"max_attempts": 1}))
            client.list_tables(Limit=1)
        except be.NoCredentialsError:
            raise MethodError("db.auth_failed", "no access key was given") from None
        except be.PartialCredentialsError:
            raise MethodError("db.auth_failed", "the access key needs both its id and its secret") from None
        except be.ClientError as exc:
            code = exc.response.get("Error", {}).get("Code", "")
            if code in ("UnrecognizedClientException", "InvalidSignatureException", "AccessDeniedException"):
                raise MethodError("db.auth_failed", "the access key was refused") from None
            raise MethodError("db.unreachable", scrub(code or exc, cfg)) from None
        except be.BotoCoreError as exc:
            raise MethodError("db.unreachable", scrub(type(exc).__name__, cfg)) from None
        client.velquor_prefix = cfg.database
        encrypted = (endpoint or "https://").startswith("https://")
        return client, ConnInfo(f"DynamoDB {cfg.get('region')}", tls_method("boto3", encrypted, encrypted),
                                "verify-full" if encrypted else "disable")

    def column_kind(self, type_text):
        return "float" if type_text == "N" else None  # served as JSON numbers, compared as numbers

    def map_error(self, exc, cfg):
        code = getattr(exc, "response", {}).get("Error", {}).get("Code") if hasattr(exc, "response") else None
        return MethodError("db.query_failed", scrub(code or type(exc).__name__, cfg))

    def close(self, raw):
        raw.close() if hasattr(raw, "close") else None

    def schemas(self, raw):
        return [raw.meta.region_name]

    def _names(self, raw):
        prefix = raw.velquor_prefix
        names, start = [], None
        while True:
            page = raw.list_tables(**({"ExclusiveStartTableName": start} if start else {}))
            names += page.get("TableNames", [])
            start = page.get("LastEvaluatedTableName")
            if not start:
                return [n for n in names if n.startswith(prefix)]

    def _describe(self, raw, table):
        if table not in self._names(raw):
            raise MethodError("db.query_failed", f"table {table!r} not found")
        return raw.describe_table(TableName=table)["Table"]

    def _attrs(self, raw, table):
        t = self._describe(raw, table)
        types = {a["AttributeName"]: a["AttributeType"] for a in t.get("AttributeDefinitions", [])}
        keys = [k["AttributeName"] for k in t.get("KeySchema", [])]
        cols = {k: {"name": k, "type": types.get(k, "S"), "nullable": False, "primaryKey": True} for k in keys}
        for item in raw.scan(TableName=table, Limit=SAMPLE).get("Items", []):
            for name, value in item.items():
                cols.setdefault(name, {"name": name, "type": next(iter(value)), "nullable": True, "primaryKey": False})
        return t, list(cols.values())

    def tables(self, raw, schemas):
        out = []
        for name in self._names(raw):
            t, cols = self._attrs(raw, name)
            out.append({"name": name, "schema": raw.meta.region_name, "rowCount": t.get("ItemCount"),
                        "columns": [{"name": c["name"], "type": c["type"]} for c in cols]})
        return out

    def columns(self, raw, schema, table):
        return self._attrs(raw, table)[1]

    def row_count(self, raw, schema, table):
        return self._describe(raw, table).get("ItemCount")

    def preview(self, raw, query, limit):
        from boto3.dynamodb.types import TypeDeserializer

        stmt = check_read_only(query, self.dialect)
        items = raw.execute_statement(Statement=stmt, Limit=max(limit, 1)).get("Items", [])[:limit]
        des = TypeDeserializer()
        docs = [{k: des.deserialize(v) for k, v in item.items()} for item in items]
        names = unique_names(dict.fromkeys(k for d in docs for k in d))
        return {"columns": [{"name": n, "type": "json"} for n in names],
                "rows": [{n: json_value(d.get(n)) for n in names} for d in docs], "rowCount": len(docs)}
