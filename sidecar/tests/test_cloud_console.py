"""Console methods and the policy foundation's synchronisation through frames."""


def test_health_and_capabilities_follow_sign_in_and_service(cloud, cloud_sidecar):
    sc = cloud_sidecar
    assert sc.call("halvorn.health", {})["ok"] is False
    assert sc.call("halvorn.draft_artifacts_available", {}) is False
    sc.sign_in(cloud)
    assert sc.call("halvorn.health", {})["ok"] is True
    assert sc.call("halvorn.draft_artifacts_available", {}) is True
    cloud.control("config", {"draft_artifacts": False})
    assert sc.call("halvorn.draft_artifacts_available", {}) is False
    cloud.control("faults", {"path": "/v1/health", "status": 503, "times": 1})
    assert sc.call("halvorn.health", {})["ok"] is False


def test_workspaces_projects_and_draft_artifacts(cloud, cloud_sidecar):
    sc = cloud_sidecar
    assert sc.error("halvorn.list_workspaces", {})["code"] == "auth.token_invalid"
    sc.sign_in(cloud)
    cloud.control("workspaces", {"email": "ana@example.test", "name": "Team"})
    spaces = sc.call("halvorn.list_workspaces", {})
    assert [w["name"] for w in spaces] == ["Personal", "Team"]
    assert sc.call("halvorn.list_projects", {"workspace_id": spaces[1]["id"]}) == []
    assert sc.error("halvorn.list_projects", {"workspace_id": ""})["code"] == "auth.forbidden"
    other = cloud.control("workspaces", {"email": "bo@example.test", "name": "Not yours"})
    assert sc.error("halvorn.list_projects", {"workspace_id": other["id"]})["code"] == "auth.forbidden"

    params = {"workspace_id": spaces[0]["id"], "files": [{"path": "a.py", "content": "x"}], "name": "later",
              "version": "v1.0.0", "description": "", "metadata": None, "draftId": "d-1",
              "wizardState": {"selectedDb": "postgres"}}
    draft = sc.call("halvorn.save_draft_artifact", params)["draft"]
    assert draft["name"] == "later" and draft["version"] == "v1.0.0"
    assert cloud.account()["draft_artifacts"][0]["wizard_state"] == {"selectedDb": "postgres"}


def test_policy_foundation_follows_the_account_across_devices(cloud, cloud_sidecar):
    a = cloud_sidecar
    b = cloud_sidecar.make("b")
    mappings = [{"claim": "role", "attribute": "role"}]
    a.call("policy_foundation.put", {"attributeSchema": mappings})  # signed out: kept locally
    assert a.call("policy_foundation.get", {}) == {"attributeSchema": mappings}
    a.sign_in(cloud)
    assert a.call("policy_foundation.get", {}) == {"attributeSchema": mappings}  # the local change is pushed
    assert cloud.account()["attribute_schema"] == mappings
    b.sign_in(cloud)
    assert b.call("policy_foundation.get", {}) == {"attributeSchema": mappings}

    cloud.control("faults", {"path": "/v1/policy-foundation", "drop": True})
    changed = mappings + [{"claim": "tenant", "attribute": "tenant_id"}]
    assert b.call("policy_foundation.put", {"attributeSchema": changed}) == {"saved": True}
    assert b.call("policy_foundation.get", {}) == {"attributeSchema": changed}  # the service is down
    cloud.control("faults", method="DELETE")
    b.call("policy_foundation.get", {})
    assert a.call("policy_foundation.get", {}) == {"attributeSchema": changed}
