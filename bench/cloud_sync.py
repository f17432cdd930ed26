"""Cloud figures against the stand-in on loopback (a process of its own, so that its work does
not compete with the measuring threads), through the sidecars' frames:
1,000 drafts (50 live, the rest in the trash by the cap) synchronised both ways between two
devices (target <= 2 s), and the status
snapshot's p50 while a sync runs (target <= 0.5 ms).

Run: /usr/bin/python3 bench/cloud_sync.py"""
import os
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from sidecar.tests.cloud_env import Cloud, CloudSidecar  # noqa: E402

DRAFTS = 1000
STATE = {"selectedDb": "postgres", "dbConfig": {"host": "db.local", "port": "5432", "username": "ana"},
         "selectedSchemas": ["public"], "selectedTables": [f"public.t{i}" for i in range(20)],
         "selectedApiType": "rest", "fieldMapping": {f"t{i}": {"route": f"/t{i}"} for i in range(20)}}


def fill(sc, tag):
    for i in range(DRAFTS):
        draft_id = f"draft-{i:04d}"
        got = sc.call("drafts.get", {"draft_id": draft_id, "owner_sub": "local-only"})
        base = got.get("revision", 0)
        sc.call("drafts.save", {"draft_id": draft_id, "state": dict(STATE, tag=tag), "base_revision": base,
                                "revision": base + 1, "last_step": 2})


def timed_sync(sc):
    t = time.perf_counter()
    result = sc.call("drafts.sync_all", {})
    elapsed = time.perf_counter() - t
    assert result["ok"], result
    return elapsed, result


def snapshots_during(sc, busy):
    """Round trips of status.snapshot while `busy` runs on the same sidecar."""
    times, done = [], threading.Event()

    def run():
        busy()
        done.set()

    worker = threading.Thread(target=run)
    worker.start()
    while not done.is_set():
        t = time.perf_counter()
        sc.call("status.snapshot", {})
        times.append((time.perf_counter() - t) * 1000)
    worker.join()
    return times


def main():
    cloud = Cloud(separate=True)
    home = Path(tempfile.mkdtemp(prefix="velquor-bench-"))
    a = CloudSidecar(cloud.url, home / "a")
    b = CloudSidecar(cloud.url, home / "b")
    try:
        a.sign_in(cloud)
        b.sign_in(cloud)
        fill(a, "a")
        push_a, _ = timed_sync(a)
        pull_b, pulled = timed_sync(b)
        assert len(b.call("drafts.list", {"owner_sub": "local-only", "include_deleted": True})["drafts"]) == DRAFTS
        fill(b, "b")
        push_b, _ = timed_sync(b)
        pull_a, back = timed_sync(a)
        assert all(d["state"]["tag"] == "b" for d in
                   a.call("drafts.list", {"owner_sub": "local-only", "include_deleted": True})["drafts"])
        total = push_a + pull_b + push_b + pull_a
        print(f"1,000 drafts a->b: push {push_a * 1000:.0f} ms + pull {pull_b * 1000:.0f} ms; "
              f"b->a: push {push_b * 1000:.0f} ms + pull {pull_a * 1000:.0f} ms; "
              f"both ways {total:.2f} s (target <= 2 s)")

        fill(a, "c")
        times = snapshots_during(a, lambda: timed_sync(a))
        print(f"status.snapshot during a sync of 1,000 drafts: p50 {statistics.median(times):.3f} ms, "
              f"p99 {statistics.quantiles(times, n=100)[98]:.3f} ms over {len(times)} calls (target p50 <= 0.5 ms)")
    finally:
        a.kill()
        b.kill()
        cloud.close()


main()
