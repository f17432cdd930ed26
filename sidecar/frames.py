"""Frame encoding and decoding. One compact JSON object per line."""
import json
import sys

# The shell refuses longer lines (the line feed not counted).
MAX_LINE = 8 * 1024 * 1024


class FrameError(ValueError):
    pass


def _to_json(value):
    # Looked up lazily: a value of these types exists only once its module is loaded.
    decimal, datetime, uuid = (sys.modules.get(m) for m in ("decimal", "datetime", "uuid"))
    if decimal and isinstance(value, decimal.Decimal):
        return str(value)
    if datetime and isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    if uuid and isinstance(value, uuid.UUID):
        return str(value)
    if isinstance(value, (bytes, bytearray, memoryview)):
        import base64

        return base64.b64encode(bytes(value)).decode("ascii")
    if isinstance(value, (set, frozenset)):
        return list(value)
    raise TypeError(f"value of type {type(value).__name__} is not JSON")


_encoder = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"), allow_nan=False, default=_to_json)


def _dump(obj):
    text = _encoder.encode(obj)
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        # Lone surrogates would make the line invalid UTF-8, which the shell's reader refuses.
        return text.encode("utf-8", "replace")


def make_frame(id_, kind, payload=None, error=None, end=False, has_payload=True):
    frame = {"id": id_, "kind": kind}
    if error is not None:
        frame["error"] = error
    elif has_payload:
        frame["payload"] = payload
    if end:
        frame["end"] = True
    return frame


def encode(frame):
    """The frame's line with its line feed. A frame that cannot be a line becomes an error frame on the same id."""
    try:
        line = _dump(frame)
    except (TypeError, ValueError, RecursionError) as exc:
        err = {"code": "sidecar.unserializable_result", "reason": _short(exc)}
        return _dump(_replace_with_error(frame, err)) + b"\n"
    if len(line) > MAX_LINE:
        err = {
            "code": "ipc.frame_too_large",
            "reason": f"frame of {len(line)} bytes exceeds the limit of {MAX_LINE} bytes",
            "details": {"size": len(line), "limit": MAX_LINE},
        }
        return _dump(_replace_with_error(frame, err)) + b"\n"
    return line + b"\n"


def _replace_with_error(frame, err):
    return make_frame(frame["id"], frame["kind"], error=err, end=frame.get("end", False))


def _short(exc):
    text = str(exc)
    return text if len(text) <= 200 else text[:200] + "…"


def decode(line):
    """A frame dict from one line (bytes, line ending removed)."""
    try:
        text = line.decode("utf-8")
    except UnicodeDecodeError as exc:
        raise FrameError(f"line is not UTF-8 at byte {exc.start}") from None
    if not text.strip():
        raise FrameError("empty line")
    try:
        frame = json.loads(text)
    except json.JSONDecodeError as exc:
        raise FrameError(f"invalid JSON at line {exc.lineno} column {exc.colno}: {exc.msg}") from None
    except RecursionError:
        raise FrameError("JSON nested too deeply") from None
    if not isinstance(frame, dict):
        raise FrameError("expected a JSON object")
    if not isinstance(frame.get("id"), str):
        raise FrameError("missing or non-text id")
    if not isinstance(frame.get("kind"), str):
        raise FrameError("missing or non-text kind")
    return frame
