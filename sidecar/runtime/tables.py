"""Row operations on one table, shared by the REST and GraphQL kinds: checked values in,
served JSON objects out."""
from .resources import key_columns
from .sql import Statements
from .values import BadValue, decoder, encoder
from .web import HttpError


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
        self.keys = [self.by_name[k] for k in key_columns(res)]
        self.key = self.keys[0] if len(self.keys) == 1 else None  # a one-column key
        self.rows = Rows(self.shown, plan["mask"])
        engine = plan["db_kind"]
        self.key_decoders = [decoder(k, engine=engine) for k in self.keys]
        # A masked column is never written: its mask text, as read, stands for "unchanged".
        self.masked = {c["public"] for c in self.shown if c["masked"]}
        self.writable = {c["public"]: (c, decoder(c, engine=engine)) for c in self.shown
                         if c["writable"] and not c["masked"]}
        self.required = {p for p, (c, _) in self.writable.items() if not c["nullable"] and not c["has_default"]}
        # what a replace sets to its default when the body leaves it out
        self.replaced = [c for c, _ in self.writable.values() if c not in self.keys]
        self.key_publics = {k["public"] for k in self.keys}

    def key_value(self, raw):
        """The key values of a one-column key's raw value."""
        return [decode(self.key_decoders[0], raw, "id")]

    def key_values(self, raws):
        """The key values of raw values given per key column, in key order."""
        return [decode(fn, raw, col["public"]) for fn, raw, col in zip(self.key_decoders, raws, self.keys)]

    def values(self, body, mode):
        """(columns, parameters) of a body: mode "create", "replace" or "patch"."""
        if not isinstance(body, dict):
            raise HttpError(400, "invalid_body", "the body must be a JSON object")
        for k in body:
            if k in self.masked:
                if body[k] != self.mask:
                    raise HttpError(400, "read_only_field", f"{k} is masked and read-only: leave it out or send it"
                                                            f" as read ({self.mask})")
            elif k not in self.writable or (mode != "create" and k in self.key_publics):
                raise HttpError(400, "unknown_field", f"{k} is not a writable field")
        if mode != "patch":
            missing = sorted(self.required - set(body) - (self.key_publics if mode == "replace" else set()))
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

    async def one(self, key):
        """The row of key values `key` (one per key column), or None."""
        row = await self.db.row(self.st.by_id, key)
        return None if row is None else self.rows.one(row)

    def _new_key(self, cols, args, new_id):
        """The key values of a row just inserted without RETURNING, or None when unknown: the
        values written, with the generated id for the one key column left out."""
        missing = [k for k in self.keys if k not in cols]
        if not self.keys or len(missing) > 1 or (missing and new_id is None):
            return None
        return [new_id if k in missing else args[cols.index(k)] for k in self.keys]

    async def create(self, cols, args):
        sql = self.st.insert(cols)
        if self.dialect.returning:
            return self.rows.one(await self.db.row(sql, args))
        key = self._new_key(cols, args, await self.db.insert(sql, args))
        if key is None:
            # nothing addresses the new row: answer with what was written
            out = self.rows.one([None] * len(self.shown))
            for c, a in zip(cols, args):
                out[c["public"]] = self.mask if c["masked"] else Rows([c], self.mask).one([a])[c["public"]]
            return out
        return await self.one(key)

    async def update(self, key, cols, args, replace):
        defaults = [c for c in self.replaced if c not in cols] if replace else []
        if not cols and not defaults:  # only masked values, as read: nothing changes
            return await self.one(key)
        sql = self.st.update(cols, defaults)
        if self.dialect.returning:
            row = await self.db.row(sql, args + key)
            return None if row is None else self.rows.one(row)
        return await self.one(key) if await self.db.execute(sql, args + key) else None

    async def delete(self, key):
        return bool(await self.db.execute(self.st.delete, key))
