"""Generator and generated-server figures against a real PostgreSQL on loopback:

- generation of 400 tables x 10 columns through the sidecar's frames, REST and GraphQL
  (introspection and zip included; target <= 3 s each);
- a REST bundle over a 100,000-row table: GET by id with wrk at 64 connections on 1 and 8
  processes, next to pgbench doing the same lookups (simple protocol, 64 clients) in the same
  run (targets >= 5 % and >= 15 % of pgbench's tps); the 20-row list endpoint (pages 1 to 10) on 1 process
  (target >= 2,000 req/s); a GraphQL by-id query on 1 process (target >= 1,000 req/s);
- start of a generated server to its first answered request (target <= 700 ms).

Run: /usr/bin/python3 bench/generator_bench.py   (as root, like the tests; SECONDS=10 per load run)"""
import os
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


def start_to_first_answer(source_path, pg, runs=5):
    times = []
    for _ in range(runs):
        port = free_port()
        env = dict(os.environ, **db_env(pg), VELQUOR_PORT=str(port))
        t = time.perf_counter()
        proc = subprocess.Popen([PYTHON, os.path.join(source_path, "generated", "serve.py")], cwd=source_path,
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while True:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/items/1", timeout=2) as r:
                    assert r.status == 200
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
        for api_type in ("rest", "graphql"):
            med, result = timed_generation(sc, api_type)
            print(f"generation, {TABLES} tables x {COLUMNS} columns, {api_type}: median {med * 1000:.0f} ms"
                  f" ({result['bundle_size']} bytes zipped; target <= 3000 ms)")
        rest = sc.call("gen.generate", {"api_type": "rest", "table_name": "items", "schema": "bench"})
        gql = sc.call("gen.generate", {"api_type": "graphql", "table_name": "items", "schema": "bench"})
        print(f"start to first answer: median {start_to_first_answer(rest['source_path'], pg):.0f} ms"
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
            api.stop()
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
