// The cloud console: workspaces, projects, health, publishing, draft artifacts, deploys.
#include "commands/forward.hpp"

namespace commands {

std::span<const Forward> halvorn_commands() {
  // The wire keys are mixed, so check each row before editing: hv_deploy sends all its keys in
  // camelCase, while hv_save_draft sends workspace_id but keeps draftId and wizardState. An absent
  // version goes out as "v1.0.0" from hv_save_draft and as null from hv_publish_artifact.
  // hv_get_url has no method of its own: it requests the status snapshot and returns only its
  // halvorn_url member, or null without one.
  static const std::vector<Forward> rows = {
      {"hv_read_artifact_files", "halvorn.read_artifact_files", {text("artifactPath")}},
      {"hv_get_url", "status.snapshot", {}, "halvorn_url"},
      {"hv_draft_artifacts_available", "halvorn.draft_artifacts_available", {}},
      {"hv_save_draft",
       "halvorn.save_draft_artifact",
       {text("workspaceId"), value("files"), text("name"), opt_text("version").or_else("v1.0.0"),
        opt_text("description").or_else(""), opt_value("metadata"), text("draftId").same_key(),
        value("wizardState").same_key()}},
      {"hv_deploy",
       "halvorn.deploy",
       {text("workspaceId").same_key(), text("projectId").same_key(), text("artifactId").same_key(),
        text("targetType").same_key(),
        opt_value("envOverrides").same_key().or_else(json::object())}},
      {"hv_publish_artifact",
       "halvorn.publish_artifact",
       {text("workspaceId"), opt_text("artifactPath"), opt_bytes("artifactZip"), text("name"),
        opt_text("version"), opt_text("description").or_else(""), opt_value("metadata"),
        opt_text("projectId").same_key()}},
      {"hv_health", "halvorn.health", {}},
      {"hv_list_projects", "halvorn.list_projects", {text("workspaceId")}},
      {"hv_list_workspaces", "halvorn.list_workspaces", {}},
  };
  return rows;
}

}  // namespace commands
