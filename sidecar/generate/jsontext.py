"""Indented JSON text, byte for byte what `json.dumps(value, indent=2, ensure_ascii=False)` writes.

The standard library encodes indented output in pure Python, a generator per container; this
writes the same text into one list with the C string encoder, several times faster on the
multi-megabyte documents of large bundles."""
from json.encoder import encode_basestring
from math import isfinite

_float = float.__repr__
_int = int.__repr__


def _scalar(o):
    """JSON text of a non-container value, None when it has none."""
    if o is None:
        return "null"
    if o is True:
        return "true"
    if o is False:
        return "false"
    if isinstance(o, float):
        if isfinite(o):
            return _float(o)
        return "NaN" if o != o else ("Infinity" if o > 0 else "-Infinity")
    if isinstance(o, int):
        return _int(o)
    if isinstance(o, str):
        return encode_basestring(o)
    return None


def dumps(value, sort_keys=False):
    out = []
    put = out.append
    keys = {}  # encoded "key": of each text key seen

    def key(k):
        if isinstance(k, str):
            s = encode_basestring(k) + ": "
            if type(k) is str:
                keys[k] = s
            return s
        s = _scalar(k)
        if s is None:
            raise TypeError(f"keys must be str, int, float, bool or None, not {type(k).__name__}")
        return '"' + s + '": '

    def enc(o, nl):
        t = type(o)
        if t is not dict and t is not list:
            if isinstance(o, dict):
                o, t = dict(o), dict
            elif isinstance(o, (list, tuple)):
                o, t = list(o), list
            else:
                s = _scalar(o)
                if s is None:
                    raise TypeError(f"Object of type {type(o).__name__} is not JSON serializable")
                put(s)
                return
        if not o:
            put("{}" if t is dict else "[]")
            return
        inner = nl + "  "
        sep = "," + inner
        first = True
        if t is dict:
            put("{" + inner)
            for k, v in sorted(o.items()) if sort_keys else o.items():
                if first:
                    first = False
                else:
                    put(sep)
                put((keys.get(k) if type(k) is str else None) or key(k))
                tv = type(v)
                if tv is str:
                    put(encode_basestring(v))
                elif tv is int:
                    put(_int(v))
                else:
                    enc(v, inner)
            put(nl + "}")
        else:
            put("[" + inner)
            for v in o:
                if first:
                    first = False
                else:
                    put(sep)
                if type(v) is str:
                    put(encode_basestring(v))
                else:
                    enc(v, inner)
            put(nl + "]")

    enc(value, "\n")
    return "".join(out)


def document(value, sort_keys=False):
    """UTF-8 bytes of `value` as an indented JSON file, with its final newline."""
    return (dumps(value, sort_keys) + "\n").encode()
