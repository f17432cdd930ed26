"""GraphQL: the SDL of the served schema and the files of the offline GraphiQL page, taken
from the app's resources (or, run from the source tree, the web UI's GraphiQL package)."""
import functools
import os

from sidecar.errors import MethodError

ENGINES = ("postgres", "mysql", "sqlserver", "oracle")
DEBIAN = ("python3-graphql-core",)
PIP = ("graphql-core>=2.3,<3",)
DOCS = "- `generated/schema.graphql`: the schema served on POST /graphql and /api/graphql; GET /graphql in a\n" \
       "  browser opens GraphiQL.\n"
ASSETS = {"graphiql.min.css": "graphiql/graphiql.min.css", "graphiql.min.js": "graphiql/graphiql.min.js",
          "react.production.min.js": "react/umd/react.production.min.js",
          "react-dom.production.min.js": "react-dom/umd/react-dom.production.min.js"}
# The build copies the files beside the package in the resources; the path is taken without
# resolving links, since the build tree links the package to its sources.
_HERE = os.path.dirname(os.path.abspath(__file__))
_RESOURCES = os.path.join(_HERE, "..", "..", "..", "graphiql")
_WEB = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "..", "web", "node_modules")


def _sources():
    if os.path.isdir(_RESOURCES):
        return {name: os.path.join(_RESOURCES, name) for name in ASSETS}
    return {name: os.path.join(_WEB, rel) for name, rel in ASSETS.items()}


@functools.lru_cache(maxsize=1)
def graphiql_files():
    out = {}
    for name, path in _sources().items():
        try:
            with open(path, "rb") as f:
                out[f"generated/static/graphiql/{name}"] = f.read()
        except OSError:
            raise MethodError("gen.template_error", f"the GraphiQL file {name} is missing from this build") from None
    return out


def sdl(plan):
    from graphql.utils.schema_printer import print_schema

    from sidecar.runtime.graphql_api import NO_KEY, READ_ONLY, Schema
    from sidecar.runtime.resources import writes
    from sidecar.runtime.sql import DIALECTS

    notes = "".join(f"# {r['graphql']['type']}: {NO_KEY}\n" for r in plan["resources"] if r["key"] is None)
    notes += "".join(f"# {r['graphql'][t]}.{c['graphql']}: {READ_ONLY}\n" for r in plan["resources"]
                     for t, op in (("input", "insert"), ("patch", "update")) if op in writes(r)
                     for c in r["columns"] if c["exposed"] and c["masked"])
    return notes + print_schema(Schema(plan, DIALECTS[plan["db_kind"]](), None, None).schema) + "\n"


def emit(plan):
    return {"generated/schema.graphql": sdl(plan).encode(), **graphiql_files()}
