"""Draft and history synchronisation: two sidecars with two data folders on one stand-in."""
import json
import sqlite3

import pytest

from sidecar.tests.test_cloud_pickup import make_zip, offer, pickup

STATE = {"selectedDb": "postgres", "dbConfig": {"host": "db.local", "username": "ana", "password": "hunter2"}}


def save(sc, draft_id, state=STATE, base=None, name=None):
    if base is None:
        got = sc.call("drafts.get", {"draft_id": draft_id, "owner_sub": "local-only"})
        base = got.get("revision", 0)
    answer = sc.call("drafts.save", {"draft_id": draft_id, "state": state, "revision": base + 1,
                                     "base_revision": base, "last_step": 1, "name": name})
    assert "error" not in answer, answer
    return answer


def names(sc):
    return {d["draft_id"]: d for d in sc.call("drafts.list", {"owner_sub": "local-only", "include_deleted": True})["drafts"]}


def kinds(result):
    return sorted((a["kind"], a["draft_id"]) for a in result["actions"])


@pytest.fixture
def pair(cloud, cloud_sidecar):
    # b can move its store's clock (test.clock)
    a, b = cloud_sidecar, cloud_sidecar.make("b", plugins=["sidecar.tests.store_plugin"])
    return a, b


def test_drafts_travel_between_devices_without_secrets(cloud, pair):
    a, b = pair
    assert a.call("drafts.sync_all", {})["reason"] == "signed_out"
    save(a, "d1")
    save(a, "d2")
    a.sign_in(cloud)
    # a password that reached the store some other way is still stripped before the push
    db = sqlite3.connect(a.data / "store.sqlite3", timeout=5)
    db.execute("UPDATE drafts SET state = ? WHERE draft_id = 'd2'", (json.dumps(STATE),))
    db.commit()
    db.close()
    first = a.call("drafts.sync_all", {})
    assert first["ok"] and first["conflicts_count"] == 0 and first["last_sync_at"]
    remote = cloud.account()["drafts"]
    assert sorted(d["id"] for d in remote) == ["d1", "d2"]
    assert "hunter2" not in json.dumps(remote) and "password" not in json.dumps(remote)
    assert {d["owner_sub"] for d in names(a).values()} == {a.call("auth.session", {})["cloud_user"]["sub"]}

    b.sign_in(cloud)
    pulled = b.call("drafts.sync_all", {})
    assert kinds(pulled) == [("pull", "d1"), ("pull", "d2")]
    assert names(b)["d1"]["state"]["dbConfig"] == {"host": "db.local", "username": "ana"}
    assert b.call("drafts.sync_all", {})["actions"] == []

    b.call("drafts.delete", {"draft_id": "d2", "owner_sub": "local-only"})
    b.call("drafts.sync_all", {})
    assert kinds(a.call("drafts.sync_all", {})) == [("tombstone", "d2")]
    assert names(a)["d2"]["deleted_at"] is not None


def conflicted(cloud, a, b):
    """Both devices hold d1; each changes it; a syncs first, so b has a conflict."""
    save(a, "d1")
    a.sign_in(cloud)
    b.sign_in(cloud)
    a.call("drafts.sync_all", {})
    b.call("drafts.sync_all", {})
    save(a, "d1", dict(STATE, selectedApiType="rest"))
    save(b, "d1", dict(STATE, selectedApiType="graphql"))
    assert a.call("drafts.sync_all", {})["ok"]
    result = b.call("drafts.sync_all", {})
    assert result["conflicts_count"] == 1 and ("conflict", "d1") in kinds(result)
    (conflict,) = b.call("drafts.list_conflicts", {})["conflicts"]
    assert conflict["draft_id"] == "d1" and conflict["local"]["state"]["selectedApiType"] == "graphql"
    assert conflict["remote_meta"]["revision"] == 2
    return conflict


def backups(sc):
    db = sqlite3.connect(sc.data / "store.sqlite3", timeout=5)
    try:
        return [json.loads(r[0]) for r in db.execute("SELECT record FROM draft_backups")]
    finally:
        db.close()


def test_conflict_resolved_for_the_cloud_keeps_the_local_copy_as_a_backup(cloud, pair):
    a, b = pair
    conflicted(cloud, a, b)
    assert b.call("drafts.resolve_conflict", {"draft_id": "d1", "winner": "remote"}) == \
        {"resolved": True, "draft_id": "d1"}
    assert names(b)["d1"]["state"]["selectedApiType"] == "rest"
    assert backups(b)[0]["state"]["selectedApiType"] == "graphql"
    assert b.call("drafts.list_conflicts", {})["conflicts"] == []
    assert b.call("drafts.resolve_conflict", {"draft_id": "d1", "winner": "remote"})["error"] == "no_pending_conflict"
    assert b.call("drafts.sync_all", {})["actions"] == []
    b.call("test.clock", {"offset_ms": 7 * 86_400_000 + 60_000})
    b.call("drafts.sync_all", {})
    assert backups(b) == []  # kept for 7 days, then gone


def test_conflict_resolved_for_this_device_reaches_the_other(cloud, pair):
    a, b = pair
    conflicted(cloud, a, b)
    assert b.call("drafts.resolve_conflict", {"draft_id": "d1", "winner": "sideways"})["error"] == "invalid_winner"
    assert b.call("drafts.resolve_conflict", {"draft_id": "d1", "winner": "local"})["resolved"]
    assert backups(b)[0]["state"]["selectedApiType"] == "rest"
    assert kinds(a.call("drafts.sync_all", {})) == [("pull", "d1")]
    assert names(a)["d1"]["state"]["selectedApiType"] == "graphql"


def test_a_cloud_copy_that_moved_again_is_stale(cloud, pair):
    a, b = pair
    conflicted(cloud, a, b)
    save(a, "d1", dict(STATE, selectedApiType="soap"))
    a.call("drafts.sync_all", {})
    answer = b.call("drafts.resolve_conflict", {"draft_id": "d1", "winner": "local"})
    assert answer["resolved"] is False and answer["error"] == "stale_revision"


def test_refusals_owner_mismatch_auth_rejected_and_service_down(cloud, pair):
    a, _ = pair
    save(a, "d1")
    first = a.sign_in(cloud)
    assert a.call("drafts.sync_all", {})["ok"]

    for kind in ("drafts", "history"):
        cloud.control("faults", {"path": f"/v1/{kind}/", "drop": True, "times": 1})
        down = a.call(f"{kind}.sync" if kind == "history" else "drafts.sync_all", {})
        assert down["ok"] is False and down["reason"] == "sync_failed", kind

    cloud.control("sessions/revoke", {"email": "ana@example.test"})
    assert a.call("drafts.sync_all", {})["reason"] == "auth_rejected"
    assert a.call("history.sync", {})["reason"] == "auth_rejected"

    a.call("auth.clear_jwt", {})
    second = a.sign_in(cloud, "bo@example.test")
    mismatch = a.call("drafts.sync_all", {})
    assert mismatch["reason"] == "owner_mismatch"
    assert mismatch["synced_owner_sub"] == first["sub"] and mismatch["current_owner_sub"] == second["sub"]


def test_history_is_shared_with_the_other_device(cloud, pair):
    a, b = pair
    assert a.call("history.sync", {}) == {"ok": False, "skipped": True, "reason": "signed_out", "synced": 0}
    a.sign_in(cloud)
    gen_id, url = offer(cloud, make_zip())
    assert "payload" in pickup(a, gen_id, url)
    done = a.call("history.sync", {})
    assert done["ok"] and done["synced"] == 1
    assert a.call("status.snapshot", {})["last_sync_at"] == done["last_sync_at"]
    assert "local_path" not in cloud.account()["history"][0]

    b.sign_in(cloud)
    assert b.call("history.sync", {})["synced"] == 1
    record = b.call("history.find_by_cloud_gen_id", {"generation_id": gen_id})
    assert record["source"] == "cloud-sync" and record["local_path"] is None
    assert a.call("history.sync", {})["synced"] == 0

    sub = a.call("auth.session", {})["cloud_user"]["sub"]
    a.call("gen.publish", {"generation_id": gen_id, "bundle_name": "users_api", "api_type": "rest", "user_sub": sub})
    assert a.call("history.sync", {})["synced"] == 1
    assert b.call("history.sync", {})["synced"] == 1
    assert b.call("history.find_by_cloud_gen_id", {"generation_id": gen_id})["published"] is True
    assert a.call("history.sync", {})["synced"] == 0


def test_syncs_asked_for_at_once_run_once(cloud, pair):
    a, _ = pair
    for i in range(20):
        save(a, f"d{i}")
    a.sign_in(cloud)
    cloud.control("faults", {"path": "/v1/drafts/batch", "delay": 0.5, "times": 1})
    ids = [a.start("drafts.sync_all", {}) for _ in range(3)]
    answers = [a.next(i)["payload"] for i in ids]
    assert all(r["ok"] and r["conflicts_count"] == 0 for r in answers)
    assert len(cloud.calls("/v1/drafts/batch")) == 1


def test_a_generation_picked_up_on_both_devices_is_synced_by_both(cloud, pair):
    a, b = pair
    gen_id, url = offer(cloud, make_zip())
    for sc in (a, b):
        sc.sign_in(cloud)
        assert "payload" in pickup(sc, gen_id, url)
    assert a.call("history.sync", {})["ok"]
    assert b.call("history.sync", {})["ok"]  # it pushes on top of the revision its pull saw
    (remote,) = cloud.account()["history"]
    assert remote["revision"] == 2 and remote["source"] == "cloud-pickup"
    assert a.call("history.sync", {})["ok"]
    assert b.call("history.find_by_cloud_gen_id", {"generation_id": gen_id})["local_path"]


def cloud_ids(cloud, email):
    return sorted(d["id"] for d in cloud.account(email)["drafts"])


def switch(sc, cloud, email):
    sc.call("auth.clear_jwt", {})
    return sc.sign_in(cloud, email)


def test_another_account_takes_over_the_sync_and_each_keeps_its_own_drafts(cloud, pair):
    a, b = pair
    save(a, "ana-synced")
    ana = a.sign_in(cloud)
    assert a.call("drafts.sync_all", {})["ok"]
    save(a, "ana-unsynced")  # made while ana syncs this device, not pushed yet

    bo = switch(a, cloud, "bo@example.test")
    refused = a.call("drafts.sync_all", {})
    assert refused["reason"] == "owner_mismatch" and refused["current_owner_email"] == "bo@example.test"
    # a start asked for another account than the signed-in one changes nothing
    assert a.call("drafts.start_syncing_as", {"owner_sub": ana["sub"]})["reason"] == "owner_mismatch"
    started = a.call("drafts.start_syncing_as", {"owner_sub": bo["sub"]})
    assert started["ok"] and started["actions"] == []
    save(a, "ana-synced", dict(STATE, selectedApiType="rest"))  # ana's drafts stay editable here
    save(a, "bo-new")
    assert a.call("drafts.sync_all", {})["ok"]
    assert cloud_ids(cloud, "bo@example.test") == ["bo-new"]
    assert cloud_ids(cloud, "ana@example.test") == ["ana-synced"]

    # bo's drafts from another device arrive; ana's stay ana's
    b.sign_in(cloud, "bo@example.test")
    save(b, "bo-elsewhere")
    assert b.call("drafts.sync_all", {})["ok"]
    assert kinds(b.call("drafts.sync_all", {})) == []
    assert kinds(a.call("drafts.sync_all", {})) == [("pull", "bo-elsewhere")]

    # back as ana, her sync resumes without a question, with her changes and nothing of bo's
    switch(a, cloud, "ana@example.test")
    assert a.call("drafts.sync_all", {})["ok"]
    assert cloud_ids(cloud, "ana@example.test") == ["ana-synced", "ana-unsynced"]
    ana_synced = next(d for d in cloud.account()["drafts"] if d["id"] == "ana-synced")
    assert ana_synced["state"].get("selectedApiType") == "rest"
    owners = {i: d["owner_sub"] for i, d in names(a).items()}
    assert owners == {"ana-synced": ana["sub"], "ana-unsynced": ana["sub"], "bo-new": bo["sub"],
                      "bo-elsewhere": bo["sub"]}
    switch(a, cloud, "bo@example.test")
    assert a.call("drafts.sync_all", {}) | {"last_sync_at": None} == \
        {"ok": True, "conflicts_count": 0, "actions": [], "last_sync_at": None}
    assert cloud_ids(cloud, "bo@example.test") == ["bo-elsewhere", "bo-new"]


def test_a_conflict_of_the_former_account_is_not_settled_into_the_new_one(cloud, pair):
    a, b = pair
    conflicted(cloud, a, b)
    bo = switch(b, cloud, "bo@example.test")
    assert b.call("drafts.start_syncing_as", {"owner_sub": bo["sub"]})["conflicts_count"] == 0
    assert b.call("drafts.list_conflicts", {})["conflicts"] == []
    assert b.call("drafts.resolve_conflict", {"draft_id": "d1", "winner": "local"})["error"] == "no_pending_conflict"
    assert cloud_ids(cloud, "bo@example.test") == []
    switch(b, cloud, "ana@example.test")
    assert b.call("drafts.sync_all", {})["conflicts_count"] == 1
    assert b.call("drafts.resolve_conflict", {"draft_id": "d1", "winner": "local"})["resolved"]
