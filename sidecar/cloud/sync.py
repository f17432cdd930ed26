"""Drafts and history in step with the signed-in account.

Drafts: pull the cloud's changes since the cursor (a draft changed here too becomes a
conflict, kept with the cloud's copy), then push every draft changed here against its last
known cloud revision (a refusal is a conflict as well). A conflict is settled by a winner; the
loser is kept for 7 days. The device's drafts belong to the account they were first synced
with: another account signed in gets "owner_mismatch" until the user starts syncing as that
account. From then on each account gets only its own drafts: those it synced, and those made
here while it was the one syncing this device; each keeps a cursor of its own.

History: push the records made here that were not synced yet, pull those made elsewhere
(source "cloud-sync"). Nothing about either reaches the service unsanitised: drafts pass the
credential allowlist again before every push, history records leave their local paths."""
import json
import threading

from sidecar.cloud import cloud_client
from sidecar.cloud.cloud_client import TOKEN_ERRORS
from sidecar.cloud.session import session
from sidecar.cloud.singleflight import SingleFlight
from sidecar.errors import MethodError
from sidecar.log import log
from sidecar.store import allowlist, clock, history
from sidecar.store import settings as kv
from sidecar.store.database import store
from sidecar.store.drafts import LOCAL_OWNER

BATCH = 500
BACKUP_DAYS = 7
DAY_MS = 86_400_000
OWNER_KEY = "sync_owner"  # the account that takes the drafts made here
ACCOUNTS_KEY = "sync_accounts"  # every account this device syncs drafts with
LEGACY_CURSOR_KEY = "sync_cursor_drafts"
LAST_SYNC_KEY = "history_last_sync_at"
_flights = SingleFlight()
_drafts_running = threading.Lock()  # a start as another account waits for the sync under way
# The drafts of :sub: those in its cloud, and those made here that no other account waits for.
MINE = "(d.owner_sub = :sub OR (d.owner_sub = 'local-only' AND coalesce(d.held_for, :sub) = :sub))"
DRAFT_FIELDS = ("name", "created_at", "updated_at", "deleted_at", "last_step", "state")


def _failure(exc):
    rejected = exc.code.startswith("auth.") and exc.code[5:] in TOKEN_ERRORS
    return {"ok": False, "reason": "auth_rejected" if rejected else "sync_failed", "error": exc.code,
            "message": exc.reason or exc.code}


def _known(conn, kind, id_):
    row = conn.execute("SELECT revision FROM sync_remote WHERE kind = ? AND id = ?", (kind, id_)).fetchone()
    return row[0] if row else 0


def _set_known(conn, kind, id_, revision):
    conn.execute("INSERT INTO sync_remote (kind, id, revision) VALUES (?, ?, ?)"
                 " ON CONFLICT (kind, id) DO UPDATE SET revision = excluded.revision", (kind, id_, revision))


def _pull(kind, apply, key=None):
    """Applies every page of the cloud's changes since the stored cursor, one transaction a page."""
    key = key or f"sync_cursor_{kind}"
    with store.read() as conn:
        cursor = kv.get(conn, key, "0")
    while True:
        page = session.call(lambda tok: cloud_client.changes(tok, kind, cursor))
        with store.write() as conn:
            for change in page.get("changes") or []:
                apply(conn, change)
            cursor = str(page.get("cursor") or cursor)
            kv.put(conn, key, cursor)
        if not page.get("has_more"):
            return


def _push(kind, puts):
    results = []
    for i in range(0, len(puts), BATCH):
        chunk = puts[i:i + BATCH]
        results += session.call(lambda tok: cloud_client.push(tok, kind, chunk)).get("results") or []
    return results


# Drafts

def _draft_body(remote):
    state = remote.get("state") if isinstance(remote.get("state"), dict) else {}
    return {"name": remote.get("name"), "created_at": remote.get("created_at") or remote.get("updated_at") or 0,
            "updated_at": remote.get("updated_at") or 0, "deleted_at": remote.get("deleted_at"),
            "last_step": remote.get("last_step") or 0, "state": allowlist.sanitize_state(state)}


def _take_remote(conn, remote, owner):
    """The cloud's copy becomes the local draft, as a new local revision that needs no push."""
    body = _draft_body(remote)
    row = conn.execute("SELECT revision FROM drafts WHERE draft_id = ?", (remote["id"],)).fetchone()
    local_rev = row[0] if row else 0
    conn.execute(
        "INSERT INTO drafts (draft_id, owner_sub, name, created_at, updated_at, deleted_at, last_step, revision,"
        " base_revision, state, pending_push) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"
        " ON CONFLICT (draft_id) DO UPDATE SET owner_sub = excluded.owner_sub, held_for = NULL, name = excluded.name,"
        " updated_at = excluded.updated_at, deleted_at = excluded.deleted_at, last_step = excluded.last_step,"
        " revision = excluded.revision, base_revision = excluded.base_revision, state = excluded.state,"
        " pending_push = 0",
        (remote["id"], owner, body["name"], body["created_at"], body["updated_at"], body["deleted_at"],
         body["last_step"], local_rev + 1, local_rev, json.dumps(body["state"], ensure_ascii=False)))
    _set_known(conn, "drafts", remote["id"], remote["revision"])


def _local_draft(conn, draft_id):
    row = conn.execute("SELECT draft_id, name, created_at, updated_at, deleted_at, last_step, revision,"
                       " base_revision, owner_sub, state FROM drafts WHERE draft_id = ?", (draft_id,)).fetchone()
    if row is None:
        return None
    rec = dict(zip(("draft_id", "name", "created_at", "updated_at", "deleted_at", "last_step", "revision",
                    "base_revision", "owner_sub", "state"), row))
    rec["state"] = json.loads(rec["state"])
    return rec


def _backup(conn, draft_id, record):
    conn.execute("INSERT INTO draft_backups (draft_id, taken_at, record) VALUES (?, ?, ?)",
                 (draft_id, clock.now_ms(), json.dumps(record, ensure_ascii=False)))


def _purge_backups(conn):
    conn.execute("DELETE FROM draft_backups WHERE taken_at < ?", (clock.now_ms() - BACKUP_DAYS * DAY_MS,))


def _accounts(conn):
    owner = kv.get(conn, OWNER_KEY)
    accounts = kv.get(conn, ACCOUNTS_KEY) or []
    return accounts if owner is None or owner in accounts else [*accounts, owner]


def _owner_mismatch(conn, user):
    """The refusal for an account this device does not sync with yet, while another one's drafts
    are here; None when the account may sync."""
    sub = user["sub"]
    if sub in _accounts(conn):
        return None
    synced = kv.get(conn, OWNER_KEY)
    foreign = conn.execute("SELECT owner_sub FROM drafts WHERE owner_sub NOT IN (?, ?) LIMIT 1",
                           (LOCAL_OWNER, sub)).fetchone()
    other = synced if synced and synced != sub else (foreign[0] if foreign else None)
    if other is None:
        return None
    return {"ok": False, "reason": "owner_mismatch", "message": "this device's drafts belong to another account",
            "synced_owner_sub": other, "current_owner_sub": sub, "current_owner_email": user.get("email")}


def _take_over(conn, sub):
    """`sub` syncs this device from now on. The drafts made here that no account holds yet stay
    with the account that synced it until now, and so does the cursor kept before cursors were
    kept per account."""
    accounts, owner = _accounts(conn), kv.get(conn, OWNER_KEY)
    legacy = kv.get(conn, LEGACY_CURSOR_KEY)
    if legacy is not None:
        kv.put(conn, _cursor_key(owner or sub), legacy)
        kv.delete(conn, LEGACY_CURSOR_KEY)
    if owner is not None and owner != sub:
        conn.execute("UPDATE drafts SET held_for = ? WHERE owner_sub = ? AND held_for IS NULL", (owner, LOCAL_OWNER))
    kv.put(conn, OWNER_KEY, sub)
    if sub not in accounts:
        kv.put(conn, ACCOUNTS_KEY, [*accounts, sub])


def _cursor_key(sub):
    return f"{LEGACY_CURSOR_KEY}:{sub}"


def _is_mine(conn, draft_id, sub):
    return conn.execute(f"SELECT 1 FROM drafts d WHERE d.draft_id = :id AND {MINE}",
                        {"id": draft_id, "sub": sub}).fetchone() is not None


def sync_drafts():
    # Two syncs at once would push the same drafts twice and take their own echo for a conflict.
    return _flights.do("drafts", _sync_drafts)


def start_syncing_as(owner_sub):
    """Syncs as the signed-in account, which must be `owner_sub`, also when this device's drafts
    belong to another account: those stay here, unsynced; the drafts made from now on are its."""
    with _drafts_running:
        return _sync_drafts_locked(owner_sub)


def _sync_drafts():
    with _drafts_running:
        return _sync_drafts_locked(None)


def _sync_drafts_locked(adopt):
    user = session.user()
    if user is None:
        return {"ok": False, "reason": "signed_out", "message": "not signed in to the cloud"}
    sub = user["sub"]
    with store.write() as conn:
        mismatch = _owner_mismatch(conn, user)
        if mismatch and adopt != sub:
            return mismatch
        _take_over(conn, sub)
    actions = []

    def apply(conn, remote):
        draft_id, rev = remote.get("id"), remote.get("revision")
        if not isinstance(draft_id, str) or not isinstance(rev, int) or rev <= _known(conn, "drafts", draft_id):
            return  # our own push coming back, or nothing to read
        local = conn.execute("SELECT pending_push, deleted_at FROM drafts WHERE draft_id = ?", (draft_id,)).fetchone()
        if local is not None and not _is_mine(conn, draft_id, sub):
            log(f"draft sync left a draft of another account alone ({draft_id[:40]})")
            return
        if local is not None and local[0]:
            conn.execute("INSERT OR REPLACE INTO sync_conflicts (draft_id, remote) VALUES (?, ?)",
                         (draft_id, json.dumps(remote, ensure_ascii=False)))
            actions.append({"kind": "conflict", "draft_id": draft_id})
        else:
            _take_remote(conn, remote, sub)
            if remote.get("deleted_at") is None:
                actions.append({"kind": "pull", "draft_id": draft_id})
            elif local is not None and local[1] is None:
                actions.append({"kind": "tombstone", "draft_id": draft_id})
            # a draft already in the trash elsewhere arrives in the trash, with nothing to tell

    try:
        _pull("drafts", apply, _cursor_key(sub))
        with store.read() as conn:
            rows = conn.execute(
                "SELECT d.draft_id, d.revision, coalesce(r.revision, 0) FROM drafts d"
                " LEFT JOIN sync_remote r ON r.kind = 'drafts' AND r.id = d.draft_id"
                f" WHERE d.pending_push = 1 AND {MINE}"
                " AND d.draft_id NOT IN (SELECT draft_id FROM sync_conflicts)", {"sub": sub}).fetchall()
            dirty = [(_local_draft(conn, d), rev, known) for d, rev, known in rows]
        puts = [{"id": rec["draft_id"], "base_revision": known,
                 "record": dict({k: rec[k] for k in DRAFT_FIELDS}, state=allowlist.sanitize_state(rec["state"]))}
                for rec, _, known in dirty]
        results = _push("drafts", puts)
        stale = []
        with store.write() as conn:
            for (rec, local_rev, _), result in zip(dirty, results):
                if "error" in result:
                    stale.append(rec["draft_id"])
                    continue
                # A save that came in during the push keeps the draft marked for the next one.
                conn.execute("UPDATE drafts SET owner_sub = ?, held_for = NULL, pending_push = (revision != ?)"
                             " WHERE draft_id = ?", (sub, local_rev, rec["draft_id"]))
                _set_known(conn, "drafts", rec["draft_id"], result["revision"])
            _purge_backups(conn)
        for draft_id in stale:
            remote = session.call(lambda tok: cloud_client.record(tok, "drafts", draft_id))
            with store.write() as conn:
                conn.execute("INSERT OR REPLACE INTO sync_conflicts (draft_id, remote) VALUES (?, ?)",
                             (draft_id, json.dumps(remote, ensure_ascii=False)))
            actions.append({"kind": "conflict", "draft_id": draft_id})
    except MethodError as exc:
        return _failure(exc)
    with store.read() as conn:
        conflicts = len(_conflict_rows(conn, sub))
    return {"ok": True, "conflicts_count": conflicts, "actions": actions, "last_sync_at": history.iso_now()}


def _conflict_rows(conn, sub):
    """The pending conflicts of the account's drafts; of every draft when nobody is signed in."""
    if sub is None:
        return conn.execute("SELECT draft_id, remote FROM sync_conflicts ORDER BY draft_id").fetchall()
    return conn.execute(f"SELECT c.draft_id, c.remote FROM sync_conflicts c JOIN drafts d ON d.draft_id = c.draft_id"
                        f" WHERE {MINE} ORDER BY c.draft_id", {"sub": sub}).fetchall()


def list_conflicts():
    user = session.user()
    with store.read() as conn:
        rows = _conflict_rows(conn, user and user["sub"])
        out = []
        for draft_id, remote_text in rows:
            remote = json.loads(remote_text)
            out.append({"draft_id": draft_id, "local": _local_draft(conn, draft_id),
                        "remote_meta": {k: remote.get(k) for k in ("revision", "updated_at", "deleted_at")}})
    return {"conflicts": out}


def resolve(draft_id, winner):
    if winner not in ("local", "remote"):
        return {"resolved": False, "draft_id": draft_id, "error": "invalid_winner",
                "message": "winner must be local or remote"}
    with store.read() as conn:
        row = conn.execute("SELECT remote FROM sync_conflicts WHERE draft_id = ?", (draft_id,)).fetchone()
    user = session.user()
    if row is None:
        return {"resolved": False, "draft_id": draft_id, "error": "no_pending_conflict",
                "message": "no conflict of that draft is pending"}
    if user is None:
        return {"resolved": False, "draft_id": draft_id, "error": "auth_rejected", "message": "not signed in"}
    with store.read() as conn:
        mine = _is_mine(conn, draft_id, user["sub"])
    if not mine:
        return {"resolved": False, "draft_id": draft_id, "error": "no_pending_conflict",
                "message": "that draft belongs to another account"}
    remote = json.loads(row[0])
    if winner == "remote":
        with store.write() as conn:
            _backup(conn, draft_id, _local_draft(conn, draft_id))
            _take_remote(conn, remote, user["sub"])
            conn.execute("DELETE FROM sync_conflicts WHERE draft_id = ?", (draft_id,))
            _purge_backups(conn)
        return {"resolved": True, "draft_id": draft_id}
    with store.read() as conn:
        local = _local_draft(conn, draft_id)
    record = dict({k: local[k] for k in DRAFT_FIELDS}, state=allowlist.sanitize_state(local["state"]))
    try:
        result = _push("drafts", [{"id": draft_id, "base_revision": remote["revision"], "record": record}])[0]
    except MethodError as exc:
        failed = _failure(exc)
        return {"resolved": False, "draft_id": draft_id, "error": failed["reason"], "message": failed["message"]}
    if "error" in result:
        return {"resolved": False, "draft_id": draft_id, "error": "stale_revision",
                "message": "the cloud copy changed again"}
    with store.write() as conn:
        _backup(conn, draft_id, remote)
        conn.execute("UPDATE drafts SET pending_push = 0, owner_sub = ? WHERE draft_id = ? AND revision = ?",
                     (user["sub"], draft_id, local["revision"]))
        _set_known(conn, "drafts", draft_id, result["revision"])
        conn.execute("DELETE FROM sync_conflicts WHERE draft_id = ?", (draft_id,))
        _purge_backups(conn)
    return {"resolved": True, "draft_id": draft_id}


# History

PRIVATE_HISTORY_FIELDS = ("local_path", "synced_at", "inputs")


def sync_history():
    return _flights.do("history", _sync_history)


def _sync_history():
    if session.user() is None:
        return {"ok": False, "skipped": True, "reason": "signed_out", "synced": 0}
    now = history.iso_now()
    arrived, changed = [], []

    def apply(conn, remote):
        gen_id = remote.get("generation_id") or remote.get("id")
        rev = remote.get("revision")
        if not isinstance(gen_id, str) or not isinstance(rev, int) or rev <= _known(conn, "history", gen_id):
            return  # our own push coming back, or nothing to read
        _set_known(conn, "history", gen_id, rev)
        if remote.get("deleted_at") is not None:
            return
        fields = dict({k: v for k, v in remote.items() if k in history.FIELDS and k not in PRIVATE_HISTORY_FIELDS},
                      generation_id=gen_id, source="cloud-sync", synced_at=now)
        local = conn.execute("SELECT source FROM history WHERE generation_id = ?", (gen_id,)).fetchone()
        if local is None:
            arrived.append(dict(fields, local_path=None))
        elif local[0] == "cloud-sync":
            changed.append(fields)  # a record made here is this device's to change

    try:
        _pull("history", apply)
        for rec in arrived:
            try:
                history.insert(rec)
            except ValueError:  # one record the store cannot take must not stop the others
                log(f"history sync skipped a cloud record it cannot store ({rec['generation_id'][:40]})")
        for fields in changed:
            history.update(fields["generation_id"], fields)
        with store.read() as conn:
            rows = conn.execute("SELECT record FROM history WHERE source != 'cloud-sync'").fetchall()
            mine = [json.loads(r[0]) for r in rows]
            mine = [(r, _known(conn, "history", r["generation_id"])) for r in mine if not r.get("synced_at")]
        puts = [{"id": r["generation_id"], "base_revision": known,
                 "record": {k: v for k, v in r.items() if k not in PRIVATE_HISTORY_FIELDS}} for r, known in mine]
        results = _push("history", puts)
        # This device made these records, so its copy wins over one that moved in the cloud.
        again = [dict(put, base_revision=(r.get("remote") or {}).get("revision") or 0)
                 for put, r in zip(puts, results) if "error" in r]
        retried = iter(_push("history", again)) if again else iter(())
        results = [next(retried) if "error" in r else r for r in results]
    except MethodError as exc:
        return dict(_failure(exc), synced=0)
    for (rec, _), result in zip(mine, results):
        if "revision" in result:
            history.update(rec["generation_id"], {"synced_at": now})
            with store.write() as conn:
                _set_known(conn, "history", rec["generation_id"], result["revision"])
    with store.write() as conn:
        kv.put(conn, LAST_SYNC_KEY, now)
    session.last_sync_at = now
    return {"ok": True, "synced": len(arrived) + len(changed) + len(mine), "last_sync_at": now}


def restore_last_sync():
    """The time of the last history sync, from the store into the session's memory."""
    with store.read() as conn:
        session.last_sync_at = kv.get(conn, LAST_SYNC_KEY)
