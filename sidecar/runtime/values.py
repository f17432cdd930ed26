"""Values between JSON and the database drivers, per column kind."""
import base64
import datetime
import decimal
import json
import math
import re
import struct
import uuid


class BadValue(ValueError):
    pass


def _no_constant(name):
    raise ValueError(f"{name} is not JSON")


def strict_json(text):
    """The value of JSON text. NaN and Infinity, which JSON does not have, are refused, and so
    is nesting deeper than the parser can go; raises ValueError."""
    try:
        return json.loads(text, parse_constant=_no_constant)
    except RecursionError:
        raise ValueError("the JSON is nested too deeply") from None


def _int(v):
    if isinstance(v, bool):
        raise BadValue("an integer")
    if isinstance(v, int):
        return v
    if isinstance(v, float) and v.is_integer():
        return int(v)
    if isinstance(v, str):
        try:
            return int(v.strip())
        except ValueError:
            pass
    raise BadValue("an integer")


def _float(v):
    if isinstance(v, bool):
        raise BadValue("a number")
    try:
        return float(v)
    except (TypeError, ValueError):
        raise BadValue("a number") from None


def _decimal(v):
    if isinstance(v, bool) or not isinstance(v, (int, float, str)):
        raise BadValue("a decimal number")
    try:
        d = decimal.Decimal(str(v).strip())
    except decimal.InvalidOperation:
        raise BadValue("a decimal number") from None
    if d.is_snan():  # a signalling NaN is no value any engine keeps
        raise BadValue("a decimal number")
    return d


def _finite_only(fn, what):
    """`fn` for engines without NaN and infinities in their number columns."""
    def check(v):
        out = fn(v)
        if not (out.is_finite() if isinstance(out, decimal.Decimal) else math.isfinite(out)):
            raise BadValue(what)
        return out
    return check


def _bool(v):
    if isinstance(v, bool):
        return v
    if isinstance(v, str) and v.lower() in ("true", "false", "1", "0"):
        return v.lower() in ("true", "1")
    raise BadValue("a boolean")


def _parser(fn, what):
    def parse(v):
        if not isinstance(v, str):
            raise BadValue(what)
        try:
            return fn(v.strip().replace("Z", "+00:00"))
        except ValueError:
            raise BadValue(what) from None
    return parse


def _text(v):
    if isinstance(v, str):
        return v
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return str(v)
    raise BadValue("text")


def _binary(v):
    if not isinstance(v, str):
        raise BadValue("base64 text")
    try:
        return base64.b64decode(v, validate=True)
    except ValueError:
        raise BadValue("base64 text") from None


_DECODERS = {
    "int32": _int, "int64": _int, "float": _float, "decimal": _decimal, "bool": _bool,
    "date": _parser(datetime.date.fromisoformat, "a date (YYYY-MM-DD)"),
    "datetime": _parser(datetime.datetime.fromisoformat, "a date-time (ISO 8601)"),
    "time": _parser(datetime.time.fromisoformat, "a time (HH:MM:SS)"),
    "uuid": _parser(uuid.UUID, "a UUID"), "binary": _binary, "string": _text,
}
_FINITE_DECODERS = dict(_DECODERS, float=_finite_only(_float, "a finite number"),
                        decimal=_finite_only(_decimal, "a finite decimal number"))


def decoder(col, json_as_text=True, typed=True, engine=None):
    """JSON value -> driver parameter for `col`; raises BadValue naming what was expected.
    With `typed` false (drivers that bind text), kinds keep their checked text form. Only
    PostgreSQL keeps NaN and infinities: for any other `engine` they are refused."""
    kind = col["kind"]
    decoders = _DECODERS if engine in (None, "postgres") else _FINITE_DECODERS
    if kind == "json":
        return (lambda v: json.dumps(v)) if json_as_text else (lambda v: v)
    if kind == "array":
        item = decoders.get(col.get("items") or "string", _text)

        def arr(v):
            if not isinstance(v, list):
                raise BadValue("a list")
            return [None if x is None else item(x) for x in v]
        return arr
    fn = decoders.get(kind, _text)
    if typed or kind in ("int32", "int64", "float", "bool", "string", "binary"):
        return fn
    return lambda v: str(fn(v))


def _out_json(v):
    if isinstance(v, (str, bytes, bytearray)):
        try:
            return json.loads(v)
        except ValueError:
            return v if isinstance(v, str) else None
    return plain(v)


def plain(v):
    """Any driver value as JSON."""
    if v is None or isinstance(v, (bool, int, str)):
        return v
    if isinstance(v, float):
        return _finite(v)
    if isinstance(v, decimal.Decimal):
        return str(v)
    if isinstance(v, (bytes, bytearray, memoryview)):
        return base64.b64encode(bytes(v)).decode()
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dict):
        return {str(k): plain(x) for k, x in v.items()}
    if hasattr(v, "isoformat"):
        return v.isoformat()
    return str(v)


NON_FINITE = {math.inf: "Infinity", -math.inf: "-Infinity"}


def _finite(v):
    """JSON has no NaN or infinities: they travel as the texts NaN, Infinity and -Infinity."""
    if v is None or math.isfinite(v):
        return v
    return NON_FINITE.get(v, "NaN")


_SINGLE = re.compile(r"^(real|float4)\b")
_F32 = struct.Struct("f")


def _single(v):
    """A single-precision value by its shortest text that reads back as the same value, as
    the database prints it (0.1, not 0.10000000149011612)."""
    if v is None or not math.isfinite(v):
        return _finite(v)
    for digits in (6, 7, 8):
        t = float(f"{v:.{digits}g}")
        if _F32.unpack(_F32.pack(t))[0] == v:
            return t
    return v


def _override(kind):
    def to_string(v):
        return v if isinstance(v, str) else json.dumps(plain(v)) if isinstance(v, (dict, list)) else str(plain(v))

    def to_object(v):
        return _out_json(v)

    def convert(fn):
        def out(v):
            try:
                return fn(v)
            except (TypeError, ValueError, ArithmeticError):
                return plain(v)
        return out
    return {"string": to_string, "integer": convert(lambda v: int(v)), "number": convert(lambda v: _finite(float(v))),
            "boolean": convert(lambda v: bool(_bool(v) if isinstance(v, str) else v)), "object": to_object}[kind]


def encoder(col, mask):
    """Driver value -> JSON for `col`, or None when the value passes unchanged."""
    if col.get("masked"):
        return lambda v: mask
    if col.get("override"):
        fn = _override(col["override"])
        return lambda v: None if v is None else fn(v)
    kind = col["kind"]
    if col.get("bits"):
        def bits(v):
            n = int.from_bytes(v, "big") if isinstance(v, (bytes, bytearray)) else v
            return n if n is None or kind != "bool" else bool(n)
        return bits
    if kind in ("int32", "int64"):
        return None
    if kind == "string":
        return lambda v: v if v is None or v.__class__ is str else plain(v)
    if kind == "bool":
        return lambda v: None if v is None else bool(v)
    if kind == "float":
        return _single if _SINGLE.match(col.get("type") or "") else _finite
    if kind == "array" and col.get("items") == "float" and _SINGLE.match(col.get("type") or ""):
        return lambda v: None if v is None else [_single(x) for x in v]
    if kind == "json":
        return lambda v: None if v is None else _out_json(v)
    return plain
