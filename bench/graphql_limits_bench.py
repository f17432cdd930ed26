"""How a GraphQL bundle holds against requests made to stall it, against a real PostgreSQL on
loopback: for each attack, the time until it is refused (target <= 50 ms), and the time a 1-row
query sent while the attack is in flight waits for its answer (target <= 20 ms); beside them the
largest request the limits let through, answered. Medians of
several rounds, each attack with a fresh text so that no cache answers it.

Run: /usr/bin/python3 bench/graphql_limits_bench.py   (as root, like the tests)"""
import http.client
import json
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from sidecar.tests.live_bundle import Running, db_env  # noqa: E402
from sidecar.tests.servers import Servers  # noqa: E402
from sidecar.tests.sidecar_proc import SidecarProc  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "5"))
ROWS = 1000


def attacks(lst, salt):
    chain = "".join(f"fragment F{i} on __Type {{ fields {{ type {{ ...F{i + 1} }} }} interfaces {{ ...F{i + 1} }}"
                    f" possibleTypes {{ ...F{i + 1} }} ofType {{ ...F{i + 1} }} }} " for i in range(9))
    return {
        "1,500 same-name fields, different arguments":
            "{" + " ".join(f"{lst}(limit: {i + salt}) {{ id }}" for i in range(1500)) + "}",
        "8,000 copies of one field": "{" + f" {lst} {{ id }}" * 8000 + f" s{salt}: __typename }}",
        "9-deep fragment chain on __Type": f"{{ s{salt}: __typename __schema {{ types {{ ...F0 }} }} }} " + chain +
                                           "fragment F9 on __Type { name }",
        "1,000 aliases x limit 1000": "{" + " ".join(f"a{i}_{salt}: {lst}(limit: 1000) {{ id }}"
                                                    for i in range(1000)) + "}",
        "selections 5,000 deep": "{" + f" {lst} {{" * 5000 + f" id{salt}" + " }" * 5000 + " }",
        "2,700 fields, just inside the text limits": "{" + " __typename" * 2700 + f" s{salt} }}",
        "the largest answer allowed: 100 aliases x 1000 rows x 2": "{" + " ".join(
            f"a{i}_{salt}: {lst}(limit: 1000) {{ id name }}" for i in range(100)) + "}",
        "250 aliases x limit 1000, inside the text limits": "{" + " ".join(f"a{i}_{salt}: {lst}(limit: 1000) {{ id }}"
                                                                          for i in range(250)) + "}",
    }


def post(port, query):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    t0 = time.perf_counter()
    conn.request("POST", "/graphql", body=json.dumps({"query": query}), headers={"Content-Type": "application/json"})
    resp = conn.getresponse()
    body = resp.read()
    took = (time.perf_counter() - t0) * 1000
    conn.close()
    return resp.status, body, took


def main():
    servers = Servers()
    try:
        pg = servers.get("postgres", False)
        admin = pg.admin(db="shop")
        admin.autocommit = True
        admin.cursor().execute(f"SET ROLE velquor; CREATE TABLE stall (id int PRIMARY KEY, name text, qty int);"
                               f" INSERT INTO stall SELECT g, 'row ' || g, g % 7 FROM generate_series(1, {ROWS}) g")
        admin.close()
        sc = SidecarProc(env={"XDG_DATA_HOME": tempfile.mkdtemp(prefix="velquor-gqlbench-")})
        sc.call("db.connect", {"database_type": "postgres", "connection_params": pg.params()})
        result = sc.call("gen.generate", {"api_type": "graphql", "table_name": "stall", "schema": "public"})
        sc.kill()
        plan = json.load(open(os.path.join(result["source_path"], "generated", "config.json")))
        lst = plan["resources"][0]["graphql"]["list"]
        one = f"{{ {lst}(limit: 1) {{ id name }} }}"
        with Running(result["source_path"], db_env(pg)) as api:
            for _ in range(20):
                post(api.port, one)  # warm
            print(f"load average {os.getloadavg()[0]:.1f}, {os.cpu_count()} cores")
            print(f"{'attack':58} {'status':>6} {'refused ms':>11} {'1-row ms':>9}")
            for i, name in enumerate(attacks(lst, 0)):
                refused, meanwhile, statuses = [], [], set()
                for r in range(ROUNDS):
                    text = attacks(lst, 1000 * (r + 1) + i)[name]
                    out = {}
                    t = threading.Thread(target=lambda: out.update(a=post(api.port, text)))
                    t.start()
                    time.sleep(0.002)  # the attack is on the wire first
                    meanwhile.append(post(api.port, one)[2])
                    t.join()
                    status, _, took = out["a"]
                    statuses.add(status)
                    refused.append(took)
                print(f"{name:58} {','.join(map(str, sorted(statuses))):>6} {statistics.median(refused):11.1f}"
                      f" {statistics.median(meanwhile):9.1f}")
    finally:
        servers.stop()


if __name__ == "__main__":
    main()
