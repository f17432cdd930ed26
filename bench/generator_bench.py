"""Generator and generated-server figures against a real PostgreSQL on loopback:

- generation of 400 tables x 10 columns through the sidecar's frames, each API kind
  (introspection and zip included; target <= 3 s each);
- a REST bundle over a 100,000-row table: GET by id with wrk at 64 connections on 1 and 8
  processes, next to pgbench doing the same lookups (simple protocol, 64 clients) in the same
  run (targets >= 5 % and >= 15 % of pgbench's tps); the 20-row list endpoint (pages 1 to 10) on 1 process
  (target >= 2,000 req/s); a GraphQL by-id query on 1 process (target >= 1,000 req/s);
- start of a generated server to its first answered request (target <= 700 ms), and of a gRPC one;
- on the same table in the same run, one server process each: gRPC GetById from several client
  processes (target >= 2,000 calls/s) next to REST's GET by id; SOAP GetById posted by wrk
  (target >= 300 req/s); an MCP read tool called over stdio by the SDK client (target p50 <= 5 ms).

Run: /usr/bin/python3 bench/generator_bench.py   (as root, like the tests; SECONDS=10 per load run;
needs wrk, pgbench, protoc and node with e2e/node_modules)"""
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
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from sidecar.tests.live_bundle import PYTHON, Running, db_env  # noqa: E402
from sidecar.tests.servers import APP_PASSWORD, Servers, free_port  # noqa: E402
from sidecar.tests.sidecar_proc import SidecarProc  # noqa: E402

TABLES, COLUMNS, ROWS = 400, 10, 100_000
SECONDS = int(os.environ.get("SECONDS_PER_RUN", "10"))
CONNECTIONS = 64
KINDS = ("rest", "graphql", "grpc", "soap", "mcp")
GRPC_CLIENTS, GRPC_THREADS = 6, 8
MCP_CALLS = 1000
MCP_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sidecar", "tests", "node",
                          "mcp_client.cjs")


def setup(pg):
    admin = pg.admin(db="shop")
    admin.autocommit = True
    cur = admin.cursor()
    cur.execute("SET ROLE velquor; CREATE SCHEMA gen400; CREATE SCHEMA bench")
    cols = ", ".join(f"c{i} {'integer' if i % 3 else 'text'}" for i in range(1, COLUMNS))
    for start in range(0, TABLES, 100):
        cur.execute("".join(f"CREATE TABLE gen400.t{i:03d} (id bigint PRIMARY KEY, {cols});"
                            for i in range(start, start + 100)))
    cur.execute("CREATE TABLE bench.items (id integer PRIMARY KEY, name text NOT NULL, price numeric(10,2),"
                " qty integer, created timestamptz DEFAULT now(), flag boolean)")
    cur.execute(f"INSERT INTO bench.items SELECT g, 'item ' || g, g % 1000 + 0.5, g % 97, now(), g % 2 = 0"
                f" FROM generate_series(1, {ROWS}) g")
    cur.execute("ANALYZE bench.items")
    admin.close()


def timed_generation(sc, api_type, runs=3):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        frame = sc.request("gen.generate", {"api_type": api_type, "table_names": [f"t{i:03d}" for i in range(TABLES)],
                                            "schemas": ["gen400"] * TABLES, "bundle_name": "gen400"})
        times.append(time.perf_counter() - t)
        assert "error" not in frame, frame["error"]
    return statistics.median(times), frame["payload"]


def wrk(url, script, seconds=SECONDS):
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(script)
    out = subprocess.run(["wrk", "-t4", f"-c{CONNECTIONS}", f"-d{seconds}s", "-s", f.name, url],
                         capture_output=True, text=True, check=True).stdout
    os.unlink(f.name)
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    assert bad is None, out
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def pgbench(pg):
    with tempfile.NamedTemporaryFile("w", suffix=".sql", delete=False) as f:
        f.write(f"\\set id random(1, {ROWS})\n"
                "SELECT id, name, price, qty, created, flag FROM bench.items WHERE id = :id;\n")
    out = subprocess.run(["pgbench", "-n", "-M", "simple", f"-c{CONNECTIONS}", "-j8", f"-T{SECONDS}", "-f", f.name,
                          "-h", "127.0.0.1", "-p", str(pg.port), "-U", "velquor", "shop"],
                         capture_output=True, text=True, check=True, env=dict(os.environ, PGPASSWORD=APP_PASSWORD)).stdout
    os.unlink(f.name)
    return float(re.search(r"tps = ([\d.]+)", out).group(1))


BY_ID = f'request = function() return wrk.format("GET", "/api/items/" .. math.random(1, {ROWS})) end\n'
LIST = 'request = function() return wrk.format("GET", "/api/items?per_page=20&page=" .. math.random(1, 10)) end\n'
GRAPHQL = ('wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\n'
           'request = function()\n  local body = \'{"query":"query($id: ID!) { items(id: $id) { id name price qty'
           f' }} }}","variables":{{"id":"\' .. math.random(1, {ROWS}) .. \'"}}}}\'\n'
           '  return wrk.format(nil, "/graphql", nil, body)\nend\n')


SOAP_BY_ID = ('wrk.method = "POST"\nwrk.headers["Content-Type"] = "text/xml; charset=utf-8"\n'
              'request = function()\n  local body = \'<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/'
              'envelope/"><soap:Body><GetitemsById xmlns="urn:velquor-apidravin:soap:items"><id>\' .. '
              f'math.random(1, {ROWS}) .. \'</id></GetitemsById></soap:Body></soap:Envelope>\'\n'
              '  return wrk.format(nil, "/soap", nil, body)\nend\n')


def _grpc_client(port, descriptor_path, out):
    """One client process: GRPC_THREADS threads calling GetById with random ids for SECONDS."""
    import threading

    import grpc
    from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

    pool = descriptor_pool.DescriptorPool()
    pool.Add(descriptor_pb2.FileDescriptorSet.FromString(open(descriptor_path, "rb").read()).file[0])
    factory = message_factory.MessageFactory(pool)
    req = factory.GetPrototype(pool.FindMessageTypeByName("items.GetItemsByIdRequest"))
    resp = factory.GetPrototype(pool.FindMessageTypeByName("items.ItemsResponse"))
    call = grpc.insecure_channel(f"127.0.0.1:{port}").unary_unary(
        "/items.ItemsService/GetById", request_serializer=req.SerializeToString, response_deserializer=resp.FromString)
    call(req(id=1))
    counts = [0] * GRPC_THREADS
    end = time.monotonic() + SECONDS

    def run(i):
        rnd = random.Random(i)
        while time.monotonic() < end:
            call(req(id=rnd.randint(1, ROWS)))
            counts[i] += 1

    threads = [threading.Thread(target=run, args=(i,)) for i in range(GRPC_THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out.put(sum(counts))


def grpc_rate(source_path, port):
    descriptor = os.path.join(tempfile.mkdtemp(), "items.pb")
    subprocess.run(["protoc", f"-I{source_path}", f"--descriptor_set_out={descriptor}", "items.proto"], check=True)
    ctx = multiprocessing.get_context("spawn")  # this process has used gRPC already: no fork
    q = ctx.Queue()
    procs = [ctx.Process(target=_grpc_client, args=(port, descriptor, q)) for _ in range(GRPC_CLIENTS)]
    for p in procs:
        p.start()
    total = sum(q.get() for _ in procs)
    for p in procs:
        p.join()
    return total / SECONDS


def mcp_latency(source_path, pg):
    """p50 and p95 in ms of MCP_CALLS calls of get_items through the SDK client, past a warm-up."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DB_", "MCP_", "VELQUOR_"))}
    job = {"command": PYTHON, "args": ["-m", "items.items_stdio"], "cwd": source_path, "env": dict(env, **db_env(pg)),
           "calls": [], "repeat": {"times": MCP_CALLS, "call": {"name": "get_items", "arguments": {"id": 4242}}}}
    out = json.loads(subprocess.run(["node", MCP_CLIENT], input=json.dumps(job), capture_output=True, text=True,
                                    check=True).stdout)
    times = sorted(out["timings"][50:])
    return statistics.median(times), times[int(len(times) * 0.95)]


def rest_answer(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/items/1", timeout=2) as r:
        assert r.status == 200


def grpc_answer(source_path):
    """A probe calling GetById once the port accepts connections (before that, a channel would
    wait out gRPC's reconnect back-off and measure the client)."""
    import socket

    import grpc
    from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

    descriptor = os.path.join(tempfile.mkdtemp(), "items.pb")
    subprocess.run(["protoc", f"-I{source_path}", f"--descriptor_set_out={descriptor}", "items.proto"], check=True)
    pool = descriptor_pool.DescriptorPool()
    pool.Add(descriptor_pb2.FileDescriptorSet.FromString(open(descriptor, "rb").read()).file[0])
    factory = message_factory.MessageFactory(pool)
    req = factory.GetPrototype(pool.FindMessageTypeByName("items.GetItemsByIdRequest"))
    resp = factory.GetPrototype(pool.FindMessageTypeByName("items.ItemsResponse"))

    def probe(port):
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        with grpc.insecure_channel(f"127.0.0.1:{port}") as ch:
            call = ch.unary_unary("/items.ItemsService/GetById", request_serializer=req.SerializeToString,
                                  response_deserializer=resp.FromString)
            assert call(req(id=1), timeout=5).item.id == 1

    return probe


def start_to_first_answer(source_path, pg, probe, runs=5):
    times = []
    for _ in range(runs):
        port = free_port()
        env = dict(os.environ, **db_env(pg), VELQUOR_PORT=str(port))
        t = time.perf_counter()
        proc = subprocess.Popen([PYTHON, os.path.join(source_path, "generated", "serve.py")], cwd=source_path,
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while True:
            try:
                probe(port)
                break
            except OSError:
                time.sleep(0.005)
        times.append((time.perf_counter() - t) * 1000)
        proc.terminate()
        proc.wait()
    return statistics.median(times)


def main():
    servers = Servers(max_connections=300)
    sc = None
    running = []
    try:
        pg = servers.get("postgres", False)
        setup(pg)
        sc = SidecarProc(env={"XDG_DATA_HOME": tempfile.mkdtemp(prefix="velquor-genbench-")})
        sc.call("db.connect", {"database_type": "postgres", "connection_params": pg.params()})
        for api_type in KINDS:
            med, result = timed_generation(sc, api_type)
            print(f"generation, {TABLES} tables x {COLUMNS} columns, {api_type}: median {med * 1000:.0f} ms"
                  f" ({result['bundle_size']} bytes zipped; target <= 3000 ms)")
        rest = sc.call("gen.generate", {"api_type": "rest", "table_name": "items", "schema": "bench"})
        made = {k: sc.call("gen.generate", {"api_type": k, "table_name": "items", "schema": "bench"})
                for k in KINDS[1:]}
        gql = made["graphql"]
        grpc_path = made["grpc"]["source_path"]
        print(f"gRPC start to first GetById (message types built from descriptors at start): median"
              f" {start_to_first_answer(grpc_path, pg, grpc_answer(grpc_path)):.0f} ms")
        print(f"start to first answer: median {start_to_first_answer(rest['source_path'], pg, rest_answer):.0f} ms"
              " (target <= 700 ms)")
        tps = pgbench(pg)
        print(f"pgbench, same lookup, simple protocol, {CONNECTIONS} clients: {tps:.0f} tps")
        for workers in (1, 8):
            api = Running(rest["source_path"], dict(db_env(pg), VELQUOR_WORKERS=str(workers)))
            running.append(api)
            rps = wrk(f"http://127.0.0.1:{api.port}", BY_ID)
            goal = 5 if workers == 1 else 15
            print(f"REST GET by id, {workers} process(es): {rps:.0f} req/s = {100 * rps / tps:.1f} % of pgbench"
                  f" (target >= {goal} %)")
            if workers == 1:
                print(f"REST list of 20 rows, 1 process: {wrk(f'http://127.0.0.1:{api.port}', LIST):.0f} req/s"
                      " (target >= 2000)")
                rest_rps = rps
            api.stop()
        api = Running(made["grpc"]["source_path"], db_env(pg))
        running.append(api)
        print(f"gRPC GetById, 1 process, {GRPC_CLIENTS} client processes x {GRPC_THREADS} threads:"
              f" {grpc_rate(made['grpc']['source_path'], api.port):.0f} calls/s (target >= 2000);"
              f" REST GET by id on the same table, 1 process: {rest_rps:.0f} req/s")
        api.stop()
        api = Running(made["soap"]["source_path"], db_env(pg))
        running.append(api)
        print(f"SOAP GetById, 1 process: {wrk(f'http://127.0.0.1:{api.port}', SOAP_BY_ID):.0f} req/s"
              " (target >= 300)")
        api.stop()
        p50, p95 = mcp_latency(made["mcp"]["source_path"], pg)
        print(f"MCP tools/call get_items over stdio, {MCP_CALLS} calls: p50 {p50:.2f} ms, p95 {p95:.2f} ms"
              " (target p50 <= 5 ms)")
        api = Running(gql["source_path"], db_env(pg))
        running.append(api)
        print(f"GraphQL by-id query, 1 process: {wrk(f'http://127.0.0.1:{api.port}', GRAPHQL):.0f} req/s"
              " (target >= 1000)")
    finally:
        for api in running:
            api.stop()
        if sc is not None:
            sc.kill()
        servers.stop()


if __name__ == "__main__":
    main()
