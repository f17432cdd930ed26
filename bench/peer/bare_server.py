"""The floor of a generated REST server on the same Python stack: raw ASGI on uvicorn (uvloop,
httptools) over an asyncpg pool, GET /api/items/<id> answering the row as JSON, nothing else.
Env: DB_HOST, DB_PORT, DB_NAME, DB_USER, DB_PASSWORD, VELQUOR_PORT, BARE_POOL."""
import json
import os

import asyncpg
import uvicorn

SQL = "SELECT id, name, price, qty, created, flag FROM bench.items WHERE id = $1"
pool = None


async def app(scope, receive, send):
    global pool
    if scope["type"] == "lifespan":
        while True:
            msg = await receive()
            if msg["type"] == "lifespan.startup":
                pool = await asyncpg.create_pool(host=os.environ["DB_HOST"], port=int(os.environ["DB_PORT"]),
                                                 database=os.environ["DB_NAME"], user=os.environ["DB_USER"],
                                                 password=os.environ["DB_PASSWORD"], ssl=False, min_size=1,
                                                 max_size=int(os.environ.get("BARE_POOL", "16")))
                await send({"type": "lifespan.startup.complete"})
            else:
                await pool.close()
                await send({"type": "lifespan.shutdown.complete"})
                return
    async with pool.acquire() as conn:
        row = await conn.fetchrow(SQL, int(scope["path"].rsplit("/", 1)[1]))
    body = json.dumps({"id": row[0], "name": row[1], "price": str(row[2]), "qty": row[3],
                       "created": row[4].isoformat(), "flag": row[5]}, separators=(",", ":")).encode()
    await send({"type": "http.response.start", "status": 200,
                "headers": [(b"content-type", b"application/json"), (b"content-length", str(len(body)).encode())]})
    await send({"type": "http.response.body", "body": body})


if __name__ == "__main__":
    uvicorn.run(app, host="127.0.0.1", port=int(os.environ["VELQUOR_PORT"]), loop="uvloop", http="httptools",
                log_level="warning", access_log=False, server_header=False, date_header=False, lifespan="on")
