"""The sidecar's side of the read-only statement check: the bundles' own check, answered as
method errors."""
from sidecar.errors import MethodError
from sidecar.runtime.sqlguard import Refused, read_only_statement


def check_read_only(query, dialect):
    """The single statement of `query` without trailing semicolons; refuses anything else."""
    if not isinstance(query, str):
        raise MethodError("sidecar.invalid_params", "query must be text")
    try:
        return read_only_statement(query, dialect)
    except Refused as exc:
        raise MethodError("db.query_failed", str(exc)) from None
