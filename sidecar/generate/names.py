"""Names a generated API shows: route segments, GraphQL identifiers, Pascal names.

Every derived identifier is checked against its grammar here; user text never reaches
generated source, so these rules are about valid and unambiguous names, not escaping."""
import re

_ROUTE_RUNS = re.compile(r"[.\s-]+")
_UNDERSCORES = re.compile(r"_+")
_SEGMENT = re.compile(r"^[a-z0-9_]+$")
_IDENT_BAD = re.compile(r"[^A-Za-z0-9_]")
_PASCAL_SPLIT = re.compile(r"[_\s-]+")


def to_route_segment(text):
    """The web UI's rule: runs of dots, white space and hyphens become one "_", runs of "_"
    collapse, the result is lower-cased."""
    return _UNDERSCORES.sub("_", _ROUTE_RUNS.sub("_", text)).lower()


def is_segment(text):
    return bool(_SEGMENT.match(text))


def safe_segment(text):
    """A route segment for a table name that the UI's rule leaves invalid: other characters
    become "_" too."""
    seg = _UNDERSCORES.sub("_", _IDENT_BAD.sub("_", to_route_segment(text))).strip("_")
    return seg or "resource"


def identifier(text, fallback="field"):
    """`[A-Za-z_][A-Za-z0-9_]*`, not starting with the reserved "__"."""
    out = _IDENT_BAD.sub("_", text) or fallback
    if out[0].isdigit():
        out = "_" + out
    if out.startswith("__"):
        out = "f" + out
    return out


def pascal(text, fallback="Resource"):
    """Pascal name of the documentation pages: split at runs of underscores, white space and
    hyphens, each part capitalised, joined (order_items gives OrderItems)."""
    parts = [p for p in _PASCAL_SPLIT.split(text) if p]
    return "".join(p[:1].upper() + p[1:].lower() for p in parts) or fallback


class Unique:
    """Hands out names, suffixing "_2", "_3"… on a collision (case-insensitively when asked)."""

    def __init__(self, taken=(), fold=False):
        self._fold = fold
        self._taken = {self._key(t) for t in taken}

    def _key(self, name):
        return name.lower() if self._fold else name

    def take(self, name, derived=("",)):
        """`name`, or the first suffixed one, such that none of the names made by appending each
        of `derived` to it is taken; all of those are taken then."""
        candidate, n = name, 1
        while any(self._key(candidate + d) in self._taken for d in derived):
            n += 1
            candidate = f"{name}_{n}"
        self._taken.update(self._key(candidate + d) for d in derived)
        return candidate
