"""A protobuf message descriptor as a JSON Schema (draft-07) of its JSON mapping.

Messages go through `definitions` and `$ref`, so recursive messages stay finite; both a field's
JSON name and its proto name are accepted, as protobuf's JSON parser accepts both."""
from google.protobuf.descriptor import FieldDescriptor as FD

DRAFT_07 = "http://json-schema.org/draft-07/schema#"

_INT64 = {"anyOf": [{"type": "integer"}, {"type": "string", "pattern": "^-?[0-9]+$"}]}
_UINT64 = {"anyOf": [{"type": "integer", "minimum": 0}, {"type": "string", "pattern": "^[0-9]+$"}]}
_FLOAT = {"anyOf": [{"type": "number"}, {"type": "string", "enum": ["NaN", "Infinity", "-Infinity"]}]}
_SCALARS = {
    FD.TYPE_DOUBLE: _FLOAT,
    FD.TYPE_FLOAT: _FLOAT,
    FD.TYPE_INT64: _INT64,
    FD.TYPE_SINT64: _INT64,
    FD.TYPE_SFIXED64: _INT64,
    FD.TYPE_UINT64: _UINT64,
    FD.TYPE_FIXED64: _UINT64,
    FD.TYPE_INT32: {"type": "integer", "minimum": -(2**31), "maximum": 2**31 - 1},
    FD.TYPE_SINT32: {"type": "integer", "minimum": -(2**31), "maximum": 2**31 - 1},
    FD.TYPE_SFIXED32: {"type": "integer", "minimum": -(2**31), "maximum": 2**31 - 1},
    FD.TYPE_UINT32: {"type": "integer", "minimum": 0, "maximum": 2**32 - 1},
    FD.TYPE_FIXED32: {"type": "integer", "minimum": 0, "maximum": 2**32 - 1},
    FD.TYPE_BOOL: {"type": "boolean"},
    FD.TYPE_STRING: {"type": "string"},
    FD.TYPE_BYTES: {"type": "string", "contentEncoding": "base64", "pattern": "^[A-Za-z0-9+/_-]*={0,2}$"},
}

_WRAPPERS = {
    "google.protobuf.DoubleValue": FD.TYPE_DOUBLE,
    "google.protobuf.FloatValue": FD.TYPE_FLOAT,
    "google.protobuf.Int64Value": FD.TYPE_INT64,
    "google.protobuf.UInt64Value": FD.TYPE_UINT64,
    "google.protobuf.Int32Value": FD.TYPE_INT32,
    "google.protobuf.UInt32Value": FD.TYPE_UINT32,
    "google.protobuf.BoolValue": FD.TYPE_BOOL,
    "google.protobuf.StringValue": FD.TYPE_STRING,
    "google.protobuf.BytesValue": FD.TYPE_BYTES,
}
_WELL_KNOWN = {
    "google.protobuf.Timestamp": {"type": "string", "format": "date-time"},
    "google.protobuf.Duration": {"type": "string", "pattern": "^-?[0-9]+(\\.[0-9]{1,9})?s$"},
    "google.protobuf.FieldMask": {"type": "string"},
    "google.protobuf.Struct": {"type": "object"},
    "google.protobuf.ListValue": {"type": "array"},
    "google.protobuf.Value": {},
    "google.protobuf.Empty": {"type": "object", "additionalProperties": False},
    "google.protobuf.Any": {"type": "object", "properties": {"@type": {"type": "string"}}, "required": ["@type"]},
}


def _message_type(desc, definitions):
    name = desc.full_name
    if name in _WELL_KNOWN:
        return dict(_WELL_KNOWN[name])
    if name in _WRAPPERS:
        return {"anyOf": [_SCALARS[_WRAPPERS[name]], {"type": "null"}]}
    if name not in definitions:
        definitions[name] = None  # reserved first: a recursive reference finds it
        definitions[name] = _object(desc, definitions)
    return {"$ref": "#/definitions/" + name}


def _value(field, definitions):
    if field.type == FD.TYPE_MESSAGE:
        return _message_type(field.message_type, definitions)
    if field.type == FD.TYPE_ENUM:
        return {"type": "string", "enum": [v.name for v in field.enum_type.values]}
    return dict(_SCALARS[field.type])


def _is_map(field):
    return (
        field.type == FD.TYPE_MESSAGE
        and field.message_type.GetOptions().map_entry
        and field.label == FD.LABEL_REPEATED
    )


def _field(field, definitions):
    if _is_map(field):
        key, value = field.message_type.fields_by_name["key"], field.message_type.fields_by_name["value"]
        schema = {"type": "object", "additionalProperties": _value(value, definitions)}
        if key.type not in (FD.TYPE_STRING, FD.TYPE_BOOL):
            schema["propertyNames"] = {"pattern": "^-?[0-9]+$"}
        elif key.type == FD.TYPE_BOOL:
            schema["propertyNames"] = {"enum": ["true", "false"]}
        return schema
    if field.label == FD.LABEL_REPEATED:
        return {"type": "array", "items": _value(field, definitions)}
    return _value(field, definitions)


def _object(desc, definitions):
    properties = {}
    for field in desc.fields:
        schema = _field(field, definitions)
        properties[field.json_name] = schema
        if field.name != field.json_name:
            properties[field.name] = schema
    return {"type": "object", "properties": properties, "additionalProperties": False}


def message_schema(desc):
    """The schema of a request message: its own object schema at the root, every message it
    reaches (itself included, for recursion) under `definitions`."""
    definitions = {}
    root = _message_type(desc, definitions)
    if "$ref" in root:
        root = dict(definitions[desc.full_name])
    root["$schema"] = DRAFT_07
    root["title"] = desc.full_name
    if definitions:
        root["definitions"] = definitions
    return root
