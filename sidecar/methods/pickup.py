"""Cloud generations on this machine: pickup, its manifest, and publishing a generation."""
from sidecar.cloud import cloud_client, pickup, publish
from sidecar.cloud.session import session
from sidecar.errors import MethodError
from sidecar.methods.store_args import obj, text
from sidecar.registry import method


@method("gen.pickup")
def gen_pickup(params):
    p = obj(params)
    result = pickup.fetch(text(p, "download_url"), text(p, "generation_id"), text(p, "type", required=False))
    publish.record_pickup(result)
    return {k: result[k] for k in ("generation_id", "bundle_name", "table_name", "api_type", "tables",
                                   "pickup_dir", "artifact_path")}


@method("dravin.read_pickup_manifest")
def read_pickup_manifest(params):
    return pickup.read_manifest(text(obj(params), "generation_id"))


@method("gen.publish")
def gen_publish(params):
    p = obj(params)
    gen_id = pickup.canonical_uuid(text(p, "generation_id"))
    user_sub = text(p, "user_sub", required=False)
    user = session.user()
    if user and user_sub and user_sub != user["sub"]:
        raise MethodError("auth.forbidden", "the generation is published only for the signed-in account")
    data = publish.bundle_archive(gen_id)
    workspaces = session.call(cloud_client.workspaces).get("workspaces") or []
    if not workspaces or not isinstance(workspaces[0], dict):
        raise MethodError("auth.forbidden", "the account has no workspace to publish to")
    meta = {"name": text(p, "bundle_name"), "version": None, "description": "",
            "metadata": {"generation_id": gen_id, "api_type": text(p, "api_type", required=False),
                         "source": "cloud-pickup"}, "project_id": None}
    result = publish.publish(workspaces[0]["id"], data, meta)
    publish.mark_published(gen_id)
    return dict(result, published=True)
