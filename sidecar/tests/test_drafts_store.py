"""Drafts through frames against the real store in a temporary data folder."""
import json
import os
import signal
import sqlite3

from sidecar.store import database
from sidecar.tests.sidecar_proc import SidecarProc

DAY_MS = 86_400_000


def save(proc, draft_id, base=0, state=None, **extra):
    payload = {"draft_id": draft_id, "state": state if state is not None else {"n": base}, "revision": base + 1,
               "base_revision": base, "last_step": 1, **extra}
    return proc.call("drafts.save", payload)


def live_ids(proc):
    listed = proc.call("drafts.list", {"owner_sub": "local-only", "include_deleted": False})["drafts"]
    return [d["draft_id"] for d in listed]


def test_saves_are_compare_and_set_on_the_revision(store_sc):
    first = save(store_sc, "d1", name="Orders API")
    assert first["revision"] == 1 and first["base_revision"] == 0 and first["owner_sub"] == "local-only"
    assert first["created_at"] == first["updated_at"] and first["deleted_at"] is None
    second = save(store_sc, "d1", base=1, state={"n": 2})
    assert second["revision"] == 2 and second["name"] == "Orders API"  # a save without a name keeps it
    assert second["created_at"] == first["created_at"] and second["updated_at"] > first["updated_at"]
    for base in (0, 1, 3):
        assert save(store_sc, "d1", base=base) == {"error": "stale_revision", "draft_id": "d1", "revision": 2}
    assert save(store_sc, "new", base=4) == {"error": "stale_revision", "draft_id": "new", "revision": 0}
    got = store_sc.call("drafts.get", {"draft_id": "d1", "owner_sub": "local-only"})
    assert got["state"] == {"n": 2} and got["revision"] == 2 and got["last_step"] == 1
    assert store_sc.call("drafts.get", {"draft_id": "nope", "owner_sub": "local-only"})["error"] == "not_found"
    assert store_sc.call("drafts.get", {"draft_id": "d1", "owner_sub": "someone"})["error"] == "not_found"


def test_bad_saves_are_refused_and_store_nothing(store_sc):
    for payload in [{"state": {}}, {"draft_id": "", "state": {}}, {"draft_id": "d", "state": "x"},
                    {"draft_id": "d", "state": {}, "base_revision": "1"},
                    {"draft_id": "d", "state": {}, "last_step": -1}, {"draft_id": "d", "state": {}, "name": 3}, []]:
        assert store_sc.request("drafts.save", payload)["error"]["code"] == "sidecar.invalid_params", payload
    assert live_ids(store_sc) == []


def test_trash_delete_restore_and_purge_with_a_moved_clock(store_sc):
    save(store_sc, "a")
    save(store_sc, "b")
    deleted = store_sc.call("drafts.delete", {"draft_id": "a", "owner_sub": "local-only"})
    assert deleted["deleted_at"] is not None
    assert live_ids(store_sc) == ["b"]
    listed = store_sc.call("drafts.list", {"owner_sub": "local-only", "include_deleted": True})["drafts"]
    assert {d["draft_id"]: d["deleted_at"] is not None for d in listed} == {"a": True, "b": False}
    # Deleting again keeps the first time; an unknown draft is a coded error.
    assert store_sc.call("drafts.delete", {"draft_id": "a", "owner_sub": "local-only"}) == deleted
    missing = store_sc.request("drafts.delete", {"draft_id": "x", "owner_sub": "local-only"})
    assert missing["error"]["code"] == "drafts.not_found"
    restored = store_sc.call("drafts.restore", {"draft_id": "a", "owner_sub": "local-only"})
    assert restored == {"draft_id": "a", "restored": True}
    assert sorted(live_ids(store_sc)) == ["a", "b"]
    store_sc.call("drafts.delete", {"draft_id": "a", "owner_sub": "local-only"})
    store_sc.call("test.clock", {"offset_ms": 29 * DAY_MS})
    assert len(store_sc.call("drafts.list", {"owner_sub": "local-only", "include_deleted": True})["drafts"]) == 2
    store_sc.call("test.clock", {"offset_ms": 31 * DAY_MS})
    assert [d["draft_id"] for d in store_sc.call("drafts.list", {"include_deleted": True})["drafts"]] == ["b"]
    assert store_sc.request("drafts.restore", {"draft_id": "a"})["error"]["code"] == "drafts.not_found"


def test_cap_of_fifty_moves_the_oldest_to_the_trash(store_sc):
    for i in range(50):
        store_sc.call("test.clock", {"offset_ms": i})
        assert "_evicted_draft_id" not in save(store_sc, f"d{i:02d}")
    # Touching d00 makes d01 the oldest.
    store_sc.call("test.clock", {"offset_ms": 100})
    save(store_sc, "d00", base=1)
    store_sc.call("test.clock", {"offset_ms": 101})
    answer = save(store_sc, "d50")
    assert answer["_evicted_draft_id"] == "d01" and answer["revision"] == 1
    live = live_ids(store_sc)
    assert len(live) == 50 and "d01" not in live and live[0] == "d50"
    # Restoring a draft keeps the cap too.
    store_sc.call("test.clock", {"offset_ms": 102})
    restored = store_sc.call("drafts.restore", {"draft_id": "d01", "owner_sub": "local-only"})
    assert restored["_evicted_draft_id"] == "d02" and len(live_ids(store_sc)) == 50
    # A save of a draft in the trash leaves it there and evicts nothing.
    trashed = save(store_sc, "d02", base=1)
    assert trashed["deleted_at"] is not None and "_evicted_draft_id" not in trashed


PASSWORD = "s3cr3t-Pa55word"
KEY = "AKIA-very-secret-key"


def test_secrets_reach_neither_the_file_nor_any_frame(store_sc, tmp_path):
    state = {"selectedDb": "postgres", "bundleName": "shop",
             "dbConfig": {"host": "db.local", "port": "", "database": "shop", "username": "app",
                          "password": PASSWORD, "secretAccessKey": KEY, "token": "x", "useSsl": False}}
    saved = save(store_sc, "p", state=state)
    assert saved["state"]["dbConfig"] == {"host": "db.local", "database": "shop", "username": "app", "useSsl": False}
    assert saved["state"]["bundleName"] == "shop"
    mssql = save(store_sc, "m", state={"selectedDb": "sqlserver", "dbConfig": {
        "host": "sql", "port": "1433", "password": PASSWORD}})
    assert mssql["state"]["dbConfig"] == {"host": "sql", "port": "1433"}
    dynamo = save(store_sc, "y", state={"selectedDb": "dynamodb", "dbConfig": {
        "region": "eu-west-1", "accessKeyId": "A", "secretAccessKey": KEY}})
    assert dynamo["state"]["dbConfig"] == {"region": "eu-west-1"}
    unknown = save(store_sc, "u", state={"selectedDb": "bigquery", "dbConfig": {"host": "h", "password": PASSWORD}})
    assert unknown["state"]["dbConfig"] == {}
    store_sc.call("drafts.list", {"include_deleted": True})
    store_sc.call("drafts.get", {"draft_id": "p"})
    out = json.dumps([f for f in store_sc.frames])
    assert PASSWORD not in out and KEY not in out
    files = list((tmp_path / "velquor-apidravin").iterdir())
    assert any(f.name.endswith("-wal") for f in files)
    for f in files:
        raw = f.read_bytes()
        assert PASSWORD.encode() not in raw and KEY.encode() not in raw, f.name


def test_cloud_draft_methods_answer_signed_out(store_sc):
    assert store_sc.call("drafts.sync_all", {})["reason"] == "signed_out"
    assert store_sc.call("drafts.sync_all", {})["ok"] is False
    assert store_sc.call("drafts.list_conflicts", {}) == {"conflicts": []}
    resolved = store_sc.call("drafts.resolve_conflict", {"draft_id": "d", "winner": "remote"})
    assert resolved["resolved"] is False and resolved["error"] == "no_pending_conflict"
    assert store_sc.call("drafts.resolve_conflict", {"draft_id": "d", "winner": "both"})["error"] == "invalid_winner"


def test_policy_foundation_is_kept(store_sc):
    assert store_sc.call("policy_foundation.get", {}) == {"attributeSchema": None}
    mappings = [{"claim": "org_id", "attribute": "tenant", "type": "string"}]
    assert store_sc.call("policy_foundation.put", {"attributeSchema": mappings}) == {"saved": True}
    assert store_sc.call("policy_foundation.get", {}) == {"attributeSchema": mappings}
    refused = store_sc.request("policy_foundation.put", {"attributeSchema": {"a": 1}})
    assert refused["error"]["code"] == "sidecar.invalid_params"
    store_sc.call("policy_foundation.put", {"attributeSchema": None})
    assert store_sc.call("policy_foundation.get", {}) == {"attributeSchema": None}


def test_sigkill_during_a_burst_of_saves_loses_no_answered_save(tmp_path):
    proc = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path)})
    big = "x" * 20_000
    ids = [proc.start("drafts.save", {"draft_id": f"k{i:03d}", "state": {"i": i, "pad": big}, "revision": 1,
                                       "base_revision": 0, "last_step": 0}) for i in range(1000)]
    answered = set()
    # Kill it once some saves were answered, while the rest are still being written.
    while len(answered) < 40:
        frame = proc.next(ids[len(answered)])
        assert "error" not in frame
        answered.add(frame["payload"]["draft_id"])
    os.kill(proc.proc.pid, signal.SIGKILL)
    proc.proc.wait()
    proc._out.join(10)  # every answer written before the kill is read
    answered |= {f["payload"]["draft_id"] for f in proc.frames if f.get("kind") == "response" and "payload" in f}
    assert len(answered) < 1000, "the kill came too late to interrupt the burst"

    again = SidecarProc(env={"XDG_DATA_HOME": str(tmp_path)})
    try:
        stored = {d["draft_id"]: d for d in again.call("drafts.list", {"include_deleted": True})["drafts"]}
        # The cap moved older ones to the trash; none of the answered ones is lost.
        assert answered <= set(stored)
        assert all(stored[i]["state"]["pad"] == big for i in answered)
        assert "moved it aside" not in again.stderr
    finally:
        again.kill()
    assert list((tmp_path / "velquor-apidravin").glob(f"{database.FILE_NAME}.*-*")) == []
    conn = sqlite3.connect(tmp_path / "velquor-apidravin" / database.FILE_NAME)
    assert conn.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
    conn.close()
