"""SQL text per engine, built from the names in the plan. Names are quoted by the engine's
rules; every value a request carries is a bound parameter."""
import re

from .resources import element_kind, key_columns

_PG_TEXT = re.compile(r"^(text|character varying|character|varchar|char|bpchar|name|citext)\b")
_TYPMOD = re.compile(r"\([^)]*\)")


class Dialect:
    returning = False  # INSERT/UPDATE/DELETE … RETURNING
    pages_need_order = False

    def quote(self, name):
        return '"' + name.replace('"', '""') + '"'

    def table(self, res):
        t = self.quote(res["table"])
        return f"{self.quote(res['schema'])}.{t}" if res.get("schema") else t

    def param(self, i, col=None):
        return "%s"

    def select_item(self, col):
        return self.quote(col["name"])

    def compare(self, col, i):
        return f"{self.quote(col['name'])} = {self.param(i, col)}"

    def page(self, i):
        return f" LIMIT {self.param(i)} OFFSET {self.param(i + 1)}"

    def page_args(self, limit, offset):
        return [limit, offset]

    def wrap_query(self, sql):
        return f"SELECT * FROM ({sql}) AS velquor_q"


class Postgres(Dialect):
    returning = True

    @staticmethod
    def _other(col):
        """Whether values of `col` travel as text: types with no plain Python form in the driver
        (enums, domains over text, tsvector, inet, intervals, ranges…) and arrays of them."""
        return element_kind(col) == "string" and not _PG_TEXT.match(col.get("type") or "text")

    def param(self, i, col=None):
        if col is None or not self._other(col):
            return f"${i}"
        # Text has no assignment cast to most types; an explicit one through text exists for
        # every type. The type is the introspected one without its modifier, so that a length
        # or precision is checked on assignment rather than cut by the cast.
        t = _TYPMOD.sub("", col["type"]).strip()
        return f"${i}::text[]::{t}" if col["kind"] == "array" else f"${i}::text::{t}"

    def select_item(self, col):
        q = self.quote(col["name"])
        if not self._other(col):
            return q
        if col["kind"] == "array":
            return f"{q}::text[]"
        # inet's cast to text adds the netmask its own output leaves out for single hosts
        return f"abbrev({q})" if col["type"] == "inet" else f"{q}::text"

    def compare(self, col, i):
        return f"{self.quote(col['name'])} = {self.param(i, col)}"


class MySQL(Dialect):
    def quote(self, name):
        # every statement is formatted by the driver's %-placeholders, so "%" in a name is doubled
        return "`" + name.replace("`", "``").replace("%", "%%") + "`"

    def wrap_query(self, sql):
        # The driver formats statements with %-placeholders, so the query's own "%" is doubled.
        return super().wrap_query(sql.replace("%", "%%"))


class SqlServer(Dialect):
    pages_need_order = True

    def quote(self, name):
        return "[" + name.replace("]", "]]") + "]"

    def page(self, i):
        return " OFFSET %s ROWS FETCH NEXT %s ROWS ONLY"

    def page_args(self, limit, offset):
        return [offset, limit]


class Oracle(Dialect):
    pages_need_order = True

    def param(self, i, col=None):
        return f":{i}"

    def page(self, i):
        return f" OFFSET :{i} ROWS FETCH NEXT :{i + 1} ROWS ONLY"

    def page_args(self, limit, offset):
        return [offset, limit]

    def wrap_query(self, sql):
        return f"SELECT * FROM ({sql}) velquor_q"


DIALECTS = {"postgres": Postgres, "mysql": MySQL, "sqlserver": SqlServer, "oracle": Oracle}


class Statements:
    """The fixed statements of one resource, made once at start."""

    def __init__(self, d, res):
        self.d = d
        self.res = res
        self.table = d.table(res)
        self.shown = [c for c in res["columns"] if c["exposed"]]
        self.by_name = {c["name"]: c for c in res["columns"]}
        self.cols = ", ".join(d.select_item(c) for c in self.shown)
        self.keys = [self.by_name[k] for k in key_columns(res)]
        if self.keys:
            self.by_id = f"SELECT {self.cols} FROM {self.table} WHERE {self._match(1)}"
            self.delete = f"DELETE FROM {self.table} WHERE {self._match(1)}"
        default = res.get("default_sort")
        if default:
            self.default_order = f" ORDER BY {d.quote(default['column'])} {default['order'].upper()}"
        elif self.keys:
            self.default_order = " ORDER BY " + ", ".join(d.quote(k["name"]) for k in self.keys)
        else:
            self.default_order = " ORDER BY (SELECT NULL)" if d.pages_need_order else ""

    def _match(self, first):
        """The key columns compared to the parameters from number `first` on."""
        return " AND ".join(self.d.compare(k, first + i) for i, k in enumerate(self.keys))

    def select(self, filters, order):
        """A page of rows: `filters` is a list of columns compared to the leading parameters,
        `order` an (column, direction) pair or None."""
        d = self.d
        where = " AND ".join(d.compare(c, i + 1) for i, c in enumerate(filters))
        sql = f"SELECT {self.cols} FROM {self.table}" + (f" WHERE {where}" if where else "")
        if order:
            col, direction = order
            sql += f" ORDER BY {d.quote(col['name'])} {'DESC' if direction == 'desc' else 'ASC'}"
        else:
            sql += self.default_order
        return sql + d.page(len(filters) + 1)

    def insert(self, cols):
        d = self.d
        names = ", ".join(d.quote(c["name"]) for c in cols)
        values = ", ".join(d.param(i + 1, c) for i, c in enumerate(cols))
        return f"INSERT INTO {self.table} ({names}) VALUES ({values})" + (f" RETURNING {self.cols}" if d.returning else "")

    def update(self, cols, defaults=()):
        """Sets `cols` from the leading parameters and `defaults` to their defaults (a replace)."""
        d = self.d
        sets = ", ".join([f"{d.quote(c['name'])} = {d.param(i + 1, c)}" for i, c in enumerate(cols)] +
                         [f"{d.quote(c['name'])} = DEFAULT" for c in defaults])
        sql = f"UPDATE {self.table} SET {sets} WHERE {self._match(len(cols) + 1)}"
        return sql + (f" RETURNING {self.cols}" if d.returning else "")
