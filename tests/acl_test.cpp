/*
 * Tests which commands a page may call, which URLs the fetch scope admits, and how the application
 * words a refusal. The first tests query the command authority built from the embedded assets, and
 * the glob test calls the matcher alone. The last one sends JSON messages through a built
 * application and reads the replies from a recording sink.
 */
#include "framework/acl.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "app/app_context.hpp"
#include "framework/app.hpp"
#include "framework/embedded.hpp"

using namespace framework;

namespace {

const CommandAuthority& authority() {
  // Built on first use and then shared by the tests, which only read it.
  static const AppContext ctx =
      build_app_context(embedded::assets(), embedded::script_hashes(), embedded::page_hashes());
  return ctx.authority;
}

struct Recorded {
  bool ok;
  json value;
};

class RecordingSink : public ReplySink {
 public:
  explicit RecordingSink(std::vector<Recorded>& out) : out_(out) {}
  // Replies arrive as JSON text. Parsing them here lets the tests compare an error with a plain
  // string, without its JSON quotes.
  void send(bool ok, std::string value) override { out_.push_back({ok, json::parse(value)}); }

 private:
  // Only a reference, so the vector has to outlive every sink that writes to it.
  std::vector<Recorded>& out_;
};

}  // namespace

TEST(Acl, GrantResolvesToTheAllowList) {
  const auto& allowed = authority().allowed();
  std::size_t entries = 0;
  // One command can hold several entries, as `plugin:dialog|message` does with 4, so the sum is
  // larger than the number of commands.
  for (const auto& [name, list] : allowed) entries += list.size();
  EXPECT_EQ(allowed.size(), 100u);
  EXPECT_EQ(entries, 105u);
  EXPECT_TRUE(authority().denied().empty());

  struct Case {
    const char* command;
    std::size_t entries;
  } cases[] = {
      {"plugin:event|listen", 1},     {"plugin:window|title", 1},
      {"plugin:dialog|message", 4},   {"plugin:dialog|open", 2},
      {"plugin:http|fetch", 2},       {"plugin:app|framework_version", 1},
      {"plugin:window|set_title", 0}, {"plugin:deep-link|get_current", 0},
      {"plugin:log|log", 0},          {"plugin:app|app_hide", 0},
      {"plugin:updater|check", 1},    {"db_connect", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authority().resolve(c.command, "main", "main", true).size(), c.entries) << c.command;
  }
  for (const auto& e : authority().resolve("plugin:dialog|message", "main", "main", true)) {
    EXPECT_FALSE(e.scope);
  }
  // The command and both "main" arguments are those of a case that resolves above; the false flag
  // with a web origin is enough to leave nothing.
  EXPECT_TRUE(
      authority().resolve("plugin:event|listen", "main", "main", false, "https://x").empty());
  EXPECT_TRUE(authority().resolve("plugin:event|listen", "other", "other", true).empty());
}

TEST(Acl, FetchScopeAdmitsWebUrlsOnly) {
  const ScopeValues scope =
      authority().scope_of(authority().resolve("plugin:http|fetch", "main", "main", true));
  for (const char* url :
       {"http://127.0.0.1:8080/graphql", "https://example.com/a/b?c=d", "http://x"}) {
    EXPECT_TRUE(check_url_scope(scope, url)) << url;
  }
  for (const char* url : {"ftp://example.com/", "file:///etc/passwd", "javascript:alert(1)", ""}) {
    auto r = check_url_scope(scope, url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), std::string("url not allowed on the configured scope: ") + url);
  }
  // The copy still admits https addresses in general, so the refusal below shows that a deny entry
  // outweighs a matching allow entry.
  ScopeValues with_deny = scope;
  with_deny.deny.push_back(json{{"url", "https://blocked.example/**"}});
  EXPECT_FALSE(check_url_scope(with_deny, "https://blocked.example/x"));
}

TEST(Acl, GlobPatterns) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("win-*", "win-1"));
  // A single star stops at a slash, so it cannot match "a/b"; the double star on the next line
  // can.
  EXPECT_FALSE(glob_match("http://*", "http://a/b"));
  EXPECT_TRUE(glob_match("http://**", "http://a/b"));
  EXPECT_TRUE(glob_match("?ain", "main"));
}

// The bridge's checks, end to end inside the application (no window).
TEST(Acl, BridgeRefusesWithTheAclText) {
  AppContext ctx =
      build_app_context(embedded::assets(), embedded::script_hashes(), embedded::page_hashes());
  // The handler claims no command, so a command that passes the checks but belongs to no plugin
  // ends as unknown.
  auto built = Builder().invoke_handler([](Invoke&) { return false; }).build(std::move(ctx));
  ASSERT_TRUE(built);
  AppHandle app = built.value();
  const std::string key = app->new_page();
  std::vector<Recorded> got;
  auto call = [&](const std::string& cmd, const std::string& with_key) {
    json msg{{"cmd", cmd}, {"args", json::object()}};
    if (!with_key.empty()) msg["key"] = with_key;
    app->handle_message(msg.dump(), std::make_shared<RecordingSink>(got));
    // Read straight after the call, so the reply has to be recorded before `handle_message`
    // returns.
    return got.back();
  };
  EXPECT_EQ(call("plugin:app|name", key).value, "Velquor API Dravin");
  EXPECT_EQ(call("plugin:window|set_title", key).value,
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(call("plugin:log|log", key).value, "Command plugin:log|log not allowed by ACL");
  // This text differs from the refusals above: with a valid key, the program's own command gets
  // past the access check and fails only at the handler.
  EXPECT_EQ(call("db_connect", key).value, "unknown command db_connect");
  // Without the page's key even the program's own commands are refused.
  for (const std::string& k : {std::string(), std::string("0123"), key + "x"}) {
    const Recorded r = call("ping", k);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Command ping not allowed by ACL");
  }
  const std::string old = key;
  // Opening another page makes the earlier key worthless, so a command that worked at the start of
  // the test is now refused.
  app->new_page();
  EXPECT_EQ(call("plugin:app|name", old).value, "Command plugin:app|name not allowed by ACL");
}
