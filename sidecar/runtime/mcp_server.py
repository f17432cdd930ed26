"""An MCP server over standard input and output: JSON-RPC 2.0, one message per line."""
import asyncio
import json
import os
import sys

from .access import Denied, Policy
from .mcp_db import Database, ToolError, session_role
from .mcp_tools import LIST_DEFAULT, bindings
from .served import resources

PROTOCOL_VERSIONS = ("2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05")
PARSE_ERROR, INVALID_REQUEST, METHOD_NOT_FOUND, INVALID_PARAMS, INTERNAL = -32700, -32600, -32601, -32602, -32603
_TYPES = {"integer": int, "number": (int, float), "boolean": bool, "string": str, "array": list, "object": dict,
          "null": type(None)}


def check(schema, value, where):
    """The first way `value` breaks `schema` (the subset our tools use), or None."""
    types = schema.get("type")
    if types is not None:
        types = types if isinstance(types, list) else [types]
        ok = any(isinstance(value, _TYPES[t]) and not (t in ("integer", "number") and isinstance(value, bool))
                 for t in types)
        if not ok:
            return f"{where} must be {' or '.join(types)}"
    if isinstance(value, dict) and "properties" in schema:
        for name in schema.get("required", ()):
            if name not in value:
                return f"{where}.{name} is required"
        for name, v in value.items():
            sub = schema["properties"].get(name)
            if sub is None:
                if schema.get("additionalProperties") is False:
                    return f"{where} has no property {name!r}"
                continue
            err = check(sub, v, f"{where}.{name}")
            if err:
                return err
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        if "minimum" in schema and value < schema["minimum"]:
            return f"{where} must be at least {schema['minimum']}"
        if "maximum" in schema and value > schema["maximum"]:
            return f"{where} must be at most {schema['maximum']}"
    if isinstance(value, str) and len(value) < schema.get("minLength", 0):
        return f"{where} must not be empty"
    return None


class Server:
    def __init__(self, plan, db, guard):
        self.plan = plan
        self.db = db
        self.guard = guard
        self.tools = bindings(plan)
        self.policies = plan["mcp"]["policies"]

    def _listed(self, tool):
        if tool["name"] == "custom_sql" and self.db.sql_refusal:
            return dict(tool, description=f"Turned off: {self.db.sql_refusal}, so no check of a query can keep it"
                                          " read-only and inside its role. Use the table tools.")
        return tool

    def _writable(self, table):
        return self.policies.get(table) == "read_write"

    async def handle(self, msg):
        """The response to one message, or None for a notification or a response."""
        if not isinstance(msg, dict) or msg.get("jsonrpc") != "2.0":
            mid = msg.get("id") if isinstance(msg, dict) else None
            return error(mid, INVALID_REQUEST, "not a JSON-RPC 2.0 message")
        method, mid = msg.get("method"), msg.get("id")
        if method is None:
            return None  # a client's response: this server sends no requests
        if "id" not in msg:
            return None  # notifications/initialized, notifications/cancelled, …
        params = msg.get("params") or {}
        if not isinstance(method, str) or not isinstance(params, dict):
            return error(mid, INVALID_REQUEST, "method must be text and params an object")
        if method == "initialize":
            asked = params.get("protocolVersion")
            return result(mid, {"protocolVersion": asked if asked in PROTOCOL_VERSIONS else PROTOCOL_VERSIONS[0],
                                "capabilities": {"tools": {"listChanged": False}},
                                "serverInfo": {"name": self.plan["mcp"]["bundle"],
                                               "version": str(self.plan.get("lib_version", "0"))}})
        if method == "ping":
            return result(mid, {})
        if method == "tools/list":
            return result(mid, {"tools": [self._listed(t) for t, _, _ in self.tools.values()]})
        if method == "tools/call":
            return await self.call(mid, params)
        return error(mid, METHOD_NOT_FOUND, f"method {method!r} is not served")

    async def call(self, mid, params):
        name, args = params.get("name"), params.get("arguments") or {}
        bound = self.tools.get(name) if isinstance(name, str) else None
        if bound is None:
            return error(mid, INVALID_PARAMS, f"unknown tool {name!r}")
        tool, op, r = bound
        problem = check(tool["inputSchema"], args, "arguments")
        if problem:
            return result(mid, tool_result(problem, True))
        try:
            if r is not None:
                self.guard(r["table"], {"list": "search", "get": "read", "create": "insert", "update": "update",
                                        "delete": "delete"}[op])
            payload = await self._run(name, op, r, args)
        except ToolError as exc:
            return result(mid, tool_result(str(exc), True))
        return result(mid, tool_result(payload, False))

    async def _run(self, name, op, r, args):
        db = self.db
        if op == "list":
            rows = await db.list(r, args.get("limit", LIST_DEFAULT), args.get("offset", 0))
            return {"rows": rows, "count": len(rows)}
        if op == "get":
            return {"row": await db.get(r, args["id"])}
        if op == "create":
            return await db.create(name, r, args["values"])
        if op == "update":
            return await db.update(name, r, args["id"], args["values"])
        if op == "delete":
            return await db.delete(name, r, args["id"])
        if op == "rollback":
            return await db.undo(name, args["change_id"], self._writable)
        return await db.query(args["sql"])


async def _check_rights(db):
    """Connects at start so that a login too powerful for custom_sql is reported at once; a
    database that is not up yet is tried again by the first call."""
    try:
        await db.open()
    except Exception as exc:
        print(f"velquor: the database is not reachable yet ({type(exc).__name__})", file=sys.stderr, flush=True)
        await db.conn.close()
        return
    if db.sql_refusal:
        print(f"velquor: custom_sql is turned off: {db.sql_refusal}", file=sys.stderr, flush=True)


async def _answer(server, line):
    """The reply to one line; no input ends the server."""
    try:
        msg = json.loads(line)
    except (ValueError, RecursionError):
        return error(None, PARSE_ERROR, "not JSON")
    if isinstance(msg, list):
        return error(None, INVALID_REQUEST, "batches are not supported")
    try:
        return await server.handle(msg)
    except Exception as exc:
        print(f"velquor: {msg.get('method') if isinstance(msg, dict) else 'a message'} failed:"
              f" {type(exc).__name__}", file=sys.stderr, flush=True)
        return error(msg.get("id") if isinstance(msg, dict) else None, INTERNAL, "the request failed")


def result(mid, value):
    return {"jsonrpc": "2.0", "id": mid, "result": value}


def error(mid, code, text):
    return {"jsonrpc": "2.0", "id": mid, "error": {"code": code, "message": text}}


def tool_result(payload, is_error):
    if is_error:
        return {"content": [{"type": "text", "text": payload}], "isError": True}
    return {"content": [{"type": "text", "text": json.dumps(payload, separators=(",", ":"))}],
            "structuredContent": payload, "isError": False}


async def serve(plan, default_role, guard, stdin=None, stdout=None):
    stdin = stdin or sys.stdin.buffer
    stdout = stdout or sys.stdout.buffer
    m = plan["mcp"]
    db = Database(plan["db_kind"], resources(plan), plan["mask"], session_role(default_role), m["audit"],
                  m["rollback"], os.environ.get("MCP_SESSION_ROLE") or None)
    server = Server(plan, db, guard)
    loop = asyncio.get_running_loop()
    if "custom_sql" in server.tools:
        await _check_rights(db)
    try:
        while True:
            line = await loop.run_in_executor(None, stdin.readline)
            if not line:
                break
            if not line.strip():
                continue
            reply = await _answer(server, line)
            if reply is not None:
                stdout.write(json.dumps(reply, separators=(",", ":")).encode() + b"\n")
                stdout.flush()
    finally:
        await db.conn.close()


class _Session:
    """The caller over stdio: no token travels, so the access rules see the session role of
    the environment (MCP_SESSION_ROLE) as the role claim, and no other claim."""

    role_claim = "role"

    def __init__(self, role):
        self._claims = {"role": role}

    def claims(self, token):
        return self._claims


def access_guard(plan):
    if plan["access"] is None:
        return lambda table, action: None
    role = os.environ.get("MCP_SESSION_ROLE") or None
    policy = Policy(plan["access"], _Session(role))

    def guard(table, action):
        try:
            policy.check("Bearer session" if role else None, action, table)
        except Denied as exc:
            raise ToolError(f"denied: {exc.message}") from None

    return guard


def main(generated_dir, default_role):
    with open(os.path.join(generated_dir, "config.json"), encoding="utf-8") as f:
        plan = json.load(f)
    for name, value in plan["mcp"]["connection"].items():  # the environment wins
        os.environ.setdefault(name, value)
    asyncio.run(serve(plan, default_role, access_guard(plan)))
