"""Generation time of 400 tables x 10 columns over a real PostgreSQL on loopback, per API kind,
end to end through the sidecar's frames (introspection, plan, emit, write and zip). Target:
<= 3 s each.

Run: /usr/bin/python3 bench/gen_kinds.py [kind ...]   (as root, like the tests)"""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from sidecar.tests.servers import Servers  # noqa: E402
from sidecar.tests.sidecar_proc import SidecarProc  # noqa: E402

TABLES = 400
COLUMNS = ("id bigint PRIMARY KEY, name text NOT NULL, qty integer, price numeric(10,2), created timestamptz,"
           " flag boolean, ratio double precision, day date, code varchar(20), doc jsonb")
KINDS = ("rest", "grpc", "soap", "mcp")
RUNS = 3


def main(kinds):
    servers = Servers()
    sc = None
    try:
        pg = servers.get("postgres", False)
        admin = pg.admin(db="shop")
        admin.autocommit = True
        cur = admin.cursor()
        cur.execute("SET ROLE velquor; CREATE SCHEMA wide")
        cur.execute("".join(f"CREATE TABLE wide.t{i:03d} ({COLUMNS});" for i in range(TABLES)))
        admin.close()
        sc = SidecarProc(env={"XDG_DATA_HOME": tempfile.mkdtemp(prefix="velquor-bench-")})
        sc.call("db.connect", {"database_type": "postgres", "connection_params": pg.params()})
        names = [f"t{i:03d}" for i in range(TABLES)]
        for kind in kinds:
            times = []
            for _ in range(RUNS):
                t = time.perf_counter()
                frame = sc.request("gen.generate", {"api_type": kind, "table_names": names, "schemas": ["wide"] * TABLES,
                                                    "bundle_name": "wide"})
                times.append(time.perf_counter() - t)
                assert "error" not in frame, frame["error"]
            size = frame["payload"]["bundle_size"]
            print(f"gen.generate {kind}, {TABLES} tables x 10 columns: median {statistics.median(times):.2f} s,"
                  f" max {max(times):.2f} s, zip {size / 1024:.0f} KiB (target <= 3 s)")
    finally:
        if sc is not None:
            sc.kill()
        servers.stop()


if __name__ == "__main__":
    main(sys.argv[1:] or KINDS)
