"""The web UI's applyFieldMappingToOpenApi, restated in Python, for checking that
a generated document is its fixed point."""
import copy
import re


def to_route_segment(text):
    return re.sub(r"_+", "_", re.sub(r"[.\s-]+", "_", text)).lower()


def _override_schema(name):
    t = (name or "string").lower()
    return {"type": {"integer": "integer", "int": "integer", "number": "number", "float": "number",
                     "double": "number", "boolean": "boolean", "bool": "boolean", "object": "object",
                     "json": "object"}.get(t, "string")}


def _list_parameters(m):
    renames = m.get("column_renames") or {}
    params = [{"name": "page", "in": "query", "required": False,
               "schema": {"type": "integer", "default": 1, "minimum": 1}, "description": "Page number (1-based)"},
              {"name": "per_page", "in": "query", "required": False,
               "schema": {"type": "integer", "default": 20, "minimum": 1}, "description": "Results per page"}]
    for c in m.get("filterable_columns") or []:
        name = renames.get(c, c)
        req = c in (m.get("mandatory_filters") or [])
        params.append({"name": name, "in": "query", "required": req,
                       "schema": _override_schema((m.get("type_overrides") or {}).get(c)),
                       "description": ("Mandatory filter: " if req else "Optional filter: ") + name})
    if m.get("sortable_columns"):
        ds = m.get("default_sort")
        params.append({"name": "sort", "in": "query", "required": False,
                       "schema": {"type": "string", "enum": [renames.get(c, c) for c in m["sortable_columns"]]},
                       "description": "Sort column"})
        params.append({"name": "order", "in": "query", "required": False,
                       "schema": {"type": "string", "enum": ["asc", "desc"], "default": ds["order"] if ds else "asc"},
                       "description": "Sort direction"})
    return params


def _rename_schema(schema, m):
    if not isinstance(schema, dict) or not isinstance(schema.get("properties"), dict):
        return schema
    renames, overrides = m.get("column_renames") or {}, m.get("type_overrides") or {}
    reverse = {pub: col for col, pub in renames.items() if pub and pub != col}
    props = {}
    for n, prop in schema["properties"].items():
        c = reverse.get(n, n)
        new = renames.get(n) or renames.get(c) or n
        prop = dict(prop)
        t = overrides.get(n) or overrides.get(c)
        if t:
            prop["type"] = t
        props[new] = prop
    out = dict(schema, properties=props)
    if "required" in schema:
        out["required"] = [renames.get(r, r) for r in schema["required"]]
    return out


def apply_field_mapping(doc, mapping, table_of=lambda k: k.split(".", 1)[1] if "." in k else k):
    if not mapping:
        return doc
    paths = copy.deepcopy(doc.get("paths") or {})
    index = {}
    for key, m in mapping.items():
        entry = (table_of(key), m)
        index[to_route_segment(entry[0])] = entry
        if (m.get("endpoint_name") or "").strip():
            index[to_route_segment(m["endpoint_name"].strip())] = entry
    coll = re.compile(r"^/api/([^/]+)/?$")
    item = re.compile(r"^/api/([^/]+)/\{([^}]+)\}/?$")
    collections = [p for p in paths if coll.match(p)]
    out = dict(paths)
    for p in list(paths):
        mc, mi = coll.match(p), item.match(p)
        if not (mc or mi):
            continue
        seg = (mc or mi).group(1)
        entry = index.get(to_route_segment(seg))
        if entry is None and len(mapping) == 1 and len(collections) == 1:
            entry = next(iter(index.values()))
        if entry is None:
            continue
        table, m = entry
        new_seg = to_route_segment((m.get("endpoint_name") or "").strip() or table)
        new_key = f"/api/{new_seg}" + (f"/{{{mi.group(2)}}}" if mi else "")
        item_copy = copy.deepcopy(out.get(p, paths[p]))
        get = item_copy.get("get") if mc else None
        if isinstance(get, dict):
            existing = get.get("parameters") or []
            if m.get("filterable_columns") or m.get("mandatory_filters") or m.get("sortable_columns"):
                get["parameters"] = [x for x in existing if x.get("in") is not None and x.get("in") != "query"] + \
                    _list_parameters(m)
            else:
                names = {x.get("name") for x in existing}
                get["parameters"] = existing + [x for x in _list_parameters({})[:2] if x["name"] not in names]
        if new_key == p:
            out[p] = item_copy
        else:
            out.pop(p, None)
            out[new_key] = {**out.get(new_key, {}), **item_copy}
    schemas = copy.deepcopy((doc.get("components") or {}).get("schemas") or {})
    for m in mapping.values():
        if m.get("column_renames") or m.get("type_overrides"):
            schemas = {k: _rename_schema(v, m) for k, v in schemas.items()}
    return {**doc, "paths": out, "components": {**(doc.get("components") or {}), "schemas": schemas}}
