"""The store's file: created on first use, unusable files moved aside, never on the frame reader."""
import sqlite3

import pytest

from sidecar.store import database
from sidecar.tests.sidecar_proc import store_sidecar as start


def app_dir(data):
    return data / "velquor-apidravin"


def save(proc, draft_id="d1"):
    return proc.call("drafts.save", {"draft_id": draft_id, "state": {"n": 1}, "revision": 1, "base_revision": 0,
                                     "last_step": 0})


def make_foreign(path):
    conn = sqlite3.connect(path)
    conn.execute("CREATE TABLE notes (body TEXT)")
    conn.execute("INSERT INTO notes VALUES ('keep me')")
    conn.commit()
    conn.close()


@pytest.mark.parametrize("kind, make", [
    ("foreign", lambda p: p.write_bytes(b"this is not a database, but someone's notes\n" * 100)),
    ("foreign", make_foreign),
    ("corrupt", lambda p: p.write_bytes(database.SQLITE_HEADER + b"\xff" * 8000)),
])
def test_unusable_file_is_moved_aside_and_a_fresh_store_made(tmp_path, kind, make):
    app_dir(tmp_path).mkdir(parents=True)
    path = app_dir(tmp_path) / database.FILE_NAME
    make(path)
    before = path.read_bytes()
    proc = start(tmp_path)
    try:
        assert save(proc)["revision"] == 1
        assert [d["draft_id"] for d in proc.call("drafts.list", {})["drafts"]] == ["d1"]
    finally:
        proc.kill()
    aside = [p for p in app_dir(tmp_path).iterdir() if p.name.startswith(f"{database.FILE_NAME}.{kind}-")]
    assert len(aside) == 1 and aside[0].read_bytes() == before
    assert f"moved it aside to {aside[0]}" in proc.stderr


def test_store_survives_a_restart_and_keeps_its_schema_version(tmp_path):
    proc = start(tmp_path)
    save(proc)
    assert proc.close() == 0
    proc = start(tmp_path)
    try:
        assert proc.call("drafts.get", {"draft_id": "d1", "owner_sub": "local-only"})["revision"] == 1
    finally:
        proc.kill()
    conn = sqlite3.connect(app_dir(tmp_path) / database.FILE_NAME)
    assert conn.execute("PRAGMA user_version").fetchone()[0] == database.VERSION
    assert conn.execute("PRAGMA journal_mode").fetchone()[0] == "wal"
    conn.close()
    assert list(app_dir(tmp_path).glob("*.foreign-*")) == [] and "moved it aside" not in proc.stderr


def test_a_store_that_cannot_be_created_is_a_coded_error(tmp_path):
    (tmp_path / "velquor-apidravin").write_text("a file where the data folder should be")
    proc = start(tmp_path)
    try:
        err = proc.request("drafts.save", {"draft_id": "d1", "state": {}, "base_revision": 0})["error"]
        assert err["code"] == "store.unavailable"
        assert proc.call("status.snapshot", {})["auth"]["session_state"] == "not_signed_in"
    finally:
        proc.kill()


def test_ping_answers_while_the_store_is_busy(tmp_path):
    proc = start(tmp_path)
    try:
        held = proc.start("test.hold_store", {})
        waiting = proc.start("drafts.list", {})
        assert proc.call("ping", {}) == {}
        assert proc.call("status.snapshot", {})["auth"]["session_state"] == "not_signed_in"
        assert proc.pending(waiting) == 0
        proc.call("test.release_store", {})
        assert proc.next(held)["payload"] == {"held": True}
        assert proc.next(waiting)["payload"] == {"drafts": []}
    finally:
        proc.kill()
