"""The plan: a model of what a bundle serves, made from the checked inputs and the
introspected tables. It is written as the bundle's generated/config.json and read by the
runtime library; it holds names as data and no secret."""
from sidecar.errors import MethodError
from sidecar.generate import names
from sidecar.generate.inputs import rejected
from sidecar.runtime import VERSION, resources

MASK = "***"
LIMITS = {"per_page_default": 20, "per_page_max": 1000, "graphql_max_depth": 8, "graphql_max_limit": 1000}
# The names made from a resource's type name (GraphQL input types, REST components), which no
# other resource's type name may take: film's list answer is FilmList, the view film_list's type too.
DERIVED = ("", "List", "Input", "Patch", "Create", "Replace")
GRAPHQL_RESERVED = {"Query", "Mutation", "Subscription", "String", "Int", "Float", "Boolean", "ID", "BigInt", "JSON",
                    "DeleteResult"}


def _keys(desc):
    """The columns that address one row, in key order: the primary key, else a unique not-null
    column."""
    if desc["primary_key"]:
        return list(desc["primary_key"])
    by_name = {c["name"]: c for c in desc["columns"]}
    for cols in desc["unique"]:
        if len(cols) == 1 and cols[0] in by_name and not by_name[cols[0]]["nullable"]:
            return [cols[0]]
    return []


def _check_names(table, where, wanted, available):
    for c in wanted:
        if c not in available:
            raise rejected(f"{where} of table {table!r} names {c!r}, which is not an exposed column")


def _resource(inp, desc, segments, gql_types, gql_fields):
    table = desc["name"]
    all_cols = [c["name"] for c in desc["columns"]]
    selected = inp.selected.get(table)
    if selected is not None:
        missing = [c for c in selected if c not in all_cols]
        if missing:
            raise MethodError("gen.schema_incompatible", f"table {table!r} has no column {missing[0]!r}")
    omitted = set(inp.omitted.get(table) or [])
    masked = set(inp.masks.get(table) or [])
    exposed = [c for c in all_cols if (selected is None or c in selected) and c not in omitted]
    if not exposed:
        raise MethodError("gen.schema_incompatible", f"table {table!r} has no column left to expose")
    keys = _keys(desc)
    key = keys[0] if len(keys) == 1 else None  # the one-column key the "id" of each kind stands for
    mapping = inp.mappings.get(table) or {}
    renames = mapping.get("column_renames", {})
    overrides = mapping.get("type_overrides", {})
    _check_names(table, "a rename", renames, exposed)
    _check_names(table, "a type override", overrides, exposed)
    filterable = mapping.get("filterable_columns", [])
    sortable = mapping.get("sortable_columns", [])
    default_sort = mapping.get("default_sort")
    _check_names(table, "a filter", filterable, exposed)
    _check_names(table, "a sort column", sortable + ([default_sort["column"]] if default_sort else []), exposed)
    for c in filterable + sortable + ([default_sort["column"]] if default_sort else []) + list(overrides):
        if c in masked:
            raise rejected(f"column {c!r} of table {table!r} is masked, so it cannot be filtered, sorted on or retyped")
    writes = resources.writes(desc)  # engines that do not say: tables all, views none
    publics = names.Unique()
    gql_cols = names.Unique()
    columns = []
    for c in desc["columns"]:
        if c["name"] not in exposed and c["name"] not in keys:
            continue
        public = renames.get(c["name"], c["name"])
        shown = c["name"] in exposed
        col = dict(c)
        col.update(public=public, exposed=shown, masked=shown and c["name"] in masked,
                   override=overrides.get(c["name"]), writable=shown and not c["generated"] and ("insert" in writes or "update" in writes))
        if shown:
            if publics.take(public) != public:
                raise rejected(f"two columns of table {table!r} would both be served as {public!r}")
        if shown or len(keys) > 1:  # a key column of several is an argument even when not served
            col["graphql"] = gql_cols.take(names.identifier(public))
        columns.append(col)
    endpoint = mapping.get("endpoint_name") or ""
    if endpoint:
        segment = names.to_route_segment(endpoint)
        if not names.is_segment(segment):
            raise rejected(f"endpoint name {endpoint!r} gives the route segment {segment!r}; use letters, digits,"
                           " spaces, dots, hyphens and underscores only")
        if segment in segments:
            raise rejected(f"endpoint name {endpoint!r} gives the route segment {segment!r} of another table")
    else:
        base, n, segment = names.safe_segment(table), 1, names.safe_segment(table)
        while segment in segments:
            n += 1
            segment = f"{base}_{n}"
    segments.add(segment)
    pascal = gql_types.take(names.identifier(names.pascal(table), "Resource"), DERIVED)
    field = gql_fields.take(names.identifier(table.lower(), "resource"))
    gql_fields.take(f"all{pascal}s")
    return {
        "table": table, "schema": desc["schema"], "view": desc["view"], "writes": writes, "segment": segment, "key": key, "keys": keys,
        "columns": columns,
        "filters": [{"column": c, "required": c in mapping.get("mandatory_filters", [])} for c in filterable],
        "sortable": sortable, "default_sort": default_sort,
        "graphql": {"type": pascal, "field": field, "list": f"all{pascal}s", "create": f"create{pascal}",
                    "update": f"update{pascal}", "delete": f"delete{pascal}", "input": f"{pascal}Input",
                    "patch": f"{pascal}Patch"},
    }


def build(inp, db_kind, descriptions, query_columns=None):
    """The plan of one generation. `descriptions` come from the engine's `describe`;
    `query_columns` from the preview of a custom query."""
    plan = {"format": 1, "lib_version": VERSION, "api_type": inp.api_type, "api_name": inp.api_name,
            "bundle_name": inp.bundle_name or inp.api_name, "db_kind": db_kind, "tables": [], "resources": [], "query": None,
            "access": None, "mask": MASK, "limits": dict(LIMITS)}
    if inp.custom_query is not None:
        segment = names.to_route_segment(inp.endpoint_name)
        if not names.is_segment(segment):
            raise rejected(f"endpoint name {inp.endpoint_name!r} gives the route segment {segment!r}; use letters,"
                           " digits, spaces, dots, hyphens and underscores only")
        wanted = inp.selected.get(None) or [c["name"] for c in query_columns]
        by_name = {c["name"]: c for c in query_columns}
        gql_cols = names.Unique()
        plan["query"] = {"segment": segment, "sql": inp.custom_query,
                         "graphql": {"field": names.identifier(segment, "custom_query"),
                                     "type": names.identifier(names.pascal(segment), "Row") + "Row"},
                         "columns": [{"name": c, "public": c, "kind": by_name.get(c, {}).get("kind", "string"),
                                      "type": by_name.get(c, {}).get("type"),
                                      "items": by_name.get(c, {}).get("items"), "exposed": True, "masked": False,
                                      "override": None, "graphql": gql_cols.take(names.identifier(c))}
                                     for c in wanted]}
        return plan
    segments, types, fields = set(), names.Unique(GRAPHQL_RESERVED), names.Unique()
    for desc in descriptions:
        plan["resources"].append(_resource(inp, desc, segments, types, fields))
        plan["tables"].append(f"{desc['schema']}.{desc['name']}" if desc["schema"] else desc["name"])
    if inp.access is not None:
        tables = {r["table"] for r in plan["resources"]}
        for i, rule in enumerate(inp.access["rules"]):
            unknown = [t for t in rule["tables"] if t not in tables]
            if unknown:
                raise rejected(f"access rule {i + 1} names table {unknown[0]!r}, which is not selected")
        plan["access"] = {"attributes": inp.access["attributes"], "rules": inp.access["rules"]}
    return plan


def columns_count(plan):
    if plan["query"] is not None:
        return len(plan["query"]["columns"])
    return sum(1 for r in plan["resources"] for c in r["columns"] if c["exposed"])
