// The dispatcher's table as a whole: the 97 names, how each runs, and a data row behind every
// forwarded name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "commands/command_table.hpp"
#include "commands/forward.hpp"

namespace {

// The order here is free, since the test compares multisets built from both sides. A command added
// to or dropped from either dispatcher table has to be added or dropped here too, or that
// comparison fails.
const std::vector<std::string> kNames = {
    "ping",
    "stream_test",
    "open_external_url",
    "fs_list_dir",
    "fs_read_text_file",
    "auth_open_signin_url",
    "auth_clear_jwt",
    "auth_complete_desktop_exchange",
    "auth_revoke",
    "auth_paste_token",
    "auth_device_poll",
    "auth_device_start",
    "auth_refresh",
    "grpc_disconnect",
    "grpc_invoke_unary",
    "grpc_describe_method",
    "grpc_list_methods",
    "grpc_connect",
    "stream_cancel",
    "stream_end",
    "stream_send_frame",
    "stream_open",
    "dravin_read_pickup_manifest",
    "dravin_soap_wsdl",
    "dravin_swagger_spec",
    "mcp_client_config",
    "mcp_preview_stop",
    "mcp_preview_send",
    "mcp_preview_start",
    "policy_foundation_put",
    "policy_foundation_get",
    "schema_cache_invalidate",
    "schema_cache_put",
    "schema_cache_get",
    "qr_svg",
    "proxy_port",
    "proxy_url",
    "status_snapshot",
    "settings_clear_history",
    "settings_set_retention",
    "settings_get_retention",
    "history_sync",
    "history_diff_generated",
    "history_regenerate",
    "history_list",
    "history_get",
    "history_find_by_cloud_gen_id",
    "history_delete",
    "hv_read_artifact_files",
    "hv_get_url",
    "hv_draft_artifacts_available",
    "hv_save_draft",
    "hv_deploy",
    "hv_publish_artifact",
    "hv_health",
    "hv_list_projects",
    "hv_list_workspaces",
    "drafts_resolve_conflict",
    "drafts_list_conflicts",
    "drafts_sync_all",
    "drafts_start_syncing_as",
    "drafts_restore",
    "drafts_delete",
    "drafts_save",
    "drafts_get",
    "drafts_list",
    "servers_log_tail",
    "servers_proxy_request",
    "servers_find_conflict",
    "servers_restart",
    "servers_rename",
    "servers_set_exposure",
    "servers_active",
    "servers_list",
    "servers_stop",
    "servers_start",
    "gen_save_artifact",
    "gen_read_artifact_zip",
    "gen_publish",
    "gen_pickup",
    "gen_generate",
    "db_preview_query",
    "db_validate_query",
    "db_column_counts",
    "db_row_counts",
    "db_columns",
    "db_tables",
    "db_schemas",
    "db_validate",
    "db_connect",
    "db_list_supported",
    "deep_link_consume_pending",
    "deep_link_consume_refusal",
    "auth_session",
    "auth_cloud_signout",
    "auth_cloud_signin",
    "auth_logout",
    "auth_login",
    "app_quit",
};

// The expected split between the two ways to run. A name listed in kNames but not here must run as
// a task, so moving a command from one way to the other means editing this set as well.
const std::set<std::string> kInline = {"open_external_url", "qr_svg", "deep_link_consume_pending",
                                       "deep_link_consume_refusal", "app_quit"};

}  // namespace

// Collects the names of both tables, commands() and area_commands(), and then looks each expected
// name up through find().
TEST(CommandTable, EveryNameOnceRunningInlineOrAsATask) {
  // A multiset keeps repeats. With a plain set, a name registered in both tables or twice in one
  // would collapse into a single entry and the comparison would still pass.
  std::multiset<std::string> names;
  for (const dispatch::Command& c : dispatch::commands()) names.insert(std::string(c.name));
  for (const dispatch::Command& c : dispatch::area_commands()) names.insert(std::string(c.name));
  EXPECT_EQ(names, std::multiset<std::string>(kNames.begin(), kNames.end()));
  for (const std::string& name : kNames) {
    // The lookup is tested apart from the tables' contents, because a name can stand in a table
    // and still not be found by find().
    const dispatch::Command* c = dispatch::find(name);
    ASSERT_NE(c, nullptr) << name;
    const bool inline_run = c->runs == dispatch::Runs::Inline;
    EXPECT_EQ(inline_run, kInline.count(name) == 1) << name;
    // The function pointer that belongs to the declared way of running must be set. A row marked
    // Inline with only run_task filled in fails here. The other pointer is not looked at.
    EXPECT_EQ(inline_run ? c->run_inline != nullptr : c->run_task != nullptr, true) << name;
  }
  // Lookup is by exact name: a capital letter, a trailing blank, a dot in place of the underscore
  // and the empty name each give a null pointer, not a near match.
  for (const char* other : {"Ping", "ping ", "db.connect", ""}) {
    EXPECT_EQ(dispatch::find(other), nullptr) << other;
  }
}

// The check goes one way: each forwarding row needs a command of its name, while a command without
// a forwarding row is fine, as many do not forward.
TEST(CommandTable, EveryForwardingRowIsReachable) {
  for (const commands::Forward* f : commands::all_forwards()) {
    EXPECT_NE(dispatch::find(f->name), nullptr) << f->name;
  }
}
