"""Wizard drafts: compare-and-set saves on the revision, a cap on live drafts, a trash.

Every change marks the draft `pending_push` for the cloud synchronisation to pick up.
"""
import json

from sidecar.store import allowlist, clock
from sidecar.store.database import store

MAX_LIVE = 50
TRASH_DAYS = 30
DAY_MS = 86_400_000
LOCAL_OWNER = "local-only"
COLUMNS = "draft_id, name, created_at, updated_at, deleted_at, last_step, revision, base_revision, owner_sub, state"


class NotFound(LookupError):
    pass


def current_owner():
    """The owner that new drafts are stored under: local until a sync adopts them."""
    return LOCAL_OWNER


def _owned(owner_sub):
    # "local-only", the default of every caller, names this device's drafts, whichever
    # account the sync has adopted them for; another value names that account's.
    return "(? = 'local-only' OR owner_sub = ?)", (owner_sub, owner_sub)


def _record(row):
    keys = COLUMNS.split(", ")
    rec = dict(zip(keys, row))
    rec["state"] = json.loads(rec["state"])
    return rec


def _purge_trash(conn):
    conn.execute("DELETE FROM drafts WHERE deleted_at IS NOT NULL AND deleted_at < ?",
                 (clock.now_ms() - TRASH_DAYS * DAY_MS,))


def _enforce_cap(conn, keep):
    """Moves the oldest live drafts but `keep` to the trash until at most MAX_LIVE are live.
    The cap is the device's: the drafts a sync adopted for an account count too."""
    live = conn.execute("SELECT count(*) FROM drafts WHERE deleted_at IS NULL").fetchone()[0]
    if live <= MAX_LIVE:
        return None
    victims = [r[0] for r in conn.execute(
        "SELECT draft_id FROM drafts WHERE deleted_at IS NULL AND draft_id != ?"
        " ORDER BY updated_at, created_at LIMIT ?", (keep, live - MAX_LIVE))]
    conn.executemany("UPDATE drafts SET deleted_at = ?, pending_push = 1 WHERE draft_id = ?",
                     [(clock.now_ms(), v) for v in victims])
    return victims[0] if victims else None


def save(draft_id, state, base_revision, last_step=None, name=None):
    """Stores a new revision when the stored one is `base_revision` (0: no stored draft).
    Answers the stored record (with `_evicted_draft_id` when the cap moved a draft to the
    trash), or {error: "stale_revision"} with the stored revision."""
    state = allowlist.sanitize_state(state)
    text = json.dumps(state, ensure_ascii=False, separators=(",", ":"))
    with store.write() as conn:
        _purge_trash(conn)
        row = conn.execute("SELECT revision, created_at, updated_at, name, last_step, deleted_at, owner_sub"
                           " FROM drafts WHERE draft_id = ?", (draft_id,)).fetchone()
        stored = row[0] if row else 0
        if stored != base_revision:
            return {"error": "stale_revision", "draft_id": draft_id, "revision": stored}
        # updated_at only grows, so the newest save of a draft is never taken for an older one.
        now = clock.now_ms() if row is None else max(clock.now_ms(), row[2] + 1)
        owner = row[6] if row else current_owner()
        rec = {"draft_id": draft_id, "name": name if name is not None else (row[3] if row else None),
               "created_at": row[1] if row else now, "updated_at": now, "deleted_at": row[5] if row else None,
               "last_step": last_step if last_step is not None else (row[4] if row else 0),
               "revision": stored + 1, "base_revision": stored, "owner_sub": owner}
        conn.execute(
            "INSERT INTO drafts (draft_id, owner_sub, name, created_at, updated_at, deleted_at, last_step, revision,"
            " base_revision, state, pending_push) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"
            " ON CONFLICT (draft_id) DO UPDATE SET name = excluded.name,"
            " updated_at = excluded.updated_at, last_step = excluded.last_step, revision = excluded.revision,"
            " base_revision = excluded.base_revision, state = excluded.state, pending_push = 1",
            (draft_id, owner, rec["name"], rec["created_at"], now, rec["deleted_at"], rec["last_step"],
             rec["revision"], stored, text))
        evicted = _enforce_cap(conn, draft_id) if rec["deleted_at"] is None else None
    rec["state"] = state
    if evicted is not None:
        rec["_evicted_draft_id"] = evicted
    return rec


def list_drafts(owner_sub, include_deleted):
    with store.write() as conn:
        _purge_trash(conn)
        owned, args = _owned(owner_sub)
        sql = f"SELECT {COLUMNS} FROM drafts WHERE {owned}"
        if not include_deleted:
            sql += " AND deleted_at IS NULL"
        rows = conn.execute(sql + " ORDER BY updated_at DESC", args).fetchall()
    return [_record(r) for r in rows]


def get(draft_id, owner_sub):
    with store.read() as conn:
        owned, args = _owned(owner_sub)
        row = conn.execute(f"SELECT {COLUMNS} FROM drafts WHERE draft_id = ? AND {owned}",
                           (draft_id, *args)).fetchone()
    return None if row is None else _record(row)


def delete(draft_id, owner_sub):
    """Moves a draft to the trash (a draft already there keeps its time)."""
    with store.write() as conn:
        _purge_trash(conn)
        owned, args = _owned(owner_sub)
        changed = conn.execute("UPDATE drafts SET deleted_at = coalesce(deleted_at, ?), pending_push = 1"
                               f" WHERE draft_id = ? AND {owned}", (clock.now_ms(), draft_id, *args))
        if changed.rowcount == 0:
            raise NotFound(draft_id)
        deleted_at = conn.execute("SELECT deleted_at FROM drafts WHERE draft_id = ?", (draft_id,)).fetchone()[0]
    return {"draft_id": draft_id, "deleted_at": deleted_at}


def restore(draft_id, owner_sub):
    """Takes a draft out of the trash; the cap may move the oldest other one in."""
    with store.write() as conn:
        _purge_trash(conn)
        owned, args = _owned(owner_sub)
        changed = conn.execute("UPDATE drafts SET deleted_at = NULL, pending_push = 1"
                               f" WHERE draft_id = ? AND {owned}", (draft_id, *args))
        if changed.rowcount == 0:
            raise NotFound(draft_id)
        evicted = _enforce_cap(conn, draft_id)
    answer = {"draft_id": draft_id, "restored": True}
    if evicted is not None:
        answer["_evicted_draft_id"] = evicted
    return answer
