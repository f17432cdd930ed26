"""Bringing a cloud generation to this machine, and publishing a local bundle.

Pickup: the download address must be https on the cloud's download hosts or http on
loopback; the archive's digest must match the service's manifest; it is unpacked into a
fresh folder and moved to pickups/<uuid> only when complete, with pickup_manifest.json
beside its files and the archive kept as pickups/<uuid>.zip."""
import hashlib
import json
import os
import shutil
import uuid
from urllib.parse import urlsplit

from sidecar import paths
from sidecar.cloud import archive, cloud_client, settings
from sidecar.cloud.errors import service_call
from sidecar.cloud.session import session
from sidecar.errors import MethodError, invalid_params

MAX_DOWNLOAD = 128 * 1024 * 1024
MANIFEST = "pickup_manifest.json"


def canonical_uuid(text, key="generation_id"):
    """The lower-case hyphenated form of a uuid text; anything else is refused before it
    becomes part of a path."""
    try:
        canon = str(uuid.UUID(text))
    except (ValueError, TypeError, AttributeError):
        raise invalid_params(f"{key} must be a uuid") from None
    if len(text) != 36 or canon != text.lower():
        raise invalid_params(f"{key} must be a uuid")
    return canon


def download_allowed(url):
    if not isinstance(url, str) or any(c in url for c in " \t\r\n\\"):
        return False
    try:
        u = urlsplit(url)
        host = (u.hostname or "").lower()
    except ValueError:
        return False
    if u.username or u.password or not host:
        return False
    if u.scheme == "https":
        return host in settings.download_hosts()
    return u.scheme == "http" and host in settings.LOOPBACK


def pickups_root():
    return os.path.join(paths.data_dir(), "pickups")


def fetch(download_url, generation_id, api_type):
    if not download_allowed(download_url):
        raise MethodError("pickup.download_refused",
                          "the download address must be https on a cloud host, or http on loopback")
    gen_id = canonical_uuid(generation_id)
    manifest = session.call(lambda tok: cloud_client.generation(tok, gen_id), optional=True)
    expected = manifest.get("sha256")
    if not isinstance(expected, str):
        raise MethodError("auth.hv_error", "the service's manifest has no digest")
    t = session.current()
    token = t["access_token"] if t else None
    data = service_call(cloud_client.download, download_url, token, download_allowed, MAX_DOWNLOAD)
    if hashlib.sha256(data).hexdigest() != expected.lower():
        raise MethodError("pickup.digest_mismatch", "the download does not match the service's manifest")
    return _install(gen_id, data, manifest, api_type, download_url)


def _install(gen_id, data, manifest, api_type, download_url):
    root = pickups_root()
    os.makedirs(root, exist_ok=True)
    final = os.path.join(root, gen_id)
    staging = os.path.join(root, f".{gen_id}.{uuid.uuid4().hex}")
    try:
        files = archive.unpack(data, staging)
        tables = manifest.get("tables") if isinstance(manifest.get("tables"), list) else []
        u = urlsplit(download_url)
        result = {
            "generation_id": gen_id,
            "bundle_name": manifest.get("bundle_name") or manifest.get("table_name"),
            "table_name": manifest.get("table_name") or (tables[0] if tables else None),
            "api_type": manifest.get("api_type") or api_type,
            "tables": [t for t in tables if isinstance(t, str)],
            "pickup_dir": final,
            "artifact_path": final + ".zip",
            "sha256": manifest["sha256"].lower(),
            "size": len(data),
            "files": len(files),
            # the query of a download address may carry a signature: it is not kept
            "download_url": f"{u.scheme}://{u.netloc}{u.path}",
        }
        with open(os.path.join(staging, MANIFEST), "x", encoding="utf-8") as f:
            json.dump(result, f, indent=2)
        with open(final + ".zip.tmp", "wb") as f:
            f.write(data)
        os.replace(final + ".zip.tmp", final + ".zip")
        if os.path.lexists(final):
            old = staging + ".old"
            os.rename(final, old)
            os.rename(staging, final)
            shutil.rmtree(old, ignore_errors=True)
        else:
            os.rename(staging, final)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return result


def read_manifest(generation_id):
    gen_id = canonical_uuid(generation_id)
    path = os.path.join(pickups_root(), gen_id, MANIFEST)
    try:
        with open(path, encoding="utf-8") as f:
            m = json.load(f)
    except FileNotFoundError:
        raise MethodError("pickup.not_found", "no picked-up bundle with that id") from None
    except (OSError, ValueError):
        raise MethodError("pickup.bad_manifest", "the pickup manifest is unreadable") from None
    return {k: m.get(k) for k in ("generation_id", "bundle_name", "api_type", "tables", "table_name",
                                  "pickup_dir", "artifact_path")}
