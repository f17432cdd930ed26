"""Sidecar database figures against a real PostgreSQL on loopback:
listing 2,000 tables with their columns (target <= 1 s) and a 5-row preview (target <= 50 ms),
both measured end to end through the sidecar's frames.

Run: /usr/bin/python3 bench/sidecar_db.py   (as root, like the tests)"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from sidecar.tests.servers import Servers  # noqa: E402
from sidecar.tests.sidecar_proc import SidecarProc  # noqa: E402

TABLES = 2000


def timed(sc, cmd, params, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        frame = sc.request(cmd, params)
        times.append((time.perf_counter() - t) * 1000)
        assert "error" not in frame, frame["error"]
    return statistics.median(times), max(times), frame["payload"]


def main():
    servers = Servers()
    sc = None
    try:
        pg = servers.get("postgres", False)
        admin = pg.admin(db="shop")
        admin.autocommit = True
        cur = admin.cursor()
        cur.execute("SET ROLE velquor; CREATE SCHEMA bench")
        for start in range(0, TABLES, 100):
            cur.execute("".join(f"CREATE TABLE bench.t{i:04d} (id bigint PRIMARY KEY, name text, price numeric(10,2),"
                                f" created timestamptz, flag boolean);" for i in range(start, start + 100)))
        cur.execute("INSERT INTO bench.t0000 SELECT g, 'n' || g, g, now(), g % 2 = 0 FROM generate_series(1, 1000) g")
        admin.close()
        sc = SidecarProc()
        sc.call("db.connect", {"database_type": "postgres", "connection_params": pg.params()})
        med, worst, result = timed(sc, "db.tables", {"schemas": ["bench"]}, 5)
        assert len(result["tables"]) == TABLES and len(result["tables"][0]["columns"]) == 5
        print(f"db.tables, {TABLES} tables x 5 columns: median {med:.1f} ms, max {worst:.1f} ms (target <= 1000 ms)")
        med, worst, result = timed(sc, "db.preview_query",
                                   {"query": "SELECT * FROM bench.t0000 ORDER BY id", "limit": 5}, 50)
        assert len(result["rows"]) == 5
        print(f"db.preview_query, 5 rows: median {med:.2f} ms, max {worst:.2f} ms (target <= 50 ms)")
    finally:
        if sc is not None:
            sc.kill()
        servers.stop()


if __name__ == "__main__":
    main()
