"""MCP: a Python package named after the bundle that speaks JSON-RPC over stdio, its tool
manifest at the bundle's root, and the default database role in `safety.py`."""
import json
import keyword
import re

from sidecar.generate import jsontext, names
from sidecar.runtime import served
from sidecar.generate.inputs import rejected
from sidecar.runtime.mcp_tools import manifest

ENGINES = ("postgres", "mysql")
DEBIAN = ()
PIP = ()
TARGETS = ("onprem",)  # a stdio server runs beside its MCP client, not behind a container port
POLICIES = ("read_only", "read_write", "locked")
ROLE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]{0,62}$")
TAKEN = {"generated", "user_code", "velquor_runtime"}
DOCS = """- `mcp_manifest.json`: the tools. The server speaks MCP (JSON-RPC 2.0, one message per line)
  on standard input and output: `python3 -m <bundle>.<bundle>_stdio` from this folder.
  `MCP_DB_USER`/`MCP_DB_PASSWORD` (else `DB_USER`/`DB_PASSWORD`) log in;
  `MCP_SESSION_DB_ROLE` overrides the generated database role of `<bundle>/safety.py`;
  `MCP_SESSION_ROLE` is the caller's role for access rules.
- `custom_sql` runs one read-only statement per call, under the database role and the
  statement timeout; calls of functions that reach files, programs, locks, settings or the
  role are refused. With a login (or role) that is a superuser, holds the server-file or
  program roles (PostgreSQL) or the global FILE or SUPER privilege (MySQL/MariaDB), it is
  turned off, and its description in `tools/list` says why.
"""
STDIO = '''"""Runs this MCP bundle over standard input and output."""
import os
import sys

BUNDLE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(BUNDLE, "generated"))

from velquor_runtime.mcp_server import main  # noqa: E402

from . import safety  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(os.path.join(BUNDLE, "generated"), safety._DEFAULT_DB_ROLE))
'''
SERVE = '''"""Runs this MCP bundle over standard input and output; see ../README.md."""
import os
import runpy
import sys

if os.environ.get("VELQUOR_READY_FD"):
    sys.exit("velquor: an MCP bundle speaks over standard input and output, not on a port: "
             "start it from an MCP client or the MCP inspector")
BUNDLE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, BUNDLE)
runpy.run_module({module}, run_name="__main__", alter_sys=True)
'''
SAFETY = '''"""The database role this bundle switches to (SET ROLE) before each query; blank means the
connection user. MCP_SESSION_DB_ROLE overrides it at run time, checked against ROLE_PATTERN."""
ROLE_PATTERN = {pattern}
_DEFAULT_DB_ROLE = {role}
'''


def _bool(v, name):
    if v is None:
        return True  # the wizard's default
    if not isinstance(v, bool):
        raise rejected(f"{name} must be true, false or null")
    return v


def _connection(cfg):
    """The connection's settings without credentials: an MCP client starts the bundle with the
    password alone in its environment (MCP_DB_PASSWORD), so the rest travels with the bundle."""
    keys = {"DB_HOST": "host", "DB_PORT": "port", "DB_NAME": "database", "DB_USER": "username",
            "DB_SSLMODE": "sslmode"}
    return {env: str(cfg[k]) for env, k in keys.items() if cfg.get(k) not in (None, "")}


def section(plan, inp, source):
    raw = inp.raw
    tables = {r["table"] for r in served.resources(plan)}
    given = raw.get("mutation_policy_by_table") or {}
    if not isinstance(given, dict):
        raise rejected("mutation_policy_by_table must be an object keyed by table name")
    for table, policy in given.items():
        if policy not in POLICIES:
            raise rejected(f"mutation policy of {table!r} must be one of " + ", ".join(POLICIES))
    role = raw.get("db_role")
    role = role.strip() if isinstance(role, str) else role
    if role is not None and (not isinstance(role, str) or (role and not ROLE.match(role))):
        raise rejected("db_role must be a letter or underscore followed by up to 62 letters, digits or underscores")
    bundle = names.identifier(plan["bundle_name"], "my_mcp_bundle")
    if keyword.iskeyword(bundle) or bundle in TAKEN:
        bundle += "_mcp"
    hidden = any(c["masked"] or not c["exposed"] for r in served.resources(plan) for c in r["columns"]) or \
        any(inp.omitted.get(t) for t in tables)
    policies = {t: given.get(t, "read_only") for t in sorted(tables)}
    return {"bundle": bundle, "policies": policies, "connection": _connection(source.db_config or {}),
            "audit": _bool(raw.get("enable_audit"), "enable_audit"),
            "rollback": _bool(raw.get("enable_rollback"), "enable_rollback"), "db_role": role or "",
            "custom_sql": not hidden and plan["access"] is None and "locked" not in policies.values()}


def emit(plan):
    m = plan["mcp"]
    b = m["bundle"]
    return {
        "mcp_manifest.json": jsontext.document(manifest(plan)),
        f"{b}/__init__.py": b'"""An MCP server generated by Velquor API Dravin."""\n',
        f"{b}/{b}_stdio.py": STDIO.encode(),
        f"{b}/safety.py": SAFETY.format(pattern=repr(ROLE.pattern), role=json.dumps(m["db_role"])).encode(),
        "generated/serve.py": SERVE.format(module=repr(f"{b}.{b}_stdio")).encode(),
    }
