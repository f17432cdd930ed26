"""Whether a server for the same API already runs, and with which inputs.

The inputs of a start: database kind, host and name, the tables, the API type."""
from sidecar.errors import invalid_params


class Inputs:
    __slots__ = ("db_kind", "db_host", "db_name", "tables", "api_type")

    def __init__(self, db_kind, db_host, db_name, tables, api_type):
        self.db_kind = (db_kind or "").lower()
        self.db_host = (db_host or "").lower()
        self.db_name = db_name or ""
        # Tables compare by their bare table part ("schema.table" splits at the first dot).
        self.tables = frozenset(t.split(".", 1)[-1] for t in tables if t)
        self.api_type = (api_type or "").lower()

    @classmethod
    def parse(cls, raw):
        if not isinstance(raw, dict):
            raise invalid_params("inputs must be an object")
        texts = {}
        for key in ("db_kind", "db_host", "db_name", "api_type"):
            v = raw.get(key)
            if v is not None and not isinstance(v, str):
                raise invalid_params(f"inputs.{key} must be text")
            texts[key] = v
        tables = raw.get("tables") or []
        if not isinstance(tables, list) or not all(isinstance(t, str) for t in tables):
            raise invalid_params("inputs.tables must be a list of texts")
        return cls(tables=tables, **texts)

    def same_database(self, other):
        return (self.db_kind, self.db_host, self.db_name) == (other.db_kind, other.db_host, other.db_name)


def classify(wanted, running, start_hash, current_hash):
    """"silent_attach", "drift", "different_inputs" or "none" for one running server."""
    if wanted.api_type != running.api_type:
        return "none"
    if wanted.tables == running.tables and wanted.same_database(running):
        return "silent_attach" if start_hash == current_hash else "drift"
    if wanted.tables & running.tables:
        return "different_inputs"
    return "none"


_RANK = {"silent_attach": 3, "drift": 2, "different_inputs": 1, "none": 0}


def best(wanted, candidates):
    """(match, entry) of the closest of `candidates` — (inputs, entry) pairs of live servers."""
    found, found_entry = "none", None
    for inputs, entry in candidates:
        m = classify(wanted, inputs, entry["start_hash"], entry["current_hash"])
        if _RANK[m] > _RANK[found]:
            found, found_entry = m, entry
    return found, found_entry
