"""The REST routes: /api/<segment> and /api/<segment>/{id} per table, or one read-only
query endpoint."""
from urllib.parse import parse_qsl

from .database import Unavailable
from .sqlguard import Refused, read_only_statement
from .resources import writes
from .tables import Rows, TableData, decode
from .values import decoder
from .web import Answer, HttpError, answer, error, header, json_body


INT_ARG_MAX = (1 << 31) - 1  # so that an offset of pages times rows fits every engine


def _int_arg(args, name, default, cap=None):
    raw = args.get(name)
    if raw is None or raw == "":
        return default
    # isdigit() also takes digits of other scripts and superscripts, which int() does not
    if not (raw.isascii() and raw.isdigit()) or len(raw) > 10 or not 1 <= int(raw) <= INT_ARG_MAX:
        raise HttpError(400, "invalid_parameter", f"{name} must be a positive integer of at most {INT_ARG_MAX}")
    return min(int(raw), cap) if cap else int(raw)


def _query(scope):
    return dict(parse_qsl(scope["query_string"].decode("latin-1"), keep_blank_values=True))


def page_args(query, limits):
    return _int_arg(query, "page", 1), _int_arg(query, "per_page", limits["per_page_default"], limits["per_page_max"])


def _page(rows, more, page, per_page):
    return {"data": rows, "page": page, "per_page": per_page, "has_more": more}


NOT_FOUND = (404, "not_found", "no row has this id")


class Table:
    def __init__(self, res, plan, dialect, db, policy):
        if dialect is not None:
            self.data = TableData(res, plan, dialect, db)
        else:
            from .documents import DocumentData  # document stores' HTTP clients load only for them

            self.data = DocumentData(res, plan, db)
        self.res, self.policy, self.limits = res, policy, plan["limits"]
        by_name = self.data.by_name
        self.filters = [(by_name[f["column"]]["public"], by_name[f["column"]],
                         decoder(by_name[f["column"]], engine=plan["db_kind"]), f["required"]) for f in res["filters"]]
        self.sortable = {by_name[c]["public"]: by_name[c] for c in res["sortable"]}

    def key(self, raw):
        """The key values of the path after the segment: one part per key column, in key order."""
        if len(self.data.keys) == 1:
            return self.data.key_value(raw)
        return self.data.key_values(raw.split("/"))

    def allow(self, scope, action):
        if self.policy is not None:
            self.policy.check(header(scope, b"authorization"), action, self.res["table"])

    async def list(self, scope, receive):
        self.allow(scope, "search")
        query = _query(scope)
        page, per_page = page_args(query, self.limits)
        filters = []
        for public, col, fn, required in self.filters:
            if public in query:
                filters.append((col, decode(fn, query[public], f"filter {public}")))
            elif required:
                raise HttpError(400, "missing_filter", f"the filter {public} is required")
        order = None
        if "sort" in query and self.sortable:
            if query["sort"] not in self.sortable:
                raise HttpError(400, "invalid_parameter", "sort must be one of " + ", ".join(self.sortable))
            direction = query.get("order") or (self.res["default_sort"] or {}).get("order") or "asc"
            if direction not in ("asc", "desc"):
                raise HttpError(400, "invalid_parameter", "order must be asc or desc")
            order = (self.sortable[query["sort"]], direction)
        rows, more = await self.data.page(filters, order, per_page, (page - 1) * per_page)
        return answer(_page(rows, more, page, per_page))

    async def create(self, scope, receive):
        self.allow(scope, "insert")
        cols, args = self.data.values(await json_body(scope, receive), "create")
        return answer(await self.data.create(cols, args), 201)

    async def get(self, scope, receive, raw_id):
        self.allow(scope, "read")
        row = await self.data.one(self.key(raw_id))
        return error(*NOT_FOUND) if row is None else answer(row)

    async def _update(self, scope, receive, raw_id, mode):
        self.allow(scope, "update")
        key = self.key(raw_id)
        cols, args = self.data.values(await json_body(scope, receive), mode)
        row = await self.data.update(key, cols, args, mode == "replace")
        return error(*NOT_FOUND) if row is None else answer(row)

    async def replace(self, scope, receive, raw_id):
        return await self._update(scope, receive, raw_id, "replace")

    async def patch(self, scope, receive, raw_id):
        return await self._update(scope, receive, raw_id, "patch")

    async def delete(self, scope, receive, raw_id):
        self.allow(scope, "delete")
        if not await self.data.delete(self.key(raw_id)):
            return error(*NOT_FOUND)
        return Answer(b"", 204)


GUARD_DIALECTS = {"sqlserver": "tsql"}


class Query:
    """The read-only endpoint of a custom query; only paging values are bound."""

    def __init__(self, q, plan, dialect, db):
        self.db, self.dialect, self.limits = db, dialect, plan["limits"]
        self.rows = Rows(q["columns"], plan["mask"])
        try:  # checked when generated; the config file may have been edited since
            sql = read_only_statement(q["sql"], GUARD_DIALECTS.get(plan["db_kind"], plan["db_kind"]))
        except Refused as exc:
            raise Unavailable(f"the custom query is refused: {exc}") from None
        self.sql = dialect.wrap_query(sql) + dialect.page(1)

    async def fetch(self, limit, offset):
        rows = await self.db.read_only(self.sql, self.dialect.page_args(limit + 1, offset))
        return [self.rows.one(r) for r in rows[:limit]], len(rows) > limit

    async def list(self, scope, receive):
        page, per_page = page_args(_query(scope), self.limits)
        rows, more = await self.fetch(per_page, (page - 1) * per_page)
        return answer(_page(rows, more, page, per_page))


class Api:
    """Route table of the REST kind."""

    def __init__(self, plan, dialect, db, policy, openapi):
        self.collections, self.items, self.key_parts = {}, {}, {}
        if plan["query"] is not None:
            self.collections[plan["query"]["segment"]] = {"GET": Query(plan["query"], plan, dialect, db).list}
        for res in plan["resources"]:
            t = Table(res, plan, dialect, db, policy)
            w = writes(res)
            self.collections[res["segment"]] = {"GET": t.list, **({"POST": t.create} if "insert" in w else {})}
            if t.data.keys:
                self.key_parts[res["segment"]] = len(t.data.keys)
                self.items[res["segment"]] = {"GET": t.get, **({"PUT": t.replace, "PATCH": t.patch}
                                                               if "update" in w else {}),
                                              **({"DELETE": t.delete} if "delete" in w else {})}
        self.openapi = answer(openapi)

    def route(self, method, path):
        """(handler, extra args), an error response, or None when nothing is served there."""
        if path == "/openapi.json" and method == "GET":
            return self._openapi, ()
        if not path.startswith("/api/"):
            return None
        segment, slash, raw_id = path[5:].partition("/")
        if not slash or raw_id == "":
            table, extra = self.collections.get(segment), ()
        elif raw_id.count("/") + 1 != self.key_parts.get(segment) or "//" in raw_id or raw_id[-1] == "/":
            return None
        else:
            table, extra = self.items.get(segment), (raw_id,)
        if table is None:
            return None
        handler = table.get(method)
        if handler is None:
            return error(405, "method_not_allowed", f"{method} is not served here")
        return handler, extra

    async def _openapi(self, scope, receive):
        return self.openapi
