"""Publishing bundles to a workspace, and reading a bundle's text files for a draft artifact.
Only bundles under the folders of generations and pickups are read."""
import hashlib
import json
import os
import stat
import threading
import zipfile

from sidecar import paths
from sidecar.cloud import archive, cloud_client
from sidecar.cloud.http import Unreachable
from sidecar.cloud.session import session
from sidecar.errors import MethodError, invalid_params
from sidecar.log import log
from sidecar.store import history

MAX_ARTIFACT = 64 * 1024 * 1024
MAX_TEXT_FILE = 1024 * 1024
# The file list travels in one frame (8 MiB); JSON escaping can grow text, so stay well below.
MAX_FILES_JSON = 6 * 1024 * 1024


def _regular_file(path, limit):
    real, _ = paths.confined(path)
    try:
        st = os.stat(real)
    except FileNotFoundError:
        raise MethodError("fs.not_found", "no such file or folder") from None
    if not stat.S_ISREG(st.st_mode):
        raise MethodError("fs.not_a_file", "not a regular file")
    if st.st_size > limit:
        raise MethodError("fs.too_large", f"the file is larger than {limit} bytes")
    with open(real, "rb") as f:
        return f.read(limit + 1)


def artifact_bytes(path, zip_bytes):
    if path is not None:
        return _regular_file(path, MAX_ARTIFACT)
    if not isinstance(zip_bytes, list) or not zip_bytes:
        raise invalid_params("artifact_path or artifact_zip is required")
    if len(zip_bytes) > MAX_ARTIFACT:
        raise MethodError("fs.too_large", f"the archive is larger than {MAX_ARTIFACT} bytes")
    try:
        return bytes(zip_bytes)
    except (TypeError, ValueError):
        raise invalid_params("artifact_zip must be a list of byte values 0-255") from None


# Artifacts this device created whose upload did not finish and that could not be removed
# (the service stopped answering): a retry of the same publish uploads into its pending one,
# any other publish first tries again to remove them. Memory only, like the session's calls.
_pending = {}  # publish key -> (artifact id, upload address)
_lock = threading.Lock()


def _key(workspace_id, meta, data):
    return (workspace_id, meta.get("project_id"), meta.get("name"), meta.get("version"),
            hashlib.sha256(data).hexdigest())


def _remove(tok, art_id):
    """Removes a pending artifact: "gone" (removed, or unknown to the service), "published" (its
    upload landed after all, though its answer was lost) or "kept" (the service cannot be told)."""
    try:
        cloud_client.delete_artifact(tok, art_id)
        return "gone"
    except cloud_client.CloudError as exc:
        if exc.code == "not_pending":
            return "published"
        return "gone" if exc.status == 404 else "kept"
    except Unreachable:
        return "kept"


def _settle(tok, key, art_id):
    """`_remove` of the pending artifact of `key`, which is forgotten unless it was kept."""
    outcome = _remove(tok, art_id)
    if outcome != "kept":
        _pending.pop(key, None)
    return outcome


def _landed(art_id, workspace_id, meta):
    return {"artifact": {"id": art_id, "workspace_id": workspace_id, "project_id": meta.get("project_id"),
                         "name": meta.get("name"), "version": meta.get("version"), "status": "ready"}}


def _attempt(tok, key, workspace_id, data, meta):
    for other in [k for k in _pending if k != key]:
        _settle(tok, other, _pending[other][0])
    held = _pending.get(key)
    if held is not None:
        try:
            answer = cloud_client.upload_artifact(tok, held[1], data)
        except cloud_client.CloudError as exc:
            if exc.status != 404:
                raise
            # No pending upload any more: it landed before, or the service dropped it.
            outcome = _settle(tok, key, held[0])
            if outcome == "kept":
                raise
            if outcome == "published":
                return _landed(held[0], workspace_id, meta)
        else:
            del _pending[key]
            return answer
    art_id, upload_url = cloud_client.create_artifact(tok, workspace_id, meta, data)
    if art_id:  # without its id nothing could remove it or find it again
        _pending[key] = (art_id, upload_url)
    try:
        answer = cloud_client.upload_artifact(tok, upload_url, data)
    except (cloud_client.CloudError, Unreachable) as exc:
        # An expired token is refreshed and the upload retried into the same artifact.
        if isinstance(exc, cloud_client.CloudError) and exc.code in cloud_client.TOKEN_ERRORS or not art_id:
            raise
        if _settle(tok, key, art_id) == "published":
            return _landed(art_id, workspace_id, meta)
        raise
    _pending.pop(key, None)
    return answer


def publish(workspace_id, data, meta):
    """One artifact in the workspace for one publish: a failed upload removes the artifact it
    created, or, when the service cannot be told, leaves it for the retry to fill."""
    key = _key(workspace_id, meta, data)
    with _lock:
        answer = session.call(lambda tok: _attempt(tok, key, workspace_id, data, meta), publishing=True)
    return {"artifact": answer.get("artifact")}


def generation_of(path):
    """The generation id of a bundle path: its first folder under a bundle root."""
    real = os.path.realpath(path)
    for root in paths.bundle_roots():
        root = os.path.realpath(root)
        if paths.within(real, [root]) and real != root:
            first = os.path.relpath(real, root).split(os.sep)[0]
            return first[:-4] if first.endswith(".zip") else first
    return None


def bundle_archive(generation_id):
    """The archive of a local generation: the picked-up archive, the one zip in its
    generation folder, or else its folder packed."""
    root = paths.data_dir()
    picked = os.path.join(root, "pickups", generation_id + ".zip")
    if os.path.isfile(picked):
        return _regular_file(picked, MAX_ARTIFACT)
    for folder in (os.path.join(root, "pickups", generation_id), os.path.join(root, "generated", generation_id)):
        if os.path.isdir(folder) and not os.path.islink(folder):
            zips = [n for n in os.listdir(folder) if n.endswith(".zip")]
            if len(zips) == 1:
                return _regular_file(os.path.join(folder, zips[0]), MAX_ARTIFACT)
            return archive.pack(folder)
    raise MethodError("gen.not_found", "no local bundle of that generation")


def read_files(path):
    """The UTF-8 text files of a bundle (an archive or a folder): path, content and size."""
    real, _ = paths.confined(path)
    files, budget = [], MAX_FILES_JSON
    for name, data in _members(real):
        try:
            content = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        budget -= len(json.dumps(content)) + len(name) + 64
        if budget < 0:
            raise MethodError("fs.too_large", "the bundle's text files exceed what one answer can carry")
        files.append({"path": name, "content": content, "size": len(data)})
    return files


def _members(real):
    if os.path.isdir(real):
        for root, dirs, names in os.walk(real):
            dirs.sort()
            for n in sorted(names):
                p = os.path.join(root, n)
                if os.path.isfile(p) and not os.path.islink(p) and os.path.getsize(p) <= MAX_TEXT_FILE:
                    with open(p, "rb") as f:
                        yield os.path.relpath(p, real), f.read()
        return
    try:
        zf = zipfile.ZipFile(real)
    except (zipfile.BadZipFile, OSError):
        raise MethodError("fs.not_a_bundle", "neither a bundle folder nor a zip archive") from None
    with zf:
        for info in zf.infolist():
            if not info.is_dir() and info.file_size <= MAX_TEXT_FILE:
                with zf.open(info) as f:
                    data = f.read(MAX_TEXT_FILE + 1)
                if len(data) <= MAX_TEXT_FILE:
                    yield info.filename, data


def record_pickup(result):
    """The history record of a picked-up generation."""
    history.insert({"generation_id": result["generation_id"], "generator_type": result["api_type"] or "rest",
                    "status": "success", "source": "cloud-pickup", "local_path": result["pickup_dir"],
                    "bundle_name": result["bundle_name"], "table_selections": result["tables"],
                    "display_name": result["bundle_name"], "picked_up_at": history.iso_now(),
                    "generation_hash": result["sha256"], "cloud_generation_id": result["generation_id"],
                    "user_sub": (session.user() or {}).get("sub")})


def mark_published(generation_id):
    # synced_at cleared: the next history sync tells the account's other devices
    if generation_id and not history.update(generation_id, {"published": True, "synced_at": None}):
        log(f"published a bundle without a history record ({generation_id[:40]})")
