"""What a gRPC, SOAP or MCP bundle serves: its tables, or its custom query as one read-only
table without a key."""
from types import SimpleNamespace

from .rest import Query
from .tables import TableData


def resources(plan):
    q = plan["query"]
    if q is None:
        return plan["resources"]
    return [{"table": q["segment"], "segment": q["segment"], "schema": None, "key": None, "view": True, "sql": q["sql"],
             "columns": [dict(c, nullable=True, writable=False, has_default=False, generated=False)
                         for c in q["columns"]]}]


class QueryData:
    """The read side of TableData for a custom query."""

    key, keys = None, []

    def __init__(self, res, plan, dialect, db):
        self.res, self.db = res, db
        self.st = SimpleNamespace(shown=res["columns"])
        self.query = Query(plan["query"], plan, dialect, db)
        self.count_sql = f"SELECT count(*) FROM ({dialect.wrap_query(res['sql'].strip().rstrip(';'))}) velquor_c"

    async def page(self, filters, order, limit, offset):
        return await self.query.fetch(limit, offset)

    async def count(self):
        return (await self.db.read_only(self.count_sql, []))[0][0]


class Table(TableData):
    async def count(self):
        return (await self.db.row(f"SELECT count(*) FROM {self.st.table}", []))[0]


def data(res, plan, dialect, db):
    return QueryData(res, plan, dialect, db) if "sql" in res else Table(res, plan, dialect, db)
