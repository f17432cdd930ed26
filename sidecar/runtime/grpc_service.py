"""The gRPC API of a bundle: its proto file built from the plan, and one service per table over
the table's row operations. Message types are made from the descriptor at start, with no
generated stubs."""
import base64
import json

import grpc

from . import served
from .access import Denied
from .app import log
from .proto_model import Pool, field, message, new_file
from .resources import element_kind, key_columns, key_records, repeated, writes
from .values import strict_json
from .web import HttpError

PROTO_TYPES = {"int32": "int32", "int64": "int64", "float": "double", "bool": "bool", "binary": "bytes"}
DEFAULT_LIMIT, MAX_LIMIT = 20, 1000


def proto_type(column):
    """Masked values are text; the generator refuses masks on numeric columns. An array is a
    repeated field of its element's type."""
    if column.get("masked"):
        return "string"
    return PROTO_TYPES.get(element_kind(column), "string")


def _column_field(name, number, column, optional):
    if repeated(column):  # no presence: an empty list is no value
        return field(name, number, proto_type(column), repeated=True)
    return field(name, number, proto_type(column), optional=optional)


def service_file(plan):
    """The FileDescriptorProto of the plan's gRPC section over its resources."""
    g = plan["grpc"]
    k = g["package"]
    f = new_file(g["file"], k)
    f.options.go_package = f"./{k}pb"
    resources = {r["table"]: r for r in served.resources(plan)}
    deletes = False
    for svc in g["services"]:
        r, p, fields = resources[svc["table"]], svc["message"], svc["fields"]
        cols = [(c, i + 1, proto_type(c)) for i, c in enumerate(c for c in r["columns"] if c["exposed"])]
        message(f, p, [_column_field(fields[c["name"]], n, c, c["nullable"]) for c, n, t in cols])
        message(f, f"GetAll{p}Request", [field("limit", 1, "int32"), field("offset", 2, "int32")])
        message(f, f"GetAll{p}Response", [field("items", 1, p, repeated=True), field("total", 2, "int32")])
        keys, w = key_columns(r), writes(r)
        if keys:
            ids = key_fields(r, fields)
            writable = [(c, n, t) for c, n, t in cols if c["writable"]]
            message(f, f"Get{p}ByIdRequest", ids)
            message(f, f"{p}Response", [field("item", 1, p)])
            if "insert" in w:
                message(f, f"Create{p}Request", [_column_field(fields[c["name"]], n, c, True) for c, n, t in writable])
            if "update" in w:
                message(f, f"Update{p}Request", ids + [_column_field(fields[c["name"]], n + len(ids), c, True)
                                                       for c, n, t in writable if c["name"] not in keys])
            if "delete" in w:
                deletes = True
                message(f, f"Delete{p}Request", ids)
        s = f.service.add(name=f"{p}Service")
        for name, req, resp in methods(p, bool(keys), w):
            s.method.add(name=name, input_type=f".{k}.{req}", output_type=f".{k}.{resp}")
    if deletes:
        message(f, "DeleteResponse", [field("success", 1, "bool"), field("message", 2, "string")])
    return f


def key_fields(r, fields):
    """The request fields that address one row: "id" for a one-column key, else one field per
    key column, in key order."""
    keys = key_records(r)
    if len(keys) == 1:
        return [field("id", 1, proto_type(keys[0]))]
    return [field(fields[c["name"]], i + 1, proto_type(c)) for i, c in enumerate(keys)]


def methods(p, keyed, w=("insert", "update", "delete")):
    """(method, request, response) of one table's service: a table without a key is listed only,
    and `w` are the statements the table serves."""
    out = [("GetAll", f"GetAll{p}Request", f"GetAll{p}Response")]
    if keyed:
        out.append(("GetById", f"Get{p}ByIdRequest", f"{p}Response"))
        out += [m for m, op in ((("Create", f"Create{p}Request", f"{p}Response"), "insert"),
                                (("Update", f"Update{p}Request", f"{p}Response"), "update"),
                                (("Delete", f"Delete{p}Request", "DeleteResponse"), "delete")) if op in w]
    return out


STATUS = {400: grpc.StatusCode.INVALID_ARGUMENT, 401: grpc.StatusCode.UNAUTHENTICATED,
          403: grpc.StatusCode.PERMISSION_DENIED, 404: grpc.StatusCode.NOT_FOUND,
          409: grpc.StatusCode.FAILED_PRECONDITION, 413: grpc.StatusCode.INVALID_ARGUMENT,
          503: grpc.StatusCode.UNAVAILABLE, 504: grpc.StatusCode.DEADLINE_EXCEEDED}


class Failed(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status, self.message = status, message


_DEFAULTS = {"bytes": b"", "double": 0.0, "int32": 0, "int64": 0, "bool": False, "string": ""}


def _to_proto(proto, v, rep=False):
    """A served JSON value as the value of its proto field; a repeated field has no null
    elements, so they travel as the element type's default."""
    if rep:
        return [_DEFAULTS[proto] if x is None else _to_proto(proto, x) for x in v]
    if proto == "bytes":
        return base64.b64decode(v)
    if proto == "double":
        return float(v)
    if proto == "string" and not isinstance(v, str):
        return json.dumps(v, separators=(",", ":")) if isinstance(v, (dict, list)) else str(v)
    return v


def _from_proto(kind, proto, v, rep=False):
    """A request field as the JSON value the table's decoders take."""
    if rep:
        return [base64.b64encode(x).decode() if proto == "bytes" else x for x in v]
    if proto == "bytes":
        return base64.b64encode(v).decode()
    if kind in ("json", "array") and isinstance(v, str):
        try:
            return strict_json(v)
        except ValueError:
            raise HttpError(400, "invalid_value", "the value must be JSON text") from None
    return v


class TableService:
    """The five methods of one table over its row operations."""

    def __init__(self, data, pool, package, svc, policy, db):
        self.data, self.policy, self.db = data, policy, db
        self.table = data.res["table"]
        self.p = svc["message"]
        shown = data.st.shown
        # (public name, field, kind, proto type, repeated) of each served column, in order
        self.cols = [(c["public"], svc["fields"][c["name"]], c["kind"], proto_type(c), repeated(c)) for c in shown]
        self.inputs = [col for col, c in zip(self.cols, shown) if c["writable"]]
        msg = lambda n: pool.message(f"{package}.{n}")  # noqa: E731
        self.row_cls = msg(self.p)
        self.classes = {name: (msg(req), msg(resp)) for name, req, resp in methods(self.p, bool(data.keys), writes(data.res))}
        self.name = f"{package}.{self.p}Service"
        self.key_fields = key_fields(data.res, svc["fields"]) if data.keys else []

    def handler(self):
        impl = {"GetAll": self.get_all, "GetById": self.get_by_id, "Create": self.create, "Update": self.update,
                "Delete": self.delete}
        out = {}
        for name, (req, resp) in self.classes.items():
            out[name] = grpc.unary_unary_rpc_method_handler(
                self._wrap(impl[name], resp), request_deserializer=req.FromString,
                response_serializer=resp.SerializeToString)
        return grpc.method_handlers_generic_handler(self.name, out)

    def _wrap(self, fn, resp_cls):
        async def call(req, ctx):
            try:
                return await fn(req, ctx, resp_cls)
            except (HttpError, Denied, Failed) as exc:
                status, text = exc.status, exc.message
            except Exception as exc:
                mapped = self.db.classify(exc)
                if mapped is None:
                    log(f"{self.name} failed: {type(exc).__name__}")
                    status, text = 500, "the request failed"
                else:
                    status, text = mapped.status, mapped.message
            await ctx.abort(STATUS.get(status, grpc.StatusCode.INTERNAL), text)

        return call

    def _allow(self, ctx, action):
        if self.policy is not None:
            auth = next((v for k, v in ctx.invocation_metadata() or () if k == "authorization"), None)
            self.policy.check(auth, action, self.table)

    def _message(self, row):
        return self.row_cls(**{f: _to_proto(t, row[pub], rep) for pub, f, k, t, rep in self.cols
                               if row[pub] is not None})

    def _body(self, req, skip_key=False):
        keys = self.data.key_publics if skip_key else ()
        return {pub: _from_proto(k, t, getattr(req, f), rep) for pub, f, k, t, rep in self.inputs
                if pub not in keys and (len(getattr(req, f)) if rep else req.HasField(f))}

    def _key(self, req):
        return self.data.key_values([_from_proto(c["kind"], t, getattr(req, f))
                                     for c, (f, _, t, *_) in zip(self.data.keys, self.key_fields)])

    async def get_all(self, req, ctx, resp_cls):
        self._allow(ctx, "search")
        limit = min(req.limit if req.limit > 0 else DEFAULT_LIMIT, MAX_LIMIT)
        rows, _ = await self.data.page([], None, limit, max(req.offset, 0))
        total = await self.data.count()
        return resp_cls(items=[self._message(r) for r in rows], total=int(total))

    async def get_by_id(self, req, ctx, resp_cls):
        self._allow(ctx, "read")
        row = await self.data.one(self._key(req))
        if row is None:
            raise Failed(404, f"no {self.table} row has this id")
        return resp_cls(item=self._message(row))

    async def create(self, req, ctx, resp_cls):
        self._allow(ctx, "insert")
        cols, args = self.data.values(self._body(req), "create")
        return resp_cls(item=self._message(await self.data.create(cols, args)))

    async def update(self, req, ctx, resp_cls):
        self._allow(ctx, "update")
        key = self._key(req)
        cols, args = self.data.values(self._body(req, skip_key=True), "patch")
        row = await self.data.update(key, cols, args, False)
        if row is None:
            raise Failed(404, f"no {self.table} row has this id")
        return resp_cls(item=self._message(row))

    async def delete(self, req, ctx, resp_cls):
        self._allow(ctx, "delete")
        if not await self.data.delete(self._key(req)):
            raise Failed(404, f"no {self.table} row has this id")
        return resp_cls(success=True, message="deleted")


def build(plan, dialect, db, policy):
    """The proto file of the plan and the generic handlers of its services."""
    fdp = service_file(plan)
    pool = Pool([fdp])
    package = plan["grpc"]["package"]
    resources = {r["table"]: r for r in served.resources(plan)}
    services = [TableService(served.data(resources[s["table"]], plan, dialect, db), pool, package, s, policy, db)
                for s in plan["grpc"]["services"]]
    return fdp, [s.handler() for s in services]
