/*
 * Checks how a named command and its JSON arguments become one sidecar request, and how the reply
 * becomes the command's result. The table tests go through params_of, which finds the command's
 * entry and builds the request payload without sending anything, so defaults, renamed keys and
 * rejections are compared as plain JSON. The Forwarding fixture runs the whole command against a
 * stubbed router: a test starts a call, takes the written frame, answers or fails it by its id,
 * and only then reads the future. A call with a bad argument ends before any frame is written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/forward.hpp"
#include "support/router_stub.hpp"

using commands::build_params;
using commands::find_forward;
using ipc::json;
using testing::HasSubstr;
using testing::Not;

namespace {

// A command without an entry is reported here and also returned as an error, so the null pointer
// is never dereferenced and the caller's own assertion stops the test. EXPECT is used because the
// ASSERT macros return void and cannot appear in a function that returns a value.
Expected<json, std::string> params_of(std::string_view command, const json& args) {
  const commands::Forward* spec = find_forward(command);
  EXPECT_NE(spec, nullptr) << command;
  if (!spec) return unexpected(std::string("no such command"));
  return build_params(*spec, framework::args::Source(command, args));
}

}  // namespace

// The rows fix what a default replaces. For db_preview_query a missing or null limit becomes 5,
// but 0 is a given value and stays 0. In the same way a null ownerSub becomes "local-only" for
// drafts_list, while the empty string given to drafts_delete is sent as it is.
TEST(ForwardParams, DefaultsRenamingsAndPlacement) {
  struct Case {
    std::string command;
    json args;
    json params;
  };
  // The second pair has an empty key and an empty value; it must come through in place, not be
  // dropped as blank.
  const json pairs = json::array({json::array({"k", "v"}), json::array({"", ""})});
  // Brace lists follow the JSON library's rule: when each element is a pair starting with a string
  // the list is an object, otherwise it is an array. So {{"host", "h"}} is an object and {1, 2} an
  // array, which is what makes the latter a connectionParams that is not an object.
  const std::vector<Case> cases = {
      {"db_preview_query", {{"query", "q"}}, {{"query", "q"}, {"limit", 5}}},
      {"db_preview_query", {{"query", "q"}, {"limit", nullptr}}, {{"query", "q"}, {"limit", 5}}},
      {"db_preview_query", {{"query", "q"}, {"limit", 0}}, {{"query", "q"}, {"limit", 0}}},
      {"db_row_counts",
       {{"pairs", json::array()}},
       {{"pairs", json::array()}, {"no_cache", false}}},
      {"db_column_counts", {{"pairs", 7}, {"noCache", true}}, {{"pairs", 7}, {"no_cache", true}}},
      {"db_columns", {{"tableName", "t"}}, {{"table_name", "t"}, {"schema", nullptr}}},
      {"db_tables", {{"schemas", nullptr}}, {{"schemas", nullptr}}},
      // Flattened, a member of the same name winning; anything but an object is dropped.
      {"db_validate",
       {{"databaseType", "pg"}, {"connectionParams", {{"host", "h"}, {"database_type", "x"}}}},
       {{"database_type", "x"}, {"host", "h"}}},
      {"db_validate",
       {{"databaseType", "pg"}, {"connectionParams", nullptr}},
       {{"database_type", "pg"}}},
      {"db_validate",
       {{"databaseType", "pg"}, {"connectionParams", {1, 2}}},
       {{"database_type", "pg"}}},
      {"db_connect",
       {{"databaseType", "pg"}, {"connectionParams", nullptr}},
       {{"database_type", "pg"}, {"connection_params", nullptr}}},
      {"db_schemas", {{"databaseType", "pg"}, {"connectionParams", {{"a", 1}}}}, json::object()},
      {"schema_cache_get", {{"payload", nullptr}}, nullptr},
      {"schema_cache_put", {{"payload", "text"}}, "text"},
      {"gen_pickup",
       {{"downloadUrl", "u"}, {"generationId", "g"}, {"apiType", "grpc"}},
       {{"download_url", "u"}, {"generation_id", "g"}, {"type", "grpc"}}},
      {"gen_publish",
       {{"generationId", "g"}, {"bundleName", "b"}, {"apiType", "rest"}},
       {{"generation_id", "g"}, {"bundle_name", "b"}, {"api_type", "rest"}, {"user_sub", nullptr}}},
      {"dravin_swagger_spec",
       {{"tableName", "t"}},
       {{"table_name", "t"},
        {"api_type", "rest"},
        {"columns_info", nullptr},
        {"server_base_url", nullptr}}},
      {"drafts_list", json::object(), {{"owner_sub", "local-only"}, {"include_deleted", false}}},
      {"drafts_list",
       {{"ownerSub", nullptr}, {"includeDeleted", true}},
       {{"owner_sub", "local-only"}, {"include_deleted", true}}},
      {"drafts_delete",
       {{"draftId", "d"}, {"ownerSub", ""}},
       {{"draft_id", "d"}, {"owner_sub", ""}}},
      {"history_list", json::object(), json::object()},
      {"history_list", {{"payload", nullptr}}, json::object()},
      {"history_list", {{"payload", {{"q", "x"}}}}, {{"q", "x"}}},
      {"history_get", {{"genId", "g"}}, {{"gen_id", "g"}}},
      {"auth_paste_token", {{"jwt", "j"}}, {{"jwt", "j"}, {"replace", false}}},
      {"auth_device_poll", {{"code", "c"}}, {{"device_code", "c"}}},
      {"auth_device_start", {{"fingerprint", "f"}}, {{"device_fingerprint", "f"}}},
      {"hv_save_draft",
       {{"workspaceId", "w"},
        {"files", json::array()},
        {"name", "n"},
        {"draftId", "d"},
        {"wizardState", {{"step", 2}}}},
       {{"workspace_id", "w"},
        {"files", json::array()},
        {"name", "n"},
        {"version", "v1.0.0"},
        {"description", ""},
        {"metadata", nullptr},
        {"draftId", "d"},
        {"wizardState", {{"step", 2}}}}},
      {"hv_publish_artifact",
       {{"workspaceId", "w"}, {"artifactZip", {80, 75, 3, 4}}, {"name", "n"}},
       {{"workspace_id", "w"},
        {"artifact_path", nullptr},
        {"artifact_zip", {80, 75, 3, 4}},
        {"name", "n"},
        {"version", nullptr},
        {"description", ""},
        {"metadata", nullptr},
        {"projectId", nullptr}}},
      {"hv_deploy",
       {{"workspaceId", "w"}, {"projectId", "p"}, {"artifactId", "a"}, {"targetType", "t"}},
       {{"workspaceId", "w"},
        {"projectId", "p"},
        {"artifactId", "a"},
        {"targetType", "t"},
        {"envOverrides", json::object()}}},
      {"policy_foundation_put", json::object(), {{"attributeSchema", nullptr}}},
      {"grpc_invoke_unary",
       {{"connectionId", "c"},
        {"method", "S.M"},
        {"requestJson", nullptr},
        {"metadata", pairs},
        {"deadlineMs", 18446744073709551615ULL}},
       {{"connection_id", "c"},
        {"method", "S.M"},
        {"request_json", nullptr},
        {"metadata", pairs},
        {"deadline_ms", 18446744073709551615ULL}}},
      {"mcp_preview_start",
       {{"bundleDir", "d"}, {"bundleName", "b"}, {"dbPassword", ""}},
       {{"bundle_dir", "d"}, {"bundle_name", "b"}, {"db_password", ""}, {"role", nullptr}}},
  };
  for (const Case& c : cases) {
    Expected<json, std::string> params = params_of(c.command, c.args);
    ASSERT_TRUE(params) << c.command << " " << c.args << ": " << params.error();
    // Whole documents are compared, so a key too many, or a null sent where the key should be left
    // out, fails as surely as a wrong value.
    EXPECT_EQ(params.value(), c.params) << c.command << " " << c.args;
  }
}

// Arguments that were not given are still sent, as null, except selected_columns, which becomes an
// empty array.
TEST(ForwardParams, GenerateWithOnlyApiType) {
  Expected<json, std::string> params = params_of("gen_generate", {{"apiType", "rest"}});
  ASSERT_TRUE(params) << params.error();
  const json& p = params.value();
  // The loop below checks only the keys that are present, so the count is what notices a parameter
  // that was added or dropped.
  EXPECT_EQ(p.size(), 21u);
  for (const auto& [key, v] : p.items()) {
    if (key == "api_type") {
      EXPECT_EQ(v, "rest");
    } else if (key == "selected_columns") {
      EXPECT_EQ(v, json::array());
    } else {
      EXPECT_TRUE(v.is_null()) << key;
    }
  }
  // Values that are easily mistaken for "not given" must survive: false stays false and does not
  // turn into null, and a null inside the schemas list is kept as an item.
  Expected<json, std::string> given = params_of("gen_generate", {{"apiType", "mcp"},
                                                                 {"enableAudit", false},
                                                                 {"selectedColumns", json::array()},
                                                                 {"schemas", {"a", nullptr}},
                                                                 {"indexesByTable", {{"t", 1}}}});
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(given.value()["enable_audit"], false);
  EXPECT_EQ(given.value()["schemas"], json({"a", nullptr}));
  EXPECT_EQ(given.value()["indexes_by_table"], json({{"t", 1}}));
}

// One rejection is reported per call, and it names one key. For grpc_invoke_unary the number given
// as requestJson is accepted, since any JSON will do there, so the complaint is about metadata:
// first because it is missing, then because it holds a triple where a pair is needed.
TEST(ForwardParams, TheFirstBadArgumentInReadingOrderDecides) {
  struct Case {
    std::string command;
    json args;
    std::string key;  // named by the rejection
  };
  const std::vector<Case> cases = {
      {"gen_pickup", {{"generationId", "g"}}, "downloadUrl"},
      {"drafts_save", json::object(), "payload"},
      {"gen_generate", json::object(), "apiType"},
      {"gen_generate", {{"apiType", "rest"}, {"tableNames", {"a", nullptr}}}, "tableNames"},
      {"grpc_invoke_unary",
       {{"connectionId", "c"}, {"method", "m"}, {"requestJson", 1}, {"deadlineMs", 1}},
       "metadata"},
      {"grpc_invoke_unary",
       {{"connectionId", "c"},
        {"method", "m"},
        {"requestJson", 1},
        {"metadata", {{"a", "b", "c"}}},
        {"deadlineMs", 1}},
       "metadata"},
      {"auth_paste_token", {{"jwt", "j"}, {"replace", "true"}}, "replace"},
      {"db_preview_query", {{"query", "q"}, {"limit", 5.5}}, "limit"},
      {"db_preview_query", {{"query", "q"}, {"limit", -1}}, "limit"},
      {"db_preview_query", {{"query", "q"}, {"limit", "5"}}, "limit"},
      {"db_preview_query", {{"query", "q"}, {"limit", 4294967296ULL}}, "limit"},
      {"mcp_preview_start", {{"bundleDir", "d"}, {"bundleName", "b"}}, "dbPassword"},
      {"hv_publish_artifact", {{"workspaceId", "w"}, {"artifactZip", {1, 256}}}, "artifactZip"},
      {"grpc_connect", {{"targetUrl", "u"}, {"tls", nullptr}}, "tls"},
  };
  for (const Case& c : cases) {
    Expected<json, std::string> params = params_of(c.command, c.args);
    ASSERT_FALSE(params) << c.command << " " << c.args;
    // The backquotes are part of the search text, so a short key such as tls cannot match by
    // accident inside another word of the message.
    EXPECT_THAT(params.error(), HasSubstr("`" + c.key + "`")) << c.command;
    EXPECT_THAT(params.error(), HasSubstr(c.command));
  }
}

namespace {

// Runs a command from lookup to result with the test in the sidecar's place. A call that sends a
// request finishes only after the test has answered or failed it, so calling get() on the future
// before that would wait for ever.
class Forwarding : public testing::Test {
 protected:
  std::future<CommandResult> call(std::string_view command, json args) {
    // The arguments are kept in the fixture, so they outlive this function while the command waits
    // for its reply. The next call overwrites them, which is why a test collects one result before
    // it starts another command.
    args_ = std::move(args);
    const commands::Forward* spec = find_forward(command);
    EXPECT_NE(spec, nullptr);
    return router_.start(
        commands::run_forward(*spec, router_.client(), framework::args::Source(command, args_)));
  }

  testsupport::RouterStub router_;
  json args_;
};

}  // namespace

// Null, an object and a bare number all come back as they were sent: the shape of an answer is not
// checked or wrapped. The argument the command does not know is left out of the request without an
// error.
TEST_F(Forwarding, SendsOneRequestAndAnswersWithTheResultUnchanged) {
  for (const json& answer : {json(nullptr), json({{"schemas", {"public"}}}), json(3)}) {
    auto done = call("db_schemas", {{"ignored", true}});
    const ipc::Frame f = router_.written();
    EXPECT_EQ(f.kind, "request");
    EXPECT_EQ(f.cmd, std::optional<std::string>("db.schemas"));
    // The payload is present and is an empty object, which is different from a frame with no
    // payload.
    EXPECT_EQ(f.payload, std::optional<json>(json::object()));
    router_.respond(f.id, answer);
    CommandResult r = done.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), answer);
  }
}

TEST_F(Forwarding, FailuresAreTheCompactErrorTextAndBadArgumentsSendNothing) {
  auto done = call("drafts_get", {{"draftId", "d"}});
  const ipc::Frame f = router_.written();
  router_.fail(f.id, ipc::IpcError{"drafts.not_found", "gone", json{{"draft_id", "d"}}});
  CommandResult r = done.get();
  ASSERT_FALSE(r);
  // The error is compared as exact text: no spaces, and the keys in alphabetical order, so code,
  // details, reason.
  EXPECT_EQ(r.error(), R"({"code":"drafts.not_found","details":{"draft_id":"d"},"reason":"gone"})");

  auto lost = call("auth_device_poll", {{"code", "c"}});
  // Taking the frame makes sure the request is out before fail_all, so the failure meets a call
  // that is waiting for its reply.
  router_.written();
  router_.fail_all("sidecar.exited");
  CommandResult exited = lost.get();
  ASSERT_FALSE(exited);
  // This failure has neither reason nor details, and the text leaves those keys out instead of
  // writing them as null.
  EXPECT_EQ(exited.error(), R"({"code":"sidecar.exited"})");

  // The result is read at once with no reply prepared, which works only because the wrong type of
  // password ends the command before it sends anything.
  CommandResult bad = call("auth_login", {{"email", "e"}, {"password", 1}}).get();
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error(), HasSubstr("`password`"));
  router_.expect_nothing_written();
}

// The command has no request of its own: it asks for the status snapshot and picks one member from
// it. A member that is null, a member that is missing and a snapshot that is not an object all
// give null, and the command still succeeds.
TEST_F(Forwarding, GetUrlAnswersOnlyTheSnapshotsConsoleAddress) {
  struct Case {
    json snapshot;
    json url;
  };
  const std::vector<Case> cases = {
      {{{"halvorn_url", "https://console.example"}, {"online", true}}, "https://console.example"},
      {{{"halvorn_url", nullptr}}, nullptr},
      {{{"online", true}}, nullptr},
      {json::array(), nullptr},
  };
  for (const Case& c : cases) {
    auto done = call("hv_get_url", json::object());
    const ipc::Frame f = router_.written();
    EXPECT_EQ(f.cmd, std::optional<std::string>("status.snapshot"));
    router_.respond(f.id, c.snapshot);
    CommandResult r = done.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), c.url) << c.snapshot;
  }
}
