"""Cloud pickup and publishing through frames: the download's checks, hostile archives, the
manifest, history records, and the bearer kept to the service's origin."""
import base64
import hashlib
import io
import json
import stat
import threading
import uuid
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

GOOD = {"app/main.py": "print('hi')\n", "app/README.md": "# users\n", "openapi.json": "{}\n"}


def make_zip(files=GOOD, links=(), compression=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression) as zf:
        for name, content in files.items():
            zf.writestr(name, content)
        for name, target in links:
            info = zipfile.ZipInfo(name)
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            zf.writestr(info, target)
    return buf.getvalue()


def offer(cloud, data, **extra):
    gen_id = str(uuid.uuid4())
    body = {"generation_id": gen_id, "bundle_name": "users_api", "api_type": "rest", "tables": ["public.users"],
            "table_name": "users", "zip_base64": base64.b64encode(data).decode(), **extra}
    return gen_id, cloud.control("generations", body)["download_url"]


def pickup(sc, gen_id, url, api_type="rest"):
    return sc.request("gen.pickup", {"download_url": url, "generation_id": gen_id, "type": api_type})


def test_pickup_unpacks_records_and_publishes(cloud, cloud_sidecar):
    sc = cloud_sidecar
    sc.sign_in(cloud)
    data = make_zip()
    gen_id, url = offer(cloud, data)
    result = pickup(sc, gen_id, url)["payload"]
    assert result["generation_id"] == gen_id and result["bundle_name"] == "users_api"
    assert result["tables"] == ["public.users"] and result["api_type"] == "rest"
    folder = sc.data / "pickups" / gen_id
    assert result["pickup_dir"] == str(folder) and (folder / "app" / "main.py").read_text() == GOOD["app/main.py"]
    assert json.loads((folder / "pickup_manifest.json").read_text())["generation_id"] == gen_id
    manifest = sc.call("dravin.read_pickup_manifest", {"generation_id": gen_id})
    assert manifest["bundle_name"] == "users_api" and manifest["pickup_dir"] == str(folder)
    record = sc.call("history.find_by_cloud_gen_id", {"generation_id": gen_id})
    assert record["source"] == "cloud-pickup" and record["published"] is False

    files = sc.call("halvorn.read_artifact_files", {"artifact_path": result["artifact_path"]})
    assert {f["path"]: f["content"] for f in files} == GOOD

    sub = sc.call("auth.session", {})["cloud_user"]["sub"]
    published = sc.call("gen.publish", {"generation_id": gen_id, "bundle_name": "users_api", "api_type": "rest",
                                        "user_sub": sub})
    assert published["artifact"]["name"] == "users_api" and published["artifact"]["status"] == "ready"
    assert sc.call("history.find_by_cloud_gen_id", {"generation_id": gen_id})["published"] is True
    stored = cloud.account()["artifacts"][0]
    assert stored["sha256"] == hashlib.sha256(data).hexdigest()


HOSTILE = [
    ("zip slip", make_zip({"../../evil.sh": "x"})),
    ("absolute path", make_zip({"/etc/evil": "x"})),
    ("backslash path", make_zip({"..\\evil": "x"})),
    ("link", make_zip(links=[("app/passwd", "/etc/passwd")])),
    ("bomb", make_zip({"zeros.bin": "\0" * (64 * 1024 * 1024)})),
    ("not a zip", b"this is not an archive"),
    ("too many entries", make_zip({f"f{i}": "" for i in range(5001)}, compression=zipfile.ZIP_STORED)),
]


@pytest.mark.parametrize("name, data", HOSTILE, ids=[name for name, _ in HOSTILE])
def test_hostile_archives_leave_nothing_behind(cloud, cloud_sidecar, name, data):
    sc = cloud_sidecar
    gen_id, url = offer(cloud, data)
    err = pickup(sc, gen_id, url)["error"]
    assert err["code"] in ("pickup.unsafe_archive", "pickup.bad_archive"), name
    pickups = sc.data / "pickups"
    assert not pickups.exists() or list(pickups.iterdir()) == []
    assert not (sc.home / "evil.sh").exists() and not (sc.data / "evil.sh").exists()


def test_a_download_that_does_not_match_the_manifest_is_refused(cloud, cloud_sidecar):
    gen_id, url = offer(cloud, make_zip(), sha256="0" * 64)
    assert pickup(cloud_sidecar, gen_id, url)["error"]["code"] == "pickup.digest_mismatch"


@pytest.mark.parametrize("url", [
    "https://downloads.evil.example/x.zip",
    "http://example.com/x.zip",
    "ftp://127.0.0.1/x.zip",
    "http://user:pw@127.0.0.1:1/x.zip",
    "http://127.0.0.1:1/x .zip",
])
def test_download_addresses_outside_the_cloud_hosts_are_refused(cloud, cloud_sidecar, url):
    gen_id, _ = offer(cloud, make_zip())
    assert pickup(cloud_sidecar, gen_id, url)["error"]["code"] == "pickup.download_refused"


@pytest.mark.parametrize("gen_id", ["../../etc", "not-a-uuid", "{12345678-1234-5678-1234-567812345678}", ""])
def test_ids_that_are_not_uuids_never_become_paths(cloud_sidecar, gen_id):
    err = cloud_sidecar.error("dravin.read_pickup_manifest", {"generation_id": gen_id})
    assert err["code"] == "sidecar.invalid_params"


class _Mirror(BaseHTTPRequestHandler):
    """A download host of another origin that records the headers it was sent."""

    def do_GET(self):
        self.server.seen.append(dict(self.headers))
        body = self.server.body
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *a):
        pass


@pytest.mark.parametrize("via_service", [False, True], ids=["direct", "redirected by the service"])
def test_the_bearer_goes_only_to_the_service(cloud, cloud_sidecar, via_service):
    sc = cloud_sidecar
    sc.sign_in(cloud)
    data = make_zip()
    mirror = ThreadingHTTPServer(("127.0.0.1", 0), _Mirror)
    mirror.seen, mirror.body = [], data
    threading.Thread(target=mirror.serve_forever, daemon=True).start()
    elsewhere = f"http://127.0.0.1:{mirror.server_address[1]}/bundle.zip"
    gen_id, service_url = offer(cloud, data, redirect_to=elsewhere if via_service else None)
    try:
        answer = pickup(sc, gen_id, service_url if via_service else elsewhere)
        assert answer.get("payload", {}).get("generation_id") == gen_id, answer
    finally:
        mirror.shutdown()
        mirror.server_close()
    assert mirror.seen and not any("Authorization" in h for h in mirror.seen)
    assert bool(cloud.calls(f"/v1/generations/{gen_id}/bundle.zip")) == via_service


def test_a_file_list_larger_than_one_answer_is_refused(cloud, cloud_sidecar):
    sc = cloud_sidecar
    big = {f"part{i}.txt": "x" * (1024 * 1024) for i in range(7)}
    path = write_bundle(sc, str(uuid.uuid4()), make_zip(big))
    assert sc.error("halvorn.read_artifact_files", {"artifact_path": path})["code"] == "fs.too_large"


def write_bundle(sc, gen_id, data):
    folder = sc.data / "generated" / gen_id
    folder.mkdir(parents=True)
    (folder / "bundle.zip").write_bytes(data)
    return str(folder / "bundle.zip")


def test_publish_artifact_from_a_path_or_bytes(cloud, cloud_sidecar, tmp_path):
    sc = cloud_sidecar
    sc.sign_in(cloud)
    ws = sc.call("halvorn.list_workspaces", {})[0]["id"]
    project = sc.call("halvorn.list_projects", {"workspace_id": ws})[0]["id"]
    data = make_zip()
    path = write_bundle(sc, str(uuid.uuid4()), data)
    base = {"workspace_id": ws, "name": "users-api", "version": None, "description": "", "metadata": {"a": 1},
            "projectId": project}
    art = sc.call("halvorn.publish_artifact", dict(base, artifact_path=path, artifact_zip=None))["artifact"]
    assert art["name"] == "users-api" and art["project_id"] == project and art["status"] == "ready"
    art2 = sc.call("halvorn.publish_artifact", dict(base, artifact_path=None, artifact_zip=list(data)))["artifact"]
    assert art2["sha256"] == art["sha256"]

    outside = tmp_path / "elsewhere.zip"
    outside.write_bytes(data)
    assert sc.error("halvorn.publish_artifact", dict(base, artifact_path=str(outside)))["code"] == "fs.outside_allowed"
    assert sc.error("halvorn.publish_artifact", dict(base, artifact_path=None, artifact_zip=[256]))["code"] == \
        "sidecar.invalid_params"

    deployment = sc.call("halvorn.deploy", {"workspaceId": ws, "projectId": project, "artifactId": art["id"],
                                            "targetType": "docker", "envOverrides": {}})["deployment"]
    assert deployment["status"] == "queued"
    assert sc.error("halvorn.deploy", {"workspaceId": ws, "projectId": project, "artifactId": "art_nope",
                                       "targetType": "docker", "envOverrides": {}})["code"] == "auth.forbidden"


def signed_in_publish(cloud, sc, name="users-api"):
    """Signs in; the first workspace's id and the parameters that publish a small bundle to it."""
    sc.sign_in(cloud)
    ws = sc.call("halvorn.list_workspaces", {})[0]["id"]
    return ws, {"workspace_id": ws, "artifact_path": None, "artifact_zip": list(make_zip()), "name": name,
                "version": "v1", "description": "", "metadata": None, "projectId": None}


@pytest.mark.parametrize("fault, code", [
    ({"status": 500}, "deploy.hv_publish_failed"),
    ({"drop": True}, "auth.hv_unreachable"),
    (None, "deploy.quota_exceeded"),
])
def test_publish_failures(cloud, cloud_sidecar, fault, code):
    sc = cloud_sidecar
    _, params = signed_in_publish(cloud, sc, name="x")
    if fault is None:
        cloud.control("config", {"quota_bytes": 10})
    else:
        cloud.control("faults", dict(fault, path="/v1/artifacts/", times=1))
    assert sc.error("halvorn.publish_artifact", params)["code"] == code


@pytest.mark.parametrize("upload_fault, delete_fault", [
    ({"status": 500}, None),  # the service refuses the upload: its pending artifact is removed
    ({"drop": True}, {"drop": True}),  # it stops mid-upload and cannot be told: the retry fills it
])
def test_a_failed_publish_leaves_no_orphan_and_its_retry_no_duplicate(cloud, cloud_sidecar,
                                                                      upload_fault, delete_fault):
    sc = cloud_sidecar
    ws, params = signed_in_publish(cloud, sc)
    cloud.control("faults", dict(upload_fault, path="/v1/artifacts/", method="PUT", times=1))
    if delete_fault:
        cloud.control("faults", dict(delete_fault, path="/v1/artifacts/", method="DELETE", times=1))
    sc.error("halvorn.publish_artifact", params)
    left = cloud.account()["artifacts"]
    assert [a["status"] for a in left] == ([] if delete_fault is None else ["pending"])

    art = sc.call("halvorn.publish_artifact", params)["artifact"]
    assert [(a["id"], a["status"]) for a in cloud.account()["artifacts"]] == [(art["id"], "ready")]
    creates = cloud.calls(f"/v1/workspaces/{ws}/artifacts")
    assert len(creates) == (2 if delete_fault is None else 1)


def test_a_pending_artifact_left_by_another_publish_is_removed_by_the_next(cloud, cloud_sidecar):
    sc = cloud_sidecar
    _, params = signed_in_publish(cloud, sc)
    cloud.control("faults", {"path": "/v1/artifacts/", "drop": True, "times": 2})  # the upload and its removal
    sc.error("halvorn.publish_artifact", params)
    other = sc.call("halvorn.publish_artifact", dict(params, version="v2"))["artifact"]
    assert [(a["version"], a["status"]) for a in cloud.account()["artifacts"]] == [("v2", "ready")]
    assert other["version"] == "v2"


def test_an_upload_whose_answer_was_lost_counts_as_published_once(cloud, cloud_sidecar):
    sc = cloud_sidecar
    _, params = signed_in_publish(cloud, sc)
    cloud.control("faults", {"path": "/v1/artifacts/", "method": "PUT", "drop_after": True, "times": 1})
    art = sc.call("halvorn.publish_artifact", params)["artifact"]
    assert [(a["id"], a["status"]) for a in cloud.account()["artifacts"]] == [(art["id"], "ready")]
    assert (art["name"], art["version"], art["status"]) == ("users-api", "v1", "ready")
