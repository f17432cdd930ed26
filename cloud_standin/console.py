"""The console's resources: workspaces, projects, artifacts, draft artifacts, deployments,
the policy foundation, cloud generations, and the synchronised drafts and history."""
import hashlib
import threading
import time

from cloud_standin.errors import ApiError
from cloud_standin.tokens import opaque

DEPLOY_TARGETS = ("docker", "halvorn-runtime", "kubernetes")
MAX_BATCH = 500


def _now_ms():
    return int(time.time() * 1000)


class Collection:
    """Records with a revision each and a change feed: every write takes the next sequence
    number, and a cursor is the last number a reader has seen. Deletion leaves a tombstone."""

    META = ("revision", "updated_at", "deleted_at")

    def __init__(self):
        self.records = {}
        self.seq = 0

    def meta(self, rec):
        return {k: rec.get(k) for k in self.META}

    def put(self, id_, base_revision, body):
        rec = self.records.get(id_)
        current = rec["revision"] if rec else 0
        if base_revision != current:
            return {"id": id_, "error": "stale_revision", "remote": self.meta(rec) if rec else None}
        self.seq += 1
        new = dict(body, id=id_, revision=current + 1, seq=self.seq)
        new.setdefault("updated_at", _now_ms())
        new.setdefault("deleted_at", None)
        self.records[id_] = new
        return {"id": id_, "revision": new["revision"], "updated_at": new["updated_at"]}

    def changes(self, since, limit):
        newer = sorted((r for r in self.records.values() if r["seq"] > since), key=lambda r: r["seq"])
        page = newer[:limit]
        cursor = page[-1]["seq"] if page else since
        return {"changes": [{k: v for k, v in r.items() if k != "seq"} for r in page],
                "cursor": str(cursor), "has_more": len(newer) > len(page)}


class Account:
    def __init__(self, user):
        sub = user["sub"]
        self.workspaces = [{"id": f"ws_{sub[4:12]}_1", "name": "Personal"}]
        self.projects = {self.workspaces[0]["id"]: [{"id": f"prj_{sub[4:12]}_1", "name": "Default project"}]}
        self.artifacts = {}
        self.draft_artifacts = {}
        self.deployments = {}
        self.attribute_schema = None
        self.drafts = Collection()
        self.history = Collection()
        self.stored_bytes = 0


def _text(body, key, required=True, limit=200):
    value = body.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (required and not value.strip()) or len(value) > limit:
        raise ApiError(400, "invalid_request", f"{key} must be a text of at most {limit} characters")
    return value


def _cursor(query):
    try:
        since = int(query.get("since") or 0)
        limit = int(query.get("limit") or MAX_BATCH)
    except ValueError:
        raise ApiError(400, "invalid_request", "since and limit are whole numbers") from None
    return since, max(1, min(limit, MAX_BATCH))


class Console:
    def __init__(self, base_url, config):
        self.base_url = base_url
        self.config = config
        self.lock = threading.RLock()
        self.reset()

    def reset(self):
        with self.lock:
            self.accounts = {}
            self.generations = {}
            self.uploads = {}  # artifact id -> (sub, expected size, expected sha256)

    def account(self, user):
        with self.lock:
            acc = self.accounts.get(user["sub"])
            if acc is None:
                acc = self.accounts[user["sub"]] = Account(user)
            return acc

    def _workspace(self, acc, ws_id):
        if not any(w["id"] == ws_id for w in acc.workspaces):
            raise ApiError(404, "not_found", "no such workspace")
        return ws_id

    def add_workspace(self, user, name):
        with self.lock:
            acc = self.account(user)
            ws = {"id": "ws_" + opaque(6), "name": name}
            acc.workspaces.append(ws)
            acc.projects[ws["id"]] = []
            return ws

    def workspaces(self, user):
        return {"workspaces": list(self.account(user).workspaces)}

    def projects(self, user, ws_id):
        acc = self.account(user)
        return {"projects": list(acc.projects.get(self._workspace(acc, ws_id), []))}

    def capabilities(self):
        return {"draft_artifacts": self.config.draft_artifacts, "deploy_targets": list(DEPLOY_TARGETS)}

    def create_artifact(self, user, ws_id, body):
        with self.lock:
            acc = self.account(user)
            self._workspace(acc, ws_id)
            project = body.get("project_id")
            if project is not None and not any(p["id"] == project for p in acc.projects.get(ws_id, [])):
                raise ApiError(404, "not_found", "no such project in this workspace")
            size, sha = body.get("size"), body.get("sha256")
            if isinstance(size, bool) or not isinstance(size, int) or size <= 0 or not isinstance(sha, str):
                raise ApiError(400, "invalid_request", "size and sha256 of the archive are required")
            if acc.stored_bytes + size > self.config.quota_bytes:
                raise ApiError(507, "quota_exceeded", "the storage quota is exceeded")
            art = {"id": "art_" + opaque(8), "workspace_id": ws_id, "project_id": project,
                   "name": _text(body, "name"), "version": _text(body, "version", required=False, limit=64),
                   "description": _text(body, "description", required=False, limit=4000),
                   "metadata": body.get("metadata"), "status": "pending", "size": size, "sha256": sha}
            acc.artifacts[art["id"]] = art
            self.uploads[art["id"]] = user["sub"]
            return {"artifact": dict(art), "upload_url": f"{self.base_url}/v1/artifacts/{art['id']}/content"}

    def upload(self, user, art_id, data):
        with self.lock:
            if self.uploads.get(art_id) != user["sub"]:
                raise ApiError(404, "not_found", "no pending upload with that id")
            art = self.account(user).artifacts[art_id]
            if len(data) != art["size"] or hashlib.sha256(data).hexdigest() != art["sha256"]:
                raise ApiError(400, "digest_mismatch", "the archive does not match its size and digest")
            del self.uploads[art_id]
            art["status"] = "ready"
            self.account(user).stored_bytes += len(data)
            return {"artifact": dict(art)}

    def delete_artifact(self, user, art_id):
        """Only an artifact still waiting for its archive can be removed."""
        with self.lock:
            acc = self.account(user)
            art = acc.artifacts.get(art_id)
            if art is None:
                raise ApiError(404, "not_found", "no artifact with that id")
            if art["status"] != "pending":
                raise ApiError(409, "not_pending", "a published artifact is not removed this way")
            del acc.artifacts[art_id]
            self.uploads.pop(art_id, None)
            return {}

    def save_draft_artifact(self, user, ws_id, body):
        if not self.config.draft_artifacts:
            raise ApiError(404, "not_available", "draft artifacts are not available")
        with self.lock:
            acc = self.account(user)
            self._workspace(acc, ws_id)
            if not isinstance(body.get("files"), list):
                raise ApiError(400, "invalid_request", "files must be a list")
            draft = {"id": "dra_" + opaque(8), "workspace_id": ws_id, "name": _text(body, "name"),
                     "version": _text(body, "version", required=False, limit=64),
                     "description": _text(body, "description", required=False, limit=4000),
                     "metadata": body.get("metadata"), "draft_id": body.get("draft_id"),
                     "wizard_state": body.get("wizard_state"), "files": body["files"]}
            acc.draft_artifacts[draft["id"]] = draft
            return {"draft": {k: draft[k] for k in ("id", "name", "version", "workspace_id")}}

    def deploy(self, user, ws_id, body):
        with self.lock:
            acc = self.account(user)
            self._workspace(acc, ws_id)
            art = acc.artifacts.get(body.get("artifact_id"))
            if art is None or art["workspace_id"] != ws_id or art["status"] != "ready":
                raise ApiError(404, "not_found", "no published artifact with that id in this workspace")
            if body.get("target_type") not in DEPLOY_TARGETS:
                raise ApiError(400, "invalid_request", "target_type is one of " + ", ".join(DEPLOY_TARGETS))
            overrides = body.get("env_overrides") or {}
            if not isinstance(overrides, dict) or not all(isinstance(v, str) for v in overrides.values()):
                raise ApiError(400, "invalid_request", "env_overrides maps names to texts")
            dep = {"id": "dep_" + opaque(8), "artifact_id": art["id"], "project_id": body.get("project_id"),
                   "target_type": body["target_type"], "status": "queued"}
            acc.deployments[dep["id"]] = dict(dep, env_names=sorted(overrides))
            return {"deployment": dep}

    def policy_foundation(self, user, body=None):
        acc = self.account(user)
        if body is not None:
            schema = body.get("attribute_schema")
            if schema is not None and not (isinstance(schema, list) and all(isinstance(m, dict) for m in schema)):
                raise ApiError(400, "invalid_request", "attribute_schema is a list of claim mappings or null")
            acc.attribute_schema = schema
        return {"attribute_schema": acc.attribute_schema, "workspace_id": acc.workspaces[0]["id"]}

    # Cloud generations, picked up by the desktop

    def add_generation(self, body, data):
        gen_id = _text(body, "generation_id", limit=128)
        sha = body.get("sha256") or hashlib.sha256(data).hexdigest()
        with self.lock:
            self.generations[gen_id] = {
                "generation_id": gen_id, "bundle_name": body.get("bundle_name"), "api_type": body.get("api_type"),
                "table_name": body.get("table_name"), "tables": body.get("tables") or [], "size": len(data),
                "sha256": sha, "download_url": f"{self.base_url}/v1/generations/{gen_id}/bundle.zip", "_data": data,
                "_redirect": body.get("redirect_to")}
        return self.manifest(gen_id)

    def _generation(self, gen_id):
        g = self.generations.get(gen_id)
        if g is None:
            raise ApiError(404, "not_found", "no such generation")
        return g

    def manifest(self, gen_id):
        return {k: v for k, v in self._generation(gen_id).items() if not k.startswith("_")}

    def bundle(self, gen_id):
        """The archive, or the address it moved to (test control's `redirect_to`)."""
        g = self._generation(gen_id)
        return g["_data"], g["_redirect"]

    # Synchronised drafts and history

    def batch(self, user, kind, body):
        puts = body.get("puts")
        if not isinstance(puts, list) or len(puts) > MAX_BATCH:
            raise ApiError(400, "invalid_request", f"puts is a list of at most {MAX_BATCH} records")
        with self.lock:
            coll = getattr(self.account(user), kind)
            results = []
            for item in puts:
                if not isinstance(item, dict) or not isinstance(item.get("id"), str) or not item["id"] \
                        or isinstance(item.get("base_revision"), bool) or not isinstance(item.get("base_revision"), int) \
                        or not isinstance(item.get("record"), dict):
                    raise ApiError(400, "invalid_request", "each put has id, base_revision and record")
                results.append(coll.put(item["id"], item["base_revision"], item["record"]))
            return {"results": results}

    def changes(self, user, kind, query):
        since, limit = _cursor(query)
        with self.lock:
            return getattr(self.account(user), kind).changes(since, limit)

    def record(self, user, kind, id_):
        with self.lock:
            rec = getattr(self.account(user), kind).records.get(id_)
            if rec is None:
                raise ApiError(404, "not_found", "no such record")
            return {k: v for k, v in rec.items() if k != "seq"}
