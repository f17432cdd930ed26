"""What a plan's resource records say about addressing and writing rows, with the defaults of
plans made before these were recorded. No dependency, so every kind and the generator use it."""
WRITES = ("insert", "update", "delete")


def writes(res):
    """The statements of insert, update and delete a resource serves: all three for tables and
    none for views when the plan does not say."""
    w = res.get("writes")
    return ([] if res.get("view") else list(WRITES)) if w is None else w


def key_columns(res):
    """The names of the columns that address one row, in key order ([] when none does)."""
    keys = res.get("keys")
    if keys is None:
        return [res["key"]] if res.get("key") else []
    return keys


def key_records(res):
    """The column records of the key columns, in key order."""
    by_name = {c["name"]: c for c in res["columns"]}
    return [by_name[k] for k in key_columns(res)]


def repeated(col):
    """Whether a column travels as a repeated value: an array, unless masked (then text)."""
    return col["kind"] == "array" and not col.get("masked")


def element_kind(col):
    """The kind of a column's values: an array's element kind (text when unknown), else its own."""
    return (col.get("items") or "string") if col["kind"] == "array" else col["kind"]
