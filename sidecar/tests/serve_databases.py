"""The test database servers for the suites outside pytest (end-to-end tests, benchmarks):
prints one JSON line with their connection parameters, and stops when standard input closes.

    /usr/bin/python3 -m sidecar.tests.serve_databases [engine:tls|plain ...] [--wide-tables N]

Without servers named it starts plaintext PostgreSQL and prints its parameters; with servers
named it prints an object of their parameters keyed by engine. `--wide-tables` adds to the
PostgreSQL database a schema "wide" of that many small tables."""
import argparse
import json
import sys

from sidecar.tests.servers import APP_USER, Servers


def add_wide_schema(pg, count):
    c = pg.admin(db="shop")
    c.autocommit = True
    cur = c.cursor()
    cur.execute(f"CREATE SCHEMA wide AUTHORIZATION {APP_USER}; SET ROLE {APP_USER}")
    # In batches: one transaction for all of them runs out of lock slots.
    for start in range(0, count, 100):
        cur.execute("".join(f"CREATE TABLE wide.t{i:04d} (id int PRIMARY KEY, v text);"
                            for i in range(start, min(start + 100, count))))
    c.close()


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("servers", nargs="*", help="engine:tls or engine:plain (postgres, mysql)")
    parser.add_argument("--wide-tables", type=int, default=0)
    args = parser.parse_args(argv)
    wanted = [s.split(":") for s in args.servers] or [["postgres", "plain"]]
    servers = Servers()
    try:
        started = {engine: servers.get(engine, mode == "tls") for engine, mode in wanted}
        if args.wide_tables and "postgres" in started:
            add_wide_schema(started["postgres"], args.wide_tables)
        params = {engine: s.params() for engine, s in started.items()}
        print(json.dumps(params if args.servers else params["postgres"]), flush=True)
        sys.stdin.read()
    finally:
        servers.stop()


main(sys.argv[1:])
