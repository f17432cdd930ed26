"""The tools of an MCP bundle, made from the plan: per table by its mutation policy, the
rollback tool and, when nothing is hidden, the read-only SQL tool. The generator writes the
same list as mcp_manifest.json."""
from .served import resources
from .resources import key_columns, writes

LIST_DEFAULT, LIST_MAX = 20, 1000
JSON_TYPES = {"int32": "integer", "int64": "integer", "float": "number", "bool": "boolean", "array": "array"}


def column_schema(col, nullable, mask=None):
    if col.get("masked"):
        return {"type": "string", "enum": [mask], "description": f"column {col['name']}: masked and read-only; sent"
                                                                  " as read it leaves the value as it is"}
    if col["kind"] == "json":
        return {"description": f"column {col['name']} (JSON)"}
    t = JSON_TYPES.get(col["kind"], "string")
    out = {"type": [t, "null"] if nullable else t, "description": f"column {col['name']} ({col['type']})"}
    if col.get("values"):
        if col["kind"] == "array":
            out["items"] = {"type": "string", "enum": list(col["values"])}
        else:
            out["enum"] = list(col["values"]) + ([None] if nullable else [])
    return out


def _obj(props, required=()):
    return {"type": "object", "properties": props, "required": list(required), "additionalProperties": False}


def _key_schema(r):
    """The tool argument that addresses one row: the value of a one-column key, else an object
    of one value per key column."""
    keys = [next(c for c in r["columns"] if c["name"] == k) for k in key_columns(r)]

    def one(key):
        return {"type": JSON_TYPES.get(key["kind"], "string") if not key.get("masked") else "string",
                "description": f"value of the key column {key['name']}"}
    if len(keys) == 1:
        return one(keys[0])
    return dict(_obj({k["name"]: one(k) for k in keys}, [k["name"] for k in keys]),
                description="values of the key columns " + ", ".join(k["name"] for k in keys))


def table_tools(r, policy, mask):
    """(tool, operation) pairs of one resource."""
    seg, label = r["segment"], ".".join(p for p in (r.get("schema"), r["table"]) if p)
    shown = [c for c in r["columns"] if c["exposed"]]
    writable = [c for c in shown if c["writable"]]
    out = [({"name": f"list_{seg}", "description": f"List rows of {label}, ordered by its key when it has one.",
             "inputSchema": _obj({"limit": {"type": "integer", "minimum": 1, "maximum": LIST_MAX,
                                            "default": LIST_DEFAULT},
                                  "offset": {"type": "integer", "minimum": 0, "default": 0}})}, "list")]
    keys = ", ".join(key_columns(r))
    if keys:
        out.append(({"name": f"get_{seg}", "description": f"Read one row of {label} by {keys}.",
                     "inputSchema": _obj({"id": _key_schema(r)}, ["id"])}, "get"))
    if policy != "read_write":
        return out
    w = writes(r)
    values = _obj({c["name"]: column_schema(c, c["nullable"], mask) for c in writable})
    if "insert" in w:
        out.append(({"name": f"create_{seg}", "description": f"Insert one row into {label}.",
                     "inputSchema": _obj({"values": values}, ["values"])}, "create"))
    if keys and "update" in w:
        out.append(({"name": f"update_{seg}", "description": f"Change columns of one row of {label} by {keys}.",
                     "inputSchema": _obj({"id": _key_schema(r), "values": values}, ["id", "values"])}, "update"))
    if keys and "delete" in w:
        out.append(({"name": f"delete_{seg}", "description": f"Delete one row of {label} by {keys}.",
                     "inputSchema": _obj({"id": _key_schema(r)}, ["id"])}, "delete"))
    return out


ROLLBACK = {"name": "rollback_change", "description": "Undo one earlier change by the change_id its tool answered.",
            "inputSchema": _obj({"change_id": {"type": "integer", "minimum": 1}}, ["change_id"])}
CUSTOM_SQL = {"name": "custom_sql", "description": "Run one read-only SQL query (SELECT) and return up to 1000 rows.",
              "inputSchema": _obj({"sql": {"type": "string", "minLength": 1}}, ["sql"])}


def bindings(plan):
    """tool name -> (tool, operation, resource or None), in listing order."""
    m = plan["mcp"]
    out = {}
    for r in resources(plan):
        policy = m["policies"].get(r["table"], "read_only")
        if policy == "locked":
            continue
        for tool, op in table_tools(r, policy, plan["mask"]):
            out[tool["name"]] = (tool, op, r)
    if m["rollback"] and any(m["policies"].get(r["table"]) == "read_write" for r in resources(plan)):
        out[ROLLBACK["name"]] = (ROLLBACK, "rollback", None)
    if m["custom_sql"]:
        out[CUSTOM_SQL["name"]] = (CUSTOM_SQL, "sql", None)
    return out


def manifest(plan):
    return {"name": plan["mcp"]["bundle"], "transport": "stdio",
            "tools": [tool for tool, _, _ in bindings(plan).values()]}
