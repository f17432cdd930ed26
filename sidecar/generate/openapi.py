"""The OpenAPI 3.0.3 document of a REST plan: exactly what the runtime serves.

Table schemas live inline under components.responses and components.requestBodies, and
components.schemas stays empty: the web UI's field-mapping transform rewrites every schema
under components.schemas by every table's renames, so a document keeping its tables there
would not be the transform's fixed point once two tables share a column name."""

from sidecar.runtime.resources import key_columns, writes

_KIND_SCHEMAS = {
    "int32": {"type": "integer", "format": "int32"},
    "int64": {"type": "integer", "format": "int64"},
    "float": {"type": "number", "format": "double",
              "description": "NaN and infinities are sent as the texts NaN, Infinity and -Infinity"},
    "decimal": {"type": "string", "format": "decimal", "description": "an exact number, sent as text"},
    "bool": {"type": "boolean"},
    "date": {"type": "string", "format": "date"},
    "datetime": {"type": "string", "format": "date-time"},
    "time": {"type": "string", "format": "time"},
    "uuid": {"type": "string", "format": "uuid"},
    "binary": {"type": "string", "format": "byte"},
    "string": {"type": "string"},
}


def override_schema(name):
    """The UI's overrideTypeSchema."""
    t = (name or "string").lower()
    if t in ("integer", "int"):
        return {"type": "integer"}
    if t in ("number", "float", "double"):
        return {"type": "number"}
    if t in ("boolean", "bool"):
        return {"type": "boolean"}
    if t in ("object", "json"):
        return {"type": "object"}
    return {"type": "string"}


def kind_schema(kind, items=None):
    if kind == "json":
        return {"description": "any JSON value"}
    if kind == "array":
        return {"type": "array", "items": kind_schema(items or "string")}
    return dict(_KIND_SCHEMAS.get(kind, _KIND_SCHEMAS["string"]))


MASKED = "masked and read-only: sent as read, it leaves the value as it is; any other value is refused"


def column_schema(col, mask, in_body=False):
    """The schema of a column's value; `in_body` for a request body, where a masked column may be
    sent (as read), so it is not marked read-only."""
    if col["masked"]:
        return {"type": "string", "enum": [mask], **({} if in_body else {"readOnly": True}), "description": MASKED}
    schema = override_schema(col["override"]) if col["override"] else kind_schema(col["kind"], col.get("items"))
    if col.get("values") and not col["override"]:  # an enum's values, for a column or an array's items
        (schema["items"] if col["kind"] == "array" else schema)["enum"] = list(col["values"])
    if col.get("nullable"):
        schema["nullable"] = True
    return schema


def _object(props, required=(), extra=None):
    schema = {"type": "object", "properties": props}
    if required:
        schema["required"] = list(required)
    if extra:
        schema.update(extra)
    return schema


def _json(schema, description):
    return {"description": description, "content": {"application/json": {"schema": schema}}}


def list_parameters(res, per_page_default):
    by_name = {c["name"]: c for c in res["columns"]}
    params = [
        {"name": "page", "in": "query", "required": False, "schema": {"type": "integer", "default": 1, "minimum": 1},
         "description": "Page number (1-based)"},
        {"name": "per_page", "in": "query", "required": False,
         "schema": {"type": "integer", "default": per_page_default, "minimum": 1}, "description": "Results per page"},
    ]
    for f in res.get("filters", ()):
        col = by_name[f["column"]]
        params.append({"name": col["public"], "in": "query", "required": f["required"],
                       "schema": override_schema(col["override"]),
                       "description": ("Mandatory filter: " if f["required"] else "Optional filter: ") + col["public"]})
    if res.get("sortable"):
        ds = res.get("default_sort")
        params.append({"name": "sort", "in": "query", "required": False,
                       "schema": {"type": "string", "enum": [by_name[c]["public"] for c in res["sortable"]]},
                       "description": "Sort column"})
        params.append({"name": "order", "in": "query", "required": False,
                       "schema": {"type": "string", "enum": ["asc", "desc"], "default": ds["order"] if ds else "asc"},
                       "description": "Sort direction"})
    return params


NO_KEY = "The table has no primary key or unique not-null column, so its rows are listed and created only."
UPDATE_RULES = {
    "put": "Columns the body leaves out are set to their defaults (NULL where there is none). Masked and omitted"
           " columns are never written.",
    "patch": "Only the columns the body names change. Masked and omitted columns are never written.",
}
ERRORS = {"400": "Invalid request", "401": "Missing or invalid bearer token", "403": "Not allowed by the access rules",
          "404": "Not found", "409": "Conflicts with an existing row", "415": "The body must be application/json"}


def _error_refs(codes):
    return {c: {"$ref": f"#/components/responses/Error{c}"} for c in codes}


def _list_schema(item_ref):
    return _object({"data": {"type": "array", "items": item_ref}, "page": {"type": "integer"},
                    "per_page": {"type": "integer"}, "has_more": {"type": "boolean"}},
                   ["data", "page", "per_page", "has_more"])


def _resource_paths(res, plan, comps, secured):
    P = res["graphql"]["type"]
    mask = plan["mask"]
    shown = [c for c in res["columns"] if c["exposed"]]
    item = _object({c["public"]: column_schema(c, mask) for c in shown}, [c["public"] for c in shown])
    comps["responses"][P] = _json(item, f"One {res['table']} row")
    item_ref = {"$ref": f"#/components/responses/{P}/content/application~1json/schema"}
    comps["responses"][f"{P}List"] = _json(_list_schema(item_ref), f"A page of {res['table']} rows")
    writable = [c for c in shown if c["writable"]]
    keys = [next(c for c in res["columns"] if c["name"] == k) for k in key_columns(res)]

    def body_schema(cols, required):
        props = {c["public"]: column_schema(c, mask, in_body=True) for c in cols}
        return _object(props, required, {"additionalProperties": False, "minProperties": 1})

    needed = [c["public"] for c in writable if not c["nullable"] and not c["has_default"] and not c["masked"]]
    comps["requestBodies"][f"{P}Create"] = {"required": True, "content": {"application/json": {
        "schema": body_schema(writable, needed)}}}
    denied = ["401", "403"] if secured else []
    tag = [res["segment"]]
    base = f"/api/{res['segment']}"
    w = writes(res)
    paths = {base: {
        "get": {"operationId": f"list{P}", "tags": tag, "summary": f"List {res['table']}",
                **({} if keys else {"description": NO_KEY}),
                "parameters": list_parameters(res, plan["limits"]["per_page_default"]),
                "responses": {"200": {"$ref": f"#/components/responses/{P}List"}, **_error_refs(["400"] + denied)}},
        "post": {"operationId": f"create{P}", "tags": tag, "summary": f"Create a {res['table']} row",
                 "requestBody": {"$ref": f"#/components/requestBodies/{P}Create"},
                 "responses": {"201": {"$ref": f"#/components/responses/{P}"},
                               **_error_refs(["400"] + denied + ["409", "415"])}},
    }}
    if "insert" not in w:
        del paths[base]["post"], comps["requestBodies"][f"{P}Create"]
    if not keys:
        return paths
    rest = [c for c in writable if c not in keys] if "update" in w else []
    if rest:
        comps["requestBodies"][f"{P}Replace"] = {"required": True, "content": {"application/json": {
            "schema": body_schema(rest, [c["public"] for c in rest if not c["nullable"] and not c["has_default"]
                                         and not c["masked"]])}}}
        comps["requestBodies"][f"{P}Patch"] = {"required": True, "content": {"application/json": {
            "schema": body_schema(rest, ())}}}

    def key_schema(col):
        if col["exposed"] and not col["masked"]:
            return column_schema(dict(col, nullable=False, override=None), mask)
        return kind_schema(col["kind"], col.get("items"))

    # one path segment per key column, in key order; a one-column key is the segment "id"
    names = ["id"] if len(keys) == 1 else [c["public"] if c["exposed"] else c["name"] for c in keys]
    param = [{"name": n, "in": "path", "required": True, "schema": key_schema(c),
              "description": f"The {c['public'] if c['exposed'] else c['name']} of the row"
                             + ("" if len(keys) == 1 else f" (key column {i + 1} of {len(keys)})")}
             for i, (n, c) in enumerate(zip(names, keys))]
    one = {"200": {"$ref": f"#/components/responses/{P}"}}
    item_ops = {
        "get": {"operationId": f"get{P}", "tags": tag, "summary": f"Get one {res['table']} row", "parameters": param,
                "responses": {**one, **_error_refs(denied + ["404"])}},
        "delete": {"operationId": f"delete{P}", "tags": tag, "summary": f"Delete one {res['table']} row",
                   "parameters": param,
                   "responses": {"204": {"description": "Deleted"}, **_error_refs(denied + ["404", "409"])}},
    }
    if "delete" not in w:
        del item_ops["delete"]
    if rest:
        for verb, name, body in (("put", "replace", "Replace"), ("patch", "update", "Patch")):
            item_ops[verb] = {"operationId": f"{name}{P}", "tags": tag, "summary": f"{body} one {res['table']} row",
                              "description": UPDATE_RULES[verb], "parameters": param, "requestBody": {"$ref": f"#/components/requestBodies/{P}{body}"},
                              "responses": {**one, **_error_refs(["400"] + denied + ["404", "409", "415"])}}
    paths[base + "".join(f"/{{{n}}}" for n in names)] = item_ops
    return paths


def _query_paths(q, plan, comps):
    mask = plan["mask"]
    item = _object({c["public"]: column_schema(dict(c, nullable=True), mask) for c in q["columns"]})
    comps["responses"]["QueryRows"] = _json(_list_schema(item), "A page of the query's rows")
    return {f"/api/{q['segment']}": {"get": {
        "operationId": "runQuery", "tags": [q["segment"]], "summary": "Run the read-only query",
        "parameters": list_parameters({"columns": [], "filters": [], "sortable": []},
                                      plan["limits"]["per_page_default"]),
        "responses": {"200": {"$ref": "#/components/responses/QueryRows"}, **_error_refs(["400"])}}}}


def document(plan):
    secured = plan["access"] is not None
    comps = {"schemas": {}, "responses": {}, "requestBodies": {}}
    error = _object({"error": _object({"code": {"type": "string"}, "message": {"type": "string"}},
                                      ["code", "message"])}, ["error"])
    for code, text in ERRORS.items():
        comps["responses"][f"Error{code}"] = _json(error, text)
    paths = {}
    if plan["query"] is not None:
        paths.update(_query_paths(plan["query"], plan, comps))
    for res in plan["resources"]:
        paths.update(_resource_paths(res, plan, comps, secured))
    doc = {"openapi": "3.0.3",
           "info": {"title": plan["api_name"], "version": plan["lib_version"],
                    "description": f"REST API over {plan['db_kind']}, generated by Velquor API Dravin."},
           "paths": paths, "components": comps}
    if secured:
        comps["securitySchemes"] = {"bearerAuth": {"type": "http", "scheme": "bearer", "bearerFormat": "JWT"}}
        doc["security"] = [{"bearerAuth": []}]
    return doc
