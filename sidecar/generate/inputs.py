"""The params of gen.generate, read and checked. Nothing here touches a database or a file."""
import re

from sidecar.errors import MethodError

API_TYPES = ("rest", "graphql", "grpc", "soap", "mcp")
ACTIONS = ("search", "read", "insert", "update", "delete")
OPERATORS = ("==", "!=", "in", "not_in")
ORDERS = ("asc", "desc")
TYPE_OVERRIDES = ("string", "integer", "number", "boolean", "object")
_CONTROL = re.compile(r"[\x00-\x1f\x7f]")
_OPERAND = re.compile(r"^(subject\.role|action|subject\.attrs\..+)$")
KEYS = ("api_type", "table_name", "table_names", "bundle_name", "selected_columns", "selected_columns_by_table",
        "custom_query", "endpoint_name", "schema", "schemas", "columns_by_table", "indexes_by_table",
        "field_mapping_by_table", "mutation_policy_by_table", "masked_columns_by_table", "omitted_columns_by_table",
        "tool_role_grants", "enable_audit", "enable_rollback", "db_role", "abac_policy")


def rejected(reason):
    return MethodError("gen.config_rejected", reason)


def _text(v, name, required=False, limit=200):
    if v is None and not required:
        return None
    if not isinstance(v, str) or (required and not v):
        raise rejected(f"{name} must be a non-empty text" if required else f"{name} must be text or null")
    if len(v) > limit or _CONTROL.search(v):
        raise rejected(f"{name} must be at most {limit} characters without control characters")
    return v


def _texts(v, name):
    if v is None:
        return None
    if not isinstance(v, list):
        raise rejected(f"{name} must be a list of texts")
    return [_text(x, f"an item of {name}", required=True) for x in v]


def _map(v, name, item):
    """A JSON object keyed by table name, each value checked by `item(value, where)`."""
    if v is None:
        return {}
    if not isinstance(v, dict):
        raise rejected(f"{name} must be an object keyed by table name")
    return {k: item(x, f"{name}[{k!r}]") for k, x in v.items()}


class TableRef:
    __slots__ = ("schema", "name")

    def __init__(self, schema, name):
        self.schema, self.name = schema, name

    def label(self):
        return f"{self.schema}.{self.name}" if self.schema else self.name


class Inputs:
    """Everything a generation is made from, in checked form, plus the raw params for the record."""

    def __init__(self, raw):
        self.raw = raw
        self.api_type = None
        self.tables = []
        self.bundle_name = None
        self.custom_query = None
        self.endpoint_name = None
        self.selected = {}  # table -> column list (absent: all)
        self.mappings = {}
        self.masks = {}
        self.omitted = {}
        self.access = None  # None: an open API

    @property
    def api_name(self):
        if self.custom_query is not None:
            return self.endpoint_name
        if len(self.tables) > 1 or not self.tables:
            return self.bundle_name or "api"
        return self.tables[0].name


def _mapping(v, where):
    if v is None:
        return {}
    if not isinstance(v, dict):
        raise rejected(f"{where} must be an object")
    out = {}
    if v.get("endpoint_name") is not None:
        out["endpoint_name"] = _text(v["endpoint_name"], f"{where}.endpoint_name").strip()
    for key in ("filterable_columns", "mandatory_filters", "sortable_columns"):
        out[key] = _texts(v.get(key), f"{where}.{key}") or []
    ds = v.get("default_sort")
    if ds is not None:
        if not isinstance(ds, dict) or not isinstance(ds.get("column"), str) or ds.get("order", "asc") not in ORDERS:
            raise rejected(f"{where}.default_sort must be {{column, order asc|desc}}")
        ds = {"column": ds["column"], "order": ds.get("order", "asc")}
    out["default_sort"] = ds
    renames = v.get("column_renames") or {}
    if not isinstance(renames, dict) or not all(isinstance(x, str) and x.strip() for x in renames.values()):
        raise rejected(f"{where}.column_renames must map columns to non-empty texts")
    out["column_renames"] = {k: x.strip() for k, x in renames.items()}
    overrides = v.get("type_overrides") or {}
    if not isinstance(overrides, dict) or not all(x in TYPE_OVERRIDES for x in overrides.values()):
        raise rejected(f"{where}.type_overrides must map columns to one of " + ", ".join(TYPE_OVERRIDES))
    out["type_overrides"] = dict(overrides)
    return out


def _condition(c, where):
    if not isinstance(c, dict):
        raise rejected(f"{where} must be an object")
    attr = c.get("attr")
    if not isinstance(attr, str) or not _OPERAND.match(attr.strip()):
        raise rejected(f"{where}.attr must be subject.role, action or subject.attrs.<name>")
    if c.get("op") not in OPERATORS:
        raise rejected(f"{where}.op must be one of " + ", ".join(OPERATORS))
    value = c.get("value")
    if c["op"] in ("in", "not_in"):
        if isinstance(value, str):
            value = [p.strip() for p in value.split(",") if p.strip()]
        if not isinstance(value, list) or not all(isinstance(x, str) for x in value):
            raise rejected(f"{where}.value must be a list of texts")
    elif not isinstance(value, str):
        raise rejected(f"{where}.value must be text")
    return {"attr": attr.strip(), "op": c["op"], "value": value}


def _rule(r, where):
    if not isinstance(r, dict):
        raise rejected(f"{where} must be an object")
    if r.get("effect", "allow") != "allow":
        raise rejected(f"{where}.effect must be allow")
    actions = r.get("action")
    if not isinstance(actions, list) or not all(a in ACTIONS for a in actions):
        raise rejected(f"{where}.action must be a list of " + ", ".join(ACTIONS))
    resource = r.get("resource") or {}
    tables = resource.get("table") if isinstance(resource, dict) else None
    tables = _texts(tables if tables is not None else [], f"{where}.resource.table")
    conds = r.get("conditions") or []
    if not isinstance(conds, list):
        raise rejected(f"{where}.conditions must be a list")
    conds = [_condition(c, f"{where}.conditions[{i}]") for i, c in enumerate(conds)
             if not (isinstance(c, dict) and isinstance(c.get("attr"), str) and not c["attr"].strip())]
    public = r.get("public") is True
    if not conds and not public:
        raise rejected(f"{where} has no conditions, so it would let every caller in; add a condition or mark it public")
    return {"action": list(dict.fromkeys(actions)), "tables": tables, "conditions": conds, "public": public and not conds}


def _access(v):
    if v is None:
        return None
    if not isinstance(v, dict):
        raise rejected("abac_policy must be an object")
    schema = v.get("attribute_schema") or []
    if not isinstance(schema, list):
        raise rejected("abac_policy.attribute_schema must be a list")
    attrs = {}
    for i, m in enumerate(schema):
        if not isinstance(m, dict) or not isinstance(m.get("name", ""), str) or not isinstance(m.get("claim", ""), str):
            raise rejected(f"abac_policy.attribute_schema[{i}] must be {{name, claim}} texts")
        name, claim = m.get("name", "").strip(), m.get("claim", "").strip()
        if name and claim:  # blank rows carry nothing a rule could use
            attrs[name] = claim
    rules = v.get("rules") or []
    if not isinstance(rules, list):
        raise rejected("abac_policy.rules must be a list")
    return {"attributes": attrs, "rules": [_rule(r, f"abac_policy.rules[{i}]") for i, r in enumerate(rules)],
            "masks": _map(v.get("masks_by_table"), "abac_policy.masks_by_table", _texts)}


def read(params):
    """Inputs from the params of gen.generate, or a coded error naming the offending input."""
    if not isinstance(params, dict):
        raise MethodError("sidecar.invalid_params", "params must be an object")
    inp = Inputs({k: params.get(k) for k in KEYS})
    api_type = params.get("api_type")
    if api_type not in API_TYPES:
        raise rejected("api_type must be one of " + ", ".join(API_TYPES))
    inp.api_type = api_type
    inp.bundle_name = _text(params.get("bundle_name"), "bundle_name")
    query = params.get("custom_query")
    if query is not None:
        if not isinstance(query, str) or not query.strip():
            raise rejected("custom_query must be a non-empty text")
        if len(query) > 100_000:
            raise rejected("custom_query is longer than 100,000 characters")
        inp.custom_query = query
        inp.endpoint_name = (_text(params.get("endpoint_name"), "endpoint_name") or "custom_query").strip()
        inp.selected[None] = _texts(params.get("selected_columns"), "selected_columns") or []
        return inp
    names = _texts(params.get("table_names"), "table_names")
    if names:
        schemas = params.get("schemas")
        if schemas is not None and (not isinstance(schemas, list) or len(schemas) != len(names)):
            raise rejected("schemas must hold one entry per item of table_names")
        schemas = schemas or [None] * len(names)
        for i, (name, schema) in enumerate(zip(names, schemas)):
            inp.tables.append(TableRef(_text(schema, f"schemas[{i}]") or None, name))
    elif params.get("table_name") is not None:
        name = _text(params.get("table_name"), "table_name", required=True)
        schema = _text(params.get("schema"), "schema") or None
        if schema is None and "." in name:
            schema, name = name.split(".", 1)
        inp.tables.append(TableRef(schema, name))
    if not inp.tables:
        raise MethodError("gen.no_tables_selected", "choose at least one table or write a custom query")
    seen = set()
    for t in inp.tables:
        if (t.schema, t.name) in seen:
            raise rejected(f"table {t.label()!r} is selected twice")
        seen.add((t.schema, t.name))
    by_table = _map(params.get("selected_columns_by_table"), "selected_columns_by_table", _texts)
    single = _texts(params.get("selected_columns"), "selected_columns")
    if single and len(inp.tables) == 1:
        by_table.setdefault(inp.tables[0].name, single)
    inp.selected = {k: v for k, v in by_table.items() if v}
    if api_type == "rest":
        inp.mappings = _map(params.get("field_mapping_by_table"), "field_mapping_by_table", _mapping)
    inp.access = _access(params.get("abac_policy"))
    inp.masks = _map(params.get("masked_columns_by_table"), "masked_columns_by_table", _texts)
    if inp.access:
        for table, cols in inp.access["masks"].items():
            inp.masks[table] = list(dict.fromkeys((inp.masks.get(table) or []) + (cols or [])))
    inp.omitted = _map(params.get("omitted_columns_by_table"), "omitted_columns_by_table", _texts)
    return inp
