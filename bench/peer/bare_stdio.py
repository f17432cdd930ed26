"""The floor of an MCP read over stdio: a bare JSON-RPC loop that answers initialize and
tools/list, and each tools/call with one SELECT by id on one asyncpg connection. Env: DB_*."""
import asyncio
import json
import os
import sys

import asyncpg

SQL = "SELECT id, name, price, qty, created, flag FROM bench.items WHERE id = $1"
TOOL = {"name": "get_items", "description": "one row by id",
        "inputSchema": {"type": "object", "properties": {"id": {"type": "integer"}}, "required": ["id"]}}


async def main():
    conn = await asyncpg.connect(host=os.environ["DB_HOST"], port=int(os.environ["DB_PORT"]),
                                 database=os.environ["DB_NAME"], user=os.environ["DB_USER"],
                                 password=os.environ["DB_PASSWORD"], ssl=False)
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    out = sys.stdout.buffer
    while line := await reader.readline():
        msg = json.loads(line)
        if "id" not in msg:
            continue
        method, result = msg.get("method"), None
        if method == "initialize":
            result = {"protocolVersion": msg["params"]["protocolVersion"], "capabilities": {"tools": {}},
                      "serverInfo": {"name": "bare", "version": "1"}}
        elif method == "tools/list":
            result = {"tools": [TOOL]}
        elif method == "tools/call":
            row = await conn.fetchrow(SQL, int(msg["params"]["arguments"]["id"]))
            text = json.dumps({"id": row[0], "name": row[1], "price": str(row[2]), "qty": row[3],
                               "created": row[4].isoformat(), "flag": row[5]})
            result = {"content": [{"type": "text", "text": text}]}
        reply = {"jsonrpc": "2.0", "id": msg["id"]}
        reply.update({"result": result} if result is not None else
                     {"error": {"code": -32601, "message": "method not found"}})
        out.write(json.dumps(reply).encode() + b"\n")
        out.flush()


asyncio.run(main())
