"""Generated servers over one PostgreSQL table of 100,000 rows on loopback, one server process
each, measured in the same run:

- gRPC GetById with several client processes (target >= 2,000 calls/s), next to the REST
  server's GET by id (wrk, 64 connections) on the same table;
- SOAP GetById (wrk posting envelopes, 16 connections; target >= 300 req/s);
- MCP tools/call of a read tool over stdio through the SDK client (target p50 <= 5 ms).

Run: /usr/bin/python3 bench/bundle_servers.py   (as root, like the tests; needs wrk, protoc, node)"""
import contextlib
import json
import multiprocessing
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, ROOT)

from sidecar.tests.live_bundle import PYTHON, Running, db_env  # noqa: E402
from sidecar.tests.servers import Servers  # noqa: E402
from sidecar.tests.sidecar_proc import SidecarProc  # noqa: E402

ROWS = 100_000
SECONDS = 8
CLIENT_PROCS, CLIENT_THREADS = 6, 8
MCP_CALLS = 1000
MCP_CLIENT = os.path.join(ROOT, "sidecar", "tests", "node", "mcp_client.cjs")


def _grpc_worker(port, descriptor_path, seconds, threads, out):
    import threading

    import grpc
    from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

    fds = descriptor_pb2.FileDescriptorSet.FromString(open(descriptor_path, "rb").read())
    pool = descriptor_pool.DescriptorPool()
    pool.Add(fds.file[0])
    factory = message_factory.MessageFactory(pool)
    req_cls = factory.GetPrototype(pool.FindMessageTypeByName("items.GetItemsByIdRequest"))
    resp_cls = factory.GetPrototype(pool.FindMessageTypeByName("items.ItemsResponse"))
    channel = grpc.insecure_channel(f"127.0.0.1:{port}")
    call = channel.unary_unary("/items.ItemsService/GetById", request_serializer=req_cls.SerializeToString,
                               response_deserializer=resp_cls.FromString)
    call(req_cls(id=1))
    counts = [0] * threads
    end = time.monotonic() + seconds

    def run(i):
        rnd = random.Random(i)
        while time.monotonic() < end:
            call(req_cls(id=rnd.randint(1, ROWS)))
            counts[i] += 1

    ts = [threading.Thread(target=run, args=(i,)) for i in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    out.put(sum(counts))


def grpc_rate(port, descriptor_path):
    q = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=_grpc_worker, args=(port, descriptor_path, SECONDS, CLIENT_THREADS, q))
             for _ in range(CLIENT_PROCS)]
    for p in procs:
        p.start()
    total = sum(q.get() for _ in procs)
    for p in procs:
        p.join()
    return total / SECONDS


def wrk(url, connections, script):
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(script)
    out = subprocess.run(["wrk", "-t4", f"-c{connections}", f"-d{SECONDS}s", "-s", f.name, url],
                         capture_output=True, text=True, check=True).stdout
    os.unlink(f.name)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    assert errors is None, out
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


REST_LUA = f"""
request = function()
  return wrk.format("GET", "/api/items/" .. math.random(1, {ROWS}))
end
"""
SOAP_LUA = f"""
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
request = function()
  local body = '<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>' ..
    '<GetitemsById xmlns="urn:velquor-apidravin:soap:items"><id>' .. math.random(1, {ROWS}) ..
    '</id></GetitemsById></soap:Body></soap:Envelope>'
  return wrk.format(nil, "/soap", nil, body)
end
"""


def mcp_latency(result, pg):
    bundle = json.load(open(os.path.join(result["source_path"], "generated", "config.json")))["mcp"]["bundle"]
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DB_", "MCP_", "VELQUOR_"))}
    env.update(db_env(pg))
    job = {"command": PYTHON, "args": ["-m", f"{bundle}.{bundle}_stdio"], "cwd": result["source_path"], "env": env,
           "calls": [], "repeat": {"times": MCP_CALLS, "call": {"name": "get_items", "arguments": {"id": 4242}}}}
    out = json.loads(subprocess.run(["node", MCP_CLIENT], input=json.dumps(job), capture_output=True, text=True,
                                    check=True).stdout)
    times = sorted(out["timings"][50:])  # past the warm-up
    return statistics.median(times), times[int(len(times) * 0.95)]


@contextlib.contextmanager
def serving(source_path, env):
    running = Running(source_path, env)
    try:
        yield running
    finally:
        running.stop()


def main():
    servers = Servers()
    sc = None
    try:
        pg = servers.get("postgres", False)
        admin = pg.admin(db="shop")
        admin.autocommit = True
        cur = admin.cursor()
        cur.execute("SET ROLE velquor; CREATE TABLE items (id bigint PRIMARY KEY, name text NOT NULL,"
                    " price numeric(10,2), created timestamptz, flag boolean)")
        cur.execute(f"INSERT INTO items SELECT g, 'item ' || g, g / 100.0, now(), g % 2 = 0"
                    f" FROM generate_series(1, {ROWS}) g; ANALYZE items")
        admin.close()
        sc = SidecarProc(env={"XDG_DATA_HOME": tempfile.mkdtemp(prefix="velquor-bench-")})
        sc.call("db.connect", {"database_type": "postgres", "connection_params": pg.params()})
        made = {kind: sc.call("gen.generate", {"api_type": kind, "table_name": "items", "schema": "public"})
                for kind in ("grpc", "rest", "soap", "mcp")}
        env = db_env(pg)

        desc = os.path.join(tempfile.mkdtemp(), "items.pb")
        subprocess.run(["protoc", f"-I{made['grpc']['source_path']}", f"--descriptor_set_out={desc}", "items.proto"],
                       check=True)
        with serving(made["grpc"]["source_path"], env) as g:
            rate = grpc_rate(g.port, desc)
        with serving(made["rest"]["source_path"], env) as r:
            rest = wrk(f"http://127.0.0.1:{r.port}", 64, REST_LUA)
        print(f"gRPC GetById, 1 server process, {CLIENT_PROCS}x{CLIENT_THREADS} client threads: {rate:,.0f} calls/s"
              f" (target >= 2,000); REST GET by id on the same table, wrk 64 connections: {rest:,.0f} req/s")
        with serving(made["soap"]["source_path"], env) as s:
            soap = wrk(f"http://127.0.0.1:{s.port}", 16, SOAP_LUA)
        print(f"SOAP GetById, 1 server process, wrk 16 connections: {soap:,.0f} req/s (target >= 300)")
        p50, p95 = mcp_latency(made["mcp"], pg)
        print(f"MCP tools/call get_items over stdio, SDK client, {MCP_CALLS} calls: p50 {p50:.2f} ms,"
              f" p95 {p95:.2f} ms (target p50 <= 5 ms)")
    finally:
        if sc is not None:
            sc.kill()
        servers.stop()


if __name__ == "__main__":
    main()
