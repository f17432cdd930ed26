"""The GraphQL kind: a schema made from the plan (graphql-core 2), POST on /graphql and
/api/graphql, an offline GraphiQL page on GET /graphql for browsers."""
import asyncio
import collections
import logging
import math
import os

from graphql import (GraphQLArgument, GraphQLBoolean, GraphQLField, GraphQLFloat, GraphQLID, GraphQLInputObjectField,
                     GraphQLInputObjectType, GraphQLInt, GraphQLList, GraphQLNonNull, GraphQLObjectType,
                     GraphQLScalarType, GraphQLSchema, GraphQLString, parse, validate)
from graphql.error import GraphQLError, format_error
from graphql.execution import execute
from graphql.execution.executors.asyncio import AsyncioExecutor
from graphql.language import ast
from starlette.responses import FileResponse, HTMLResponse

from . import graphql_limits, graphql_plan
from .access import Denied
from .app import log
from .rest import Query
from .resources import writes
from .tables import TableData, decode
from .values import decoder
from .web import HttpError, answer, error, header, json_body

# The executor logs a traceback for every failed field, client errors included; failures are
# answered in the response and unexpected ones logged in one line by `Schema._safe`.
logging.getLogger("graphql.execution.executor").disabled = True
logging.getLogger("graphql.execution.utils").disabled = True
CACHE_SIZE = 256
CACHE_BYTES = 1 << 20  # of query text kept; a parsed document takes a few hundred times its text
CACHE_ENTRY = 8 * 1024  # longer texts are checked each time they come
NO_KEY = "No primary key or unique not-null column: rows are listed and created, not addressed one by one."
STATIC = ("graphiql.min.css", "graphiql.min.js", "react.production.min.js", "react-dom.production.min.js")


def _literal(node):
    if isinstance(node, (ast.IntValue,)):
        return int(node.value)
    if isinstance(node, ast.FloatValue):
        return float(node.value)
    if isinstance(node, (ast.StringValue, ast.EnumValue)):
        return node.value
    if isinstance(node, ast.BooleanValue):
        return node.value
    if isinstance(node, ast.ListValue):
        return [_literal(v) for v in node.values]
    if isinstance(node, ast.ObjectValue):
        return {f.name.value: _literal(f.value) for f in node.fields}
    return None


INT32, INT64 = 1 << 31, 1 << 63


def _whole(v, bound, text=False):
    """An integer input within [-bound, bound), else None (the library's "invalid value"). No
    text passes for Int, as GraphQL says; BigInt also takes decimal text, which JSON clients
    use for values past 2^53."""
    if text and isinstance(v, str) and 0 < len(v.strip()) <= 20 and v.strip().lstrip("-").isdigit() \
            and v.strip().isascii():
        v = int(v)
    if isinstance(v, float) and v.is_integer() and abs(v) < 2 ** 63:
        v = int(v)
    if isinstance(v, bool) or not isinstance(v, int):
        return None
    return v if -bound <= v < bound else None


def _big_literal(node):
    if not isinstance(node, ast.IntValue) or len(node.value) > 20:
        return None
    return _whole(int(node.value), INT64)


Int = GraphQLScalarType("Int", description=GraphQLInt.description, serialize=GraphQLInt.serialize,
                        parse_value=lambda v: _whole(v, INT32), parse_literal=GraphQLInt.parse_literal)
BigInt = GraphQLScalarType("BigInt", description="A 64-bit integer", serialize=int,
                           parse_value=lambda v: _whole(v, INT64, text=True), parse_literal=_big_literal)
JSON = GraphQLScalarType("JSON", description="Any JSON value", serialize=lambda v: v, parse_value=lambda v: v,
                         parse_literal=_literal)
def _float(v):
    v = float(v)
    return v if math.isfinite(v) else None  # GraphQL's Float has no NaN or infinities


Double = GraphQLScalarType("Float", description=GraphQLFloat.description, serialize=_float,
                           parse_value=GraphQLFloat.parse_value, parse_literal=GraphQLFloat.parse_literal)
SCALARS = {"int32": Int, "int64": BigInt, "float": Double, "bool": GraphQLBoolean, "json": JSON}
DeleteResult = GraphQLObjectType("DeleteResult", lambda: {"success": GraphQLField(GraphQLNonNull(GraphQLBoolean)),
                                                          "message": GraphQLField(GraphQLString)})


def _type(col):
    if col.get("masked"):
        return GraphQLString
    if col["kind"] == "array":
        return GraphQLList(SCALARS.get(col.get("items"), GraphQLString))
    return SCALARS.get(col["kind"], GraphQLString)


READ_ONLY = "Masked and read-only: only the mask text is taken, and it leaves the value as it is."


def _input(c, required=False):
    if c["masked"]:
        return GraphQLInputObjectField(GraphQLString, description=READ_ONLY)
    t = _type(c)
    return GraphQLInputObjectField(GraphQLNonNull(t) if required else t)


def _field(public, gtype):
    return GraphQLField(gtype, resolver=lambda root, info, _k=public: root.get(_k))


class _Ctx:
    __slots__ = ("authorization",)

    def __init__(self, authorization):
        self.authorization = authorization


class Schema:
    """The GraphQL schema of a plan and the resolvers over its tables."""

    def __init__(self, plan, dialect, db, policy):
        self.plan, self.policy, self.db = plan, policy, db
        self.max_limit = plan["limits"]["graphql_max_limit"]
        self.default_limit = plan["limits"]["per_page_default"]
        queries, mutations = collections.OrderedDict(), collections.OrderedDict()
        self.resolvers, self.fields_of = {}, {}  # for compiled plans: raw query resolvers, row keys
        if plan["query"] is not None:
            self._query_fields(plan["query"], plan, dialect, db, queries)
        for res in plan["resources"]:
            self._table_fields(res, plan, dialect, db, queries, mutations)
        self.schema = GraphQLSchema(
            query=GraphQLObjectType("Query", queries),
            mutation=GraphQLObjectType("Mutation", mutations) if mutations else None)

    def _limits(self, args):
        limit, offset = args.get("limit"), args.get("offset")
        limit = self.default_limit if limit is None else limit
        if limit < 1 or (offset or 0) < 0:
            raise HttpError(400, "invalid_parameter", "limit must be positive and offset not negative")
        return min(limit, self.max_limit), offset or 0

    def _safe(self, fn):
        """A resolver whose failures reach the client as short safe messages, like REST's."""
        async def resolve(root, info, **args):
            try:
                return await fn(root, info, **args)
            except (HttpError, Denied):
                raise
            except Exception as exc:
                mapped = self.db.classify(exc)
                if mapped is None:
                    log(f"GraphQL field {info.field_name} failed: {type(exc).__name__}")
                    raise HttpError(500, "internal", "the request failed") from None
                raise HttpError(mapped.status, mapped.code, mapped.message) from None
        return resolve

    def _allow(self, info, action, table):
        if self.policy is not None:
            self.policy.check(info.context.authorization, action, table)

    def _page_args(self):
        return {"limit": GraphQLArgument(Int, default_value=self.default_limit),
                "offset": GraphQLArgument(Int, default_value=0)}

    def _query_fields(self, q, plan, dialect, db, queries):
        rows = Query(q, plan, dialect, db)
        gtype = GraphQLObjectType(q["graphql"]["type"], {c["graphql"]: _field(c["public"], _type(c))
                                                          for c in q["columns"]})
        self.fields_of[gtype.name] = {c["graphql"]: c["public"] for c in q["columns"]}

        async def run(root, info, **args):
            limit, offset = self._limits(args)
            return (await rows.fetch(limit, offset))[0]
        self.resolvers[q["graphql"]["field"]] = run
        queries[q["graphql"]["field"]] = GraphQLField(GraphQLNonNull(GraphQLList(GraphQLNonNull(gtype))),
                                                      args=self._page_args(), resolver=self._safe(run))

    def _table_fields(self, res, plan, dialect, db, queries, mutations):
        data = TableData(res, plan, dialect, db)
        names, table = res["graphql"], res["table"]
        shown = data.shown
        gtype = GraphQLObjectType(names["type"], lambda: {
            c["graphql"]: _field(c["public"], GraphQLNonNull(_type(c)) if (not c["nullable"] or c["masked"])
                                 and c["kind"] != "float" else _type(c)) for c in shown}, description=None if data.keys else NO_KEY)
        by_gql = {c["graphql"]: c for c in shown}
        self.fields_of[names["type"]] = {c["graphql"]: c["public"] for c in shown}
        filters = {c["graphql"]: c for c in shown if not c["masked"] and c["kind"] not in ("json", "array", "binary")
                   and c["graphql"] not in ("limit", "offset")}
        filter_fns = {g: decoder(c, engine=plan["db_kind"]) for g, c in filters.items()}

        async def list_rows(root, info, **args):
            self._allow(info, "search", table)
            limit, offset = self._limits(args)
            where = [(filters[g], decode(filter_fns[g], v, g)) for g, v in args.items()
                     if g in filters and v is not None]
            return (await data.page(where, None, limit, offset))[0]
        list_args = self._page_args()
        list_args.update({g: GraphQLArgument(_type(c)) for g, c in filters.items()})
        self.resolvers[names["list"]] = list_rows
        queries[names["list"]] = GraphQLField(GraphQLNonNull(GraphQLList(GraphQLNonNull(gtype))), args=list_args,
                                              resolver=self._safe(list_rows))
        writable = [c for c in shown if c["writable"]]
        w = writes(res)

        def body(values):
            return {by_gql[k]["public"]: v for k, v in (values or {}).items()}

        if writable and "insert" in w:
            input_type = GraphQLInputObjectType(names["input"], {
                c["graphql"]: _input(c, c["public"] in data.required) for c in writable})

            async def create(root, info, input):
                self._allow(info, "insert", table)
                cols, args = data.values(body(input), "create")
                return await data.create(cols, args)
            mutations[names["create"]] = GraphQLField(GraphQLNonNull(gtype), resolver=self._safe(create), args={
                "input": GraphQLArgument(GraphQLNonNull(input_type))})
        if not data.keys:
            return
        if data.key is not None:
            id_arg = {"id": GraphQLArgument(GraphQLNonNull(GraphQLID))}

            def key_of(args):
                return data.key_value(args["id"])
        else:  # one argument per key column, in key order
            key_names = [k["graphql"] for k in data.keys]
            id_arg = {n: GraphQLArgument(GraphQLNonNull(_type(dict(k, masked=False)))) for n, k in
                      zip(key_names, data.keys)}

            def key_of(args):
                return data.key_values([args[n] for n in key_names])

        async def one(root, info, **args):
            self._allow(info, "read", table)
            return await data.one(key_of(args))
        self.resolvers[names["field"]] = one
        queries[names["field"]] = GraphQLField(gtype, args=id_arg, resolver=self._safe(one))
        rest = [c for c in writable if c not in data.keys] if "update" in w else []
        if rest:
            patch_type = GraphQLInputObjectType(names["patch"], {c["graphql"]: _input(c) for c in rest})

            async def update(root, info, input, **args):
                self._allow(info, "update", table)
                key = key_of(args)
                cols, values = data.values(body(input), "patch")
                return await data.update(key, cols, values, False)
            mutations[names["update"]] = GraphQLField(gtype, resolver=self._safe(update), args={
                **id_arg, "input": GraphQLArgument(GraphQLNonNull(patch_type))})

        async def delete(root, info, **args):
            self._allow(info, "delete", table)
            done = await data.delete(key_of(args))
            return {"success": done, "message": "deleted" if done else "no row has this id"}
        if "delete" in w:
            mutations[names["delete"]] = GraphQLField(GraphQLNonNull(DeleteResult), args=id_arg,
                                                      resolver=self._safe(delete))


GRAPHIQL = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>GraphiQL</title>
<link rel="stylesheet" href="/graphiql/graphiql.min.css">
<style>body { margin: 0; height: 100vh; } #graphiql { height: 100vh; }</style>
</head>
<body>
<div id="graphiql">Loading…</div>
<script src="/graphiql/react.production.min.js"></script>
<script src="/graphiql/react-dom.production.min.js"></script>
<script src="/graphiql/graphiql.min.js"></script>
<script>
  const fetcher = GraphiQL.createFetcher({ url: "/graphql" });
  ReactDOM.createRoot(document.getElementById("graphiql")).render(React.createElement(GraphiQL, { fetcher }));
</script>
</body>
</html>
"""


class Api:
    """Route table of the GraphQL kind."""

    def __init__(self, plan, dialect, db, policy, static_dir):
        made = Schema(plan, dialect, db, policy)
        self.schema, self._resolvers, self._fields_of = made.schema, made.resolvers, made.fields_of
        limits = plan["limits"]
        self.max_depth, self.max_limit = limits["graphql_max_depth"], limits["graphql_max_limit"]
        self.default_limit = min(limits["per_page_default"], self.max_limit)
        self.static_dir = static_dir
        self._documents = collections.OrderedDict()
        self._cached = 0  # characters of the kept texts
        self._plans = collections.OrderedDict()  # (text, operation name) -> Plan or None
        self._executor = None

    def route(self, method, path):
        if path in ("/graphql", "/api/graphql"):
            if method == "POST":
                return self._post, ()
            if method == "GET":
                return self._get, ()
            return error(405, "method_not_allowed", f"{method} is not served here")
        if path.startswith("/graphiql/") and method == "GET" and path[10:] in STATIC:
            return self._static, (path[10:],)
        return None

    async def _get(self, scope, receive):
        if "text/html" in (header(scope, b"accept") or ""):
            return HTMLResponse(GRAPHIQL)
        return error(405, "method_not_allowed", "send GraphQL requests with POST")

    async def _static(self, scope, receive, name):
        return FileResponse(os.path.join(self.static_dir, "graphiql", name))

    def _document(self, text):
        """(document, errors) of a query text: its cost checked, then validated, once and kept."""
        hit = self._documents.get(text)
        if hit is not None:
            self._documents.move_to_end(text)
            return hit
        hit = self._checked(text)
        if len(text) <= CACHE_ENTRY:
            self._documents[text] = hit
            self._cached += len(text)
            while len(self._documents) > CACHE_SIZE or self._cached > CACHE_BYTES:
                self._cached -= len(self._documents.popitem(last=False)[0])
        return hit

    def _checked(self, text):
        try:
            graphql_limits.check_text(text)
            doc = parse(text)
            graphql_limits.check_document(doc, self.schema, self.max_depth, self.default_limit, self.max_limit)
        except GraphQLError as exc:
            return None, [format_error(exc)]
        except graphql_limits.TooCostly as exc:
            return None, [{"message": str(exc)}]
        except RecursionError:
            return None, [{"message": "the query is nested too deeply"}]
        return doc, [format_error(e) for e in validate(self.schema, doc)]

    def _plan(self, text, doc, op):
        """The compiled plan of a validated document's operation, made once and kept."""
        key = (text, op)
        try:
            hit = self._plans[key]
        except KeyError:
            hit = graphql_plan.plan(self.schema, self._resolvers, self._fields_of, doc, op)
            if len(text) > CACHE_ENTRY:
                return hit
            self._plans[key] = hit
            if len(self._plans) > CACHE_SIZE:
                self._plans.popitem(last=False)
            return hit
        self._plans.move_to_end(key)
        return hit

    async def _post(self, scope, receive):
        body = await json_body(scope, receive)
        if not isinstance(body, dict) or not isinstance(body.get("query"), str):
            raise HttpError(400, "invalid_body", "the body must be {query, variables, operationName}")
        variables = body.get("variables")
        if variables is not None and not isinstance(variables, dict):
            raise HttpError(400, "invalid_body", "variables must be an object")
        op = body.get("operationName")
        if op is not None and not isinstance(op, str):
            raise HttpError(400, "invalid_body", "operationName must be text")
        doc, errors = self._document(body["query"])
        if errors:
            return answer({"errors": errors}, 400)
        context = _Ctx(header(scope, b"authorization"))
        compiled = self._plan(body["query"], doc, op)
        if compiled is not None:
            try:
                return answer({"data": await compiled.run(context, variables)})
            except Exception:
                pass  # an answer with errors: the library's, in its words
        if self._executor is None:
            self._executor = AsyncioExecutor(asyncio.get_running_loop())
        try:
            result = await execute(self.schema, doc, context_value=context,
                                   variable_values=variables, operation_name=op, executor=self._executor,
                                   return_promise=True)
        except Exception as exc:
            # variables or an operation name that do not fit the document; the scalars' own
            # checks raise bare exceptions with their message
            if isinstance(exc, GraphQLError):
                return answer({"errors": [format_error(exc)]}, 400)
            if type(exc) is Exception:
                return answer({"errors": [{"message": str(exc)}]}, 400)
            raise
        out = {"data": result.data}
        if result.errors:
            out["errors"] = [format_error(e) for e in result.errors]
        return answer(out)
