"""The test PostgreSQL server for the suites outside pytest (end-to-end tests, benchmarks):
prints one JSON line with its connection parameters, and stops when standard input closes.

    /usr/bin/python3 -m sidecar.tests.serve_databases"""
import json
import sys

from sidecar.tests.servers import Servers


def main():
    servers = Servers()
    try:
        pg = servers.get("postgres", False)
        print(json.dumps(pg.params()), flush=True)
        sys.stdin.read()
    finally:
        servers.stop()


main()
