// servers_proxy_request: the loopback checks on the path, and the HTTP exchange with a real
// loopback server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/servers.hpp"
#include "support/async.hpp"
#include "support/http_stub.hpp"

using ipc::json;
using servers::build_upstream_url;
using servers::to_str;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(ProxyPath, QuotedWithEscapes) {
  EXPECT_EQ(to_str(""), "\"\"");
  EXPECT_EQ(to_str("/a\"b\\c"), R"("/a\"b\\c")");
  // The length of 4 keeps the trailing NUL, which a plain literal would lose.
  EXPECT_EQ(to_str(std::string("\n\r\t\0", 4)), R"("\n\r\t\0")");
  // Control characters without a short form, and the invisible U+200B, are written as hexadecimal
  // code points without leading zeros. The printable é in the next check stays as it is.
  EXPECT_EQ(to_str("\x01\x7f/\u200b"), R"("\u{1}\u{7f}/\u{200b}")");
  EXPECT_EQ(to_str("/caf\u00e9 ?"), "\"/caf\u00e9 ?\"");
}

TEST(ProxyPath, OnlyAbsoluteLoopbackPathsReachTheEntrysPort) {
  const std::string invalid =
      "invalid proxy path (must be an absolute loopback path, not an authority): ";
  struct Case {
    std::uint16_t port;
    std::string path;
    std::string url;    // when accepted
    std::string error;  // when refused
  };
  const std::vector<Case> cases = {
      {8080, "/openapi.json", "http://127.0.0.1:8080/openapi.json", ""},
      {8080, "/a/./b/../c?q=1&r=%20#frag", "http://127.0.0.1:8080/a/c?q=1&r=%20#frag", ""},
      {8080, "/..", "http://127.0.0.1:8080/", ""},
      {8080, "/\\127.0.0.1:8080/x", "http://127.0.0.1:8080/x", ""},
      {80, "/x", "http://127.0.0.1/x", ""},
      {8080, "", "", invalid + "\"\""},
      {8080, "graphql", "", invalid + "\"graphql\""},
      {8080, "//evil.example/x", "", invalid + "\"//evil.example/x\""},
      {8080, "/\\evil.example", "", "proxy path escaped loopback: \"/\\\\evil.example\""},
      {8080, "/\\127.0.0.1:9/x", "", "proxy path escaped loopback: \"/\\\\127.0.0.1:9/x\""},
      {8080, "/\\127.0.0.1/x", "", "proxy path escaped loopback: \"/\\\\127.0.0.1/x\""},
  };
  for (const Case& c : cases) {
    Expected<std::string, std::string> r = build_upstream_url(c.port, c.path);
    // An empty error column marks a row that must be accepted.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      EXPECT_EQ(r.value(), c.url);
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // A reference that leaves the base and does not parse fails with the parser's text.
  Expected<std::string, std::string> bad = build_upstream_url(8080, "/\\[zz]/");
  ASSERT_FALSE(bad);
  // Both refusal texts contain these words, so their absence shows that the failure came from
  // parsing.
  EXPECT_THAT(bad.error(), Not(HasSubstr("proxy path")));
}

namespace {

// Calls the command with a registry and a list of running ports that the tests fill themselves,
// and waits for each result.
class ProxyRequest : public testing::Test {
 protected:
  CommandResult call(const std::string& key, std::string method, std::string path,
                     std::optional<servers::Headers> headers = std::nullopt,
                     std::optional<std::string> body = std::nullopt) {
    return block_on(rt_.executor(), servers::servers_proxy_request(
                                        previews_, key, std::move(method), std::move(path),
                                        std::move(headers), std::move(body)));
  }
  // Both steps are needed: without the registry entry the key is unknown, and without the started
  // port the command refuses to connect to it.
  void expose(const std::string& key, std::uint16_t port) {
    registry_->register_entry(key, port, ExposureMode::Local);
    previews_.ports->started(port);
  }

  runtime::Runtime rt_{2};
  // Declared before previews_, whose initializer copies this pointer, so that the tests and the
  // command work on the same registry.
  std::shared_ptr<ExposureRegistry> registry_ = std::make_shared<ExposureRegistry>();
  servers::Previews previews_{registry_, std::make_shared<PreviewPorts>(),
                              std::make_shared<LanForwarders>()};
};

}  // namespace

TEST_F(ProxyRequest, SendsWhatItIsGivenAndAnswersStatusHeadersAndBody) {
  testsupport::HttpStub server(
      "HTTP/1.1 201 Created\r\n"
      "Set-Cookie: a=1\r\n"
      "Content-Type: text/plain\r\n"
      "set-cookie: b=2\r\n"
      "X-Odd: caf\xc3\xa9\r\n"
      "Content-Length: 5\r\n"
      "\r\n"
      "ok\xff!!");
  expose("gen-1", server.port());
  // An environment proxy would swallow the request; it is not used.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  const CommandResult r = call(
      "gen-1", "POST", "/a/../items?x=1#top",
      servers::Headers{{"Content-Type", "application/json"}, {"X-Token", "t"}, {"X-Empty", ""}},
      std::string("{}"));
  ::unsetenv("http_proxy");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value()["status"], 201);
  // Names come back in lower case and a repeated header keeps its last value, so b=2 replaces a=1.
  // The value with bytes outside ASCII becomes an empty string, but its name stays.
  EXPECT_EQ(r.value()["headers"], (json{{"set-cookie", "b=2"},
                                        {"content-type", "text/plain"},
                                        {"x-odd", ""},
                                        {"content-length", "5"}}));
  // The body is returned as valid UTF-8: the lone 0xff byte turns into the three bytes of U+FFFD,
  // so 5 received bytes become 7.
  EXPECT_EQ(r.value()["body"], "ok\xef\xbf\xbd!!");

  ASSERT_EQ(server.requests().size(), 1u);
  const std::string req = server.requests()[0];
  // The dot segments are resolved before sending, and the fragment "#top" stays behind because it
  // is not part of an HTTP request.
  EXPECT_THAT(req, StartsWith("POST /items?x=1 HTTP/1.1\r\n"));
  EXPECT_THAT(req, HasSubstr("\r\nContent-Type: application/json\r\n"));
  EXPECT_THAT(req, HasSubstr("\r\nX-Token: t\r\n"));
  // A header with an empty value is sent, not dropped.
  EXPECT_THAT(req, HasSubstr("\r\nX-Empty:\r\n"));
  EXPECT_THAT(req, HasSubstr("\r\nContent-Length: 2\r\n\r\n{}"));
  // The request has no Accept header and no form content type, as the caller gave neither.
  EXPECT_THAT(req, Not(HasSubstr("Accept")));
  EXPECT_THAT(req, Not(HasSubstr("x-www-form-urlencoded")));
}

TEST_F(ProxyRequest, AnyStatusIsAnAnswerAndRedirectsAreNotFollowed) {
  for (const char* head : {"HTTP/1.1 404 Not Found", "HTTP/1.1 302 Found\r\nLocation: /other"}) {
    // Each round has its own server and port; exposing "k" again replaces the entry from the round
    // before.
    testsupport::HttpStub server(std::string(head) + "\r\nContent-Length: 4\r\n\r\nnope");
    expose("k", server.port());
    const CommandResult r = call("k", "get", "/");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value()["body"], "nope");
    // A followed redirect would show up as a second request, for /other.
    EXPECT_EQ(server.requests().size(), 1u);
    // A lower-case method is an extension method, sent as written.
    EXPECT_THAT(server.requests()[0], StartsWith("get / HTTP/1.1\r\n"));
  }
}

TEST_F(ProxyRequest, RefusalsInTheOrderOfTheChecks) {
  EXPECT_EQ(call("unknown", "GET", "/").error(), "no registry entry for unknown");
  // Registered, but no preview server was started or listed as running on that port.
  registry_->register_entry("db", 5432, ExposureMode::Local);
  // The method is empty and the path is relative here as well, yet the port is what gets reported,
  // so that check comes first. The next call has the same two faults on a running port and fails
  // on the path.
  EXPECT_EQ(call("db", "", "x").error(), "port 5432 of db is not a running preview server's");
  // Port 1 counts as running because it was recorded as started; no connection is tried to find
  // out.
  expose("k", 1);
  EXPECT_THAT(call("k", "", "x").error(), StartsWith("invalid proxy path"));
  EXPECT_EQ(call("k", "", "/").error(), "invalid HTTP method");
  EXPECT_EQ(call("k", "GE T", "/").error(), "invalid HTTP method");
  EXPECT_EQ(call("k", "GET", "/", servers::Headers{{"Bad Name", "v"}}).error(),
            "invalid HTTP header name");
  // A line break in a value would start a header line of its own. The message names the header but
  // does not repeat the value.
  EXPECT_EQ(call("k", "GET", "/", servers::Headers{{"X-Split", "v\r\nX-Injected: 1"}}).error(),
            "invalid value for HTTP header X-Split");
  // Nothing listens on port 1.
  const CommandResult refused = call("k", "GET", "/");
  ASSERT_FALSE(refused);
  // A failed connection is an error of the command, not a status; its wording is left open.
  EXPECT_FALSE(refused.error().empty());
}
