"""Local store figures, end to end through the real sidecar's frames, in a temporary data folder:
drafts.save of a 20 KB state (target p50 <= 2 ms), history.list over 10,000 records with a
text search and two filters, one page of 50 (target <= 20 ms), status.snapshot (target p50 <= 0.5 ms).

Run: /usr/bin/python3 bench/sidecar_store.py"""
import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from sidecar.tests.sidecar_proc import SidecarProc  # noqa: E402

RECORDS = 10_000
TYPES = ("rest", "graphql", "grpc", "soap", "mcp")
KINDS = ("postgres", "mysql", "sqlserver", "mongodb", "oracle")


def timed(sc, cmd, params_fn, runs):
    times = []
    for i in range(runs):
        params = params_fn(i)
        t = time.perf_counter()
        frame = sc.request(cmd, params)
        times.append((time.perf_counter() - t) * 1000)
        assert "error" not in frame and "error" not in (frame.get("payload") or {}), frame
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.95)], frame["payload"]


def fill_history(data):
    os.environ["XDG_DATA_HOME"] = data
    from sidecar.store import history

    for n in range(RECORDS):
        history.insert({
            "generation_id": f"gen-{n:06d}", "generator_type": TYPES[n % 5], "db_kind": KINDS[(n // 5) % 5],
            "status": "error" if n % 7 == 0 else "success", "source": "local",
            "created_at": f"2026-{1 + n % 12:02d}-{1 + n % 28:02d}T{n % 24:02d}:00:00Z",
            "table_selections": [f"public.{('orders', 'users', 'items', 'payments')[n % 4]}_{n % 97}"],
            "bundle_name": f"bundle_{n % 300}", "local_path": f"/tmp/generated/{n}",
            "inputs": {"api_type": TYPES[n % 5], "table_name": "orders"}})


def main():
    data = tempfile.mkdtemp(prefix="velquor-store-bench-")
    fill_history(data)
    sc = SidecarProc(env={"XDG_DATA_HOME": data})
    try:
        state = {"selectedDb": "postgres", "dbConfig": {"host": "db", "port": "5432", "password": "pw"},
                 "selectedTables": [f"public.table_{i}" for i in range(400)], "customQuery": "x" * 12_000}
        size = len(json.dumps(state))
        assert 19_000 < size < 21_000, size
        sc.call("drafts.save", {"draft_id": "warm", "state": state, "base_revision": 0})
        med, p95, saved = timed(sc, "drafts.save", lambda i: {"draft_id": "bench", "state": state, "revision": i + 1,
                                                               "base_revision": i, "last_step": 2}, 500)
        assert saved["revision"] == 500
        print(f"drafts.save, {size // 1000} KB state: p50 {med:.2f} ms, p95 {p95:.2f} ms (target p50 <= 2 ms)")
        query = {"q": "orders", "generator_types": ["rest", "graphql"], "db_kinds": ["postgresql"],
                 "page": 1, "limit": 50}
        med, p95, page = timed(sc, "history.list", lambda i: query, 100)
        assert len(page["items"]) == 50 and page["total"] > 50
        print(f"history.list, {RECORDS} records, search + 2 filters, page of 50 (of {page['total']}):"
              f" p50 {med:.2f} ms, p95 {p95:.2f} ms (target <= 20 ms)")
        med, p95, _ = timed(sc, "status.snapshot", lambda i: {}, 2000)
        print(f"status.snapshot: p50 {med:.3f} ms, p95 {p95:.3f} ms (target p50 <= 0.5 ms)")
    finally:
        sc.kill()


if __name__ == "__main__":
    main()
