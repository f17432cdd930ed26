"""Row operations on one table, shared by the REST and GraphQL kinds: checked values in,
served JSON objects out."""
from .sql import Statements
from .values import BadValue, decoder, encoder
from .web import HttpError


def writes(res):
    """The statements of insert, update and delete a resource serves (plans made before they
    were recorded: all three for tables, none for views)."""
    w = res.get("writes")
    return ([] if res.get("view") else ["insert", "update", "delete"]) if w is None else w


def decode(fn, value, what):
    try:
        return fn(value)
    except BadValue as exc:
        raise HttpError(400, "invalid_value", f"{what} must be {exc}") from None


class Rows:
    """Turns driver rows into the JSON objects a table serves."""

    def __init__(self, columns, mask):
        self.out = [(c["public"], encoder(c, mask)) for c in columns]

    def one(self, row):
        return {name: v if fn is None else fn(v) for (name, fn), v in zip(self.out, row)}


class Fields:
    """The served columns of one table and the checks of what a request sends for them."""

    def __init__(self, res, plan):
        self.res = res
        self.mask = plan["mask"]
        self.shown = [c for c in res["columns"] if c["exposed"]]
        self.by_name = {c["name"]: c for c in res["columns"]}
        self.key = self.by_name[res["key"]] if res.get("key") else None
        self.rows = Rows(self.shown, plan["mask"])
        self.key_decode = decoder(self.key) if self.key else None
        # A masked column is never written: its mask text, as read, stands for "unchanged".
        self.masked = {c["public"] for c in self.shown if c["masked"]}
        self.writable = {c["public"]: (c, decoder(c)) for c in self.shown if c["writable"] and not c["masked"]}
        self.required = {p for p, (c, _) in self.writable.items() if not c["nullable"] and not c["has_default"]}
        # what a replace sets to its default when the body leaves it out
        self.replaced = [c for c, _ in self.writable.values() if c is not self.key]

    def key_value(self, raw):
        return decode(self.key_decode, raw, "id")

    def values(self, body, mode):
        """(columns, parameters) of a body: mode "create", "replace" or "patch"."""
        if not isinstance(body, dict):
            raise HttpError(400, "invalid_body", "the body must be a JSON object")
        for k in body:
            if k in self.masked:
                if body[k] != self.mask:
                    raise HttpError(400, "read_only_field", f"{k} is masked and read-only: leave it out or send it"
                                                            f" as read ({self.mask})")
            elif k not in self.writable or (mode != "create" and self.key is not None and self.writable[k][0] is self.key):
                raise HttpError(400, "unknown_field", f"{k} is not a writable field")
        if mode != "patch":
            missing = sorted(self.required - set(body) - ({self.key["public"]} if mode == "replace" and self.key
                                                          else set()))
            if missing:
                raise HttpError(400, "missing_field", f"{missing[0]} is required")
        if not body:
            raise HttpError(400, "invalid_body", "the body names no field")
        cols, args = [], []
        for k, v in body.items():
            if k in self.masked:
                continue
            col, fn = self.writable[k]
            cols.append(col)
            args.append(None if v is None else decode(fn, v, k))
        if not cols and mode == "create":
            raise HttpError(400, "invalid_body", "the body names no writable field")
        return cols, args


class TableData(Fields):
    """Row operations over SQL."""

    def __init__(self, res, plan, dialect, db):
        super().__init__(res, plan)
        self.db, self.dialect = db, dialect
        self.st = Statements(dialect, res)

    async def page(self, filters, order, limit, offset):
        """(rows, more): up to `limit` rows matching `filters` [(column, parameter)]."""
        args = [a for _, a in filters] + self.dialect.page_args(limit + 1, offset)
        rows = await self.db.rows(self.st.select([c for c, _ in filters], order), args)
        return [self.rows.one(r) for r in rows[:limit]], len(rows) > limit

    async def one(self, key_value):
        row = await self.db.row(self.st.by_id, [key_value])
        return None if row is None else self.rows.one(row)

    async def create(self, cols, args):
        sql = self.st.insert(cols)
        if self.dialect.returning:
            return self.rows.one(await self.db.row(sql, args))
        new_id = await self.db.insert(sql, args)
        if self.key is None or (self.key not in cols and new_id is None):
            # nothing addresses the new row: answer with what was written
            out = self.rows.one([None] * len(self.shown))
            for c, a in zip(cols, args):
                out[c["public"]] = self.mask if c["masked"] else Rows([c], self.mask).one([a])[c["public"]]
            return out
        return await self.one(args[cols.index(self.key)] if self.key in cols else new_id)

    async def update(self, key_value, cols, args, replace):
        defaults = [c for c in self.replaced if c not in cols] if replace else []
        if not cols and not defaults:  # only masked values, as read: nothing changes
            return await self.one(key_value)
        sql = self.st.update(cols, defaults)
        if self.dialect.returning:
            row = await self.db.row(sql, args + [key_value])
            return None if row is None else self.rows.one(row)
        return await self.one(key_value) if await self.db.execute(sql, args + [key_value]) else None

    async def delete(self, key_value):
        return bool(await self.db.execute(self.st.delete, [key_value]))
