"""The cloud console: health, workspaces and projects, artifacts, draft artifacts, deployment."""
from sidecar.cloud import cloud_client, publish
from sidecar.cloud.session import session
from sidecar.errors import MethodError, invalid_params
from sidecar.methods.store_args import obj, text
from sidecar.registry import method


def _list(answer, key):
    items = answer.get(key)
    if not isinstance(items, list):
        raise MethodError("auth.hv_error", f"the service's answer has no {key} list")
    return [{"id": i.get("id"), "name": i.get("name")} for i in items if isinstance(i, dict)]


@method("halvorn.health")
def health(params):
    if session.current() is None:
        return {"ok": False, "signed_in": False}
    try:
        session.call(cloud_client.health)
    except MethodError as exc:
        return {"ok": False, "signed_in": True, "error": exc.code}
    return {"ok": True, "signed_in": True}


@method("halvorn.draft_artifacts_available")
def draft_artifacts_available(params):
    if session.current() is None:
        return False
    return session.call(cloud_client.capabilities).get("draft_artifacts") is True


@method("halvorn.list_workspaces")
def list_workspaces(params):
    return _list(session.call(cloud_client.workspaces), "workspaces")


@method("halvorn.list_projects")
def list_projects(params):
    ws = text(obj(params), "workspace_id", required=False)
    if ws is None:
        raise invalid_params("workspace_id must be a text")
    return _list(session.call(lambda tok: cloud_client.projects(tok, ws)), "projects")


@method("halvorn.read_artifact_files")
def read_artifact_files(params):
    return publish.read_files(text(obj(params), "artifact_path"))


def _meta(p):
    meta = {"name": text(p, "name"), "version": text(p, "version", required=False),
            "description": text(p, "description", required=False) or "",
            "metadata": p.get("metadata")}
    return meta


@method("halvorn.publish_artifact")
def publish_artifact(params):
    p = obj(params)
    ws = text(p, "workspace_id")
    path = text(p, "artifact_path", required=False)
    data = publish.artifact_bytes(path, p.get("artifact_zip") if path is None else None)
    meta = dict(_meta(p), project_id=text(p, "projectId", required=False))
    result = publish.publish(ws, data, meta)
    if path is not None:
        publish.mark_published(publish.generation_of(path))
    return result


@method("halvorn.save_draft_artifact")
def save_draft_artifact(params):
    p = obj(params)
    ws = text(p, "workspace_id")
    files = p.get("files")
    if not isinstance(files, list):
        raise invalid_params("files must be a list")
    body = dict(_meta(p), files=files, draft_id=text(p, "draftId", required=False),
                wizard_state=p.get("wizardState"))
    answer = session.call(lambda tok: cloud_client.save_draft_artifact(tok, ws, body))
    return {"draft": answer.get("draft")}


@method("halvorn.deploy")
def deploy(params):
    p = obj(params)
    ws = text(p, "workspaceId")
    overrides = p.get("envOverrides")
    if overrides is not None and not isinstance(overrides, dict):
        raise invalid_params("envOverrides must be an object")
    body = {"project_id": text(p, "projectId"), "artifact_id": text(p, "artifactId"),
            "target_type": text(p, "targetType"), "env_overrides": overrides or {}}
    answer = session.call(lambda tok: cloud_client.deploy(tok, ws, body))
    return {"deployment": answer.get("deployment")}
