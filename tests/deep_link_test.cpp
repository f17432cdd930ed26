/*
 * Runs link texts through parse_deep_link and then dispatch, and compares the result as one
 * string. The helper outcome() does both steps and flattens what comes back: a refusal becomes its
 * display text, an accepted link becomes "auth " or "run " followed by its JSON. That lets most
 * tests be tables of a link and the string it must give. run_link() builds the links with escaped
 * parameters, so that odd characters reach the checks on the decoded value. The host list and the
 * database hint are also tested by direct calls.
 */
#include "links/deep_link.hpp"

#include <gtest/gtest.h>

using deep_link::DeepLinkAction;
using deep_link::dispatch;
using deep_link::parse_deep_link;

namespace {

// Escapes each byte that is not an ASCII letter or digit, more than a URL needs, so a value can
// hold "&", "#", blanks or line ends and arrive unchanged. It works on bytes, so UTF-8 text comes
// out as one escape per byte.
std::string encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because std::isalnum is undefined for negative values and the shift below must give
  // an index from 0 to 15.
  for (unsigned char c : value) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high half of the byte, then the low half: ":" is 0x3A, so 3 and 10 pick "3" and "A"
      // and give %3A.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

using Query = std::vector<std::pair<std::string, std::string>>;

std::string run_link(const Query& query) {
  std::string link = "velquor://run";
  char sep = '?';
  for (const auto& [name, value] : query) {
    link += sep + encode(name) + "=" + encode(value);
    sep = '&';
  }
  return link;
}

// What a link comes to: the refusal's display text, or the JSON form of the action.
std::string outcome(std::string_view text) {
  // A link that does not parse ends here, so dispatch sees only links with a scheme and command
  // already accepted.
  auto link = parse_deep_link(text);
  if (!link) return link.error().display();
  auto action = dispatch(std::move(link.value()));
  if (!action) return action.error().display();
  if (auto* auth = std::get_if<DeepLinkAction::AuthCallback>(&action.value().kind))
    return "auth " + deep_link::to_json(deep_link::AuthCallbackPayload{auth->code}).dump();
  // std::get throws if the action is neither of the two kinds, so a new kind fails the test
  // instead of being printed as a run.
  return "run " +
         deep_link::to_json_text(std::get<DeepLinkAction::ConfirmRun>(action.value().kind).payload);
}

// Returns a reference into the list, which therefore has to be non-empty and to outlive the call.
const std::string& cloud_host() { return deep_link::allowed_download_hosts().front(); }

std::string cloud(std::string_view path = "/bundle.zip") {
  return "https://" + cloud_host() + std::string(path);
}

// Writes the JSON by hand, with fixed key order and no escaping, so the values must hold no quotes
// or backslashes. No "db_hint" key appears, which matches payloads without a hint.
std::string run_json(std::string_view id, std::string_view type, std::string_view url) {
  return "run {\"generation_id\":\"" + std::string(id) + "\",\"api_type\":\"" + std::string(type) +
         "\",\"download_url\":\"" + std::string(url) + "\"}";
}

// Only the start of the text. The reason follows in parentheses and differs from case to case.
const std::string kBadUrl = "invalid parameter: downloadUrl";

}  // namespace

TEST(DeepLinkParse, CommandAndDecodedQuery) {
  const auto link =
      parse_deep_link("VELQUOR://Run%41/ignored/path?a=1&a=2&b=x+y&c=%2B&&d&=e&f=%FF&%41=%zz#frag");
  ASSERT_TRUE(link) << link.error().display();
  EXPECT_EQ(link.value().command, "Run%41");  // an opaque host keeps case and escapes
  // Traced from the query: the last "a" wins; "+" is a blank and %2B a plus; "&&" adds nothing;
  // "d" has an empty value and "=e" an empty name; the lone byte %FF is not UTF-8 and becomes
  // U+FFFD; %41 decodes to the name "A", while %zz is no escape and stays as it is.
  const deep_link::Params want = {{"a", "2"}, {"b", "x y"},          {"c", "+"},  {"d", ""},
                                  {"", "e"},  {"f", "\xEF\xBF\xBD"}, {"A", "%zz"}};
  EXPECT_EQ(link.value().params, want);
}

TEST(DeepLinkParse, RefusalsWithTheirTexts) {
  // The second and third have the right scheme but no host, which is where the command is read
  // from. The last has a host, but a blank is not allowed in one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://auth-callback?code=x", "not a velquor:// URL (got scheme \"http\")"},
      {"velquor:auth-callback?code=x", "URL missing command segment (velquor://<command>?...)"},
      {"velquor://?code=x", "URL missing command segment (velquor://<command>?...)"},
      {"auth-callback?code=x", "URL parse failed: relative URL without a base"},
      {"velquor://a b/", "URL parse failed: invalid character in host"},
  };
  for (const auto& [text, display] : cases) EXPECT_EQ(outcome(text), display) << text;
  EXPECT_EQ(std::string_view("URL missing command segment (velquor://<command>?...)").size(), 53u);
}

TEST(DeepLinkDispatch, AuthCallback) {
  // An empty code is passed on, since only a missing parameter is refused here. Command and
  // parameter names are matched by case, and the last of a repeated parameter counts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"velquor://auth-callback?code=abc&other=1", "auth {\"code\":\"abc\"}"},
      {"velquor://auth-callback?code=", "auth {\"code\":\"\"}"},
      {"velquor://auth-callback?code=1&code=2", "auth {\"code\":\"2\"}"},
      {"velquor://auth-callback", "missing required parameter: code"},
      {"velquor://auth-callback?Code=x", "missing required parameter: code"},
      {"velquor://Auth-Callback?code=x", "unknown command: Auth-Callback"},
      {"velquor://other", "unknown command: other"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(outcome(text), want) << text;
}

TEST(DeepLinkDispatch, DownloadUrlOnlyFromTheCloudOrLoopback) {
  std::string upper = cloud();
  // Raises scheme, host and path alike. Parsing lowers the first two and leaves the path alone,
  // hence /BUNDLE.ZIP in the expected address.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {cloud(), cloud()},
      {upper, cloud("/BUNDLE.ZIP")},  // stored as the parser's normalised href
      {"https://" + cloud_host() + ":8443/a/../b?x=1", "https://" + cloud_host() + ":8443/b?x=1"},
      {"http://localhost:8080/b.zip", "http://localhost:8080/b.zip"},
      {"http://LOCALHOST/b.zip", "http://localhost/b.zip"},
      {"http://127.0.0.1/b", "http://127.0.0.1/b"},
      {"http://0x7f.1/b", "http://127.0.0.1/b"},
      {"http://[0:0::1]:9/b", "http://[::1]:9/b"},
      {"https://elsewhere.example/b.zip", kBadUrl},
      {"https://" + cloud_host() + ".evil.example/b.zip", kBadUrl},
      {"https://localhost/b.zip", kBadUrl},
      {"http://" + cloud_host() + "/b.zip", kBadUrl},
      {"http://localhost./b.zip", kBadUrl},
      {"http://127.0.0.2/b.zip", kBadUrl},
      {"ftp://localhost/b.zip", kBadUrl},
      {"file:///tmp/b.zip", kBadUrl},
      {"http://user@localhost/b.zip", kBadUrl},
      {"https://u:p@" + cloud_host() + "/b.zip", kBadUrl},
      {"http://localhost\\b.zip", kBadUrl},
      {"http:\\\\localhost/b.zip", kBadUrl},
      {cloud("/a b.zip"), kBadUrl},
      {" " + cloud(), kBadUrl},
      {cloud() + "\n", kBadUrl},
      {"", kBadUrl},
      {"not a url", kBadUrl},
  };
  for (const auto& [download, want] : cases) {
    // Sent through run_link so that the line end, the backslashes and the inner "?" stay part of
    // the one parameter.
    const std::string got = outcome(run_link({{"downloadUrl", download}}));
    if (want == kBadUrl)
      EXPECT_EQ(got.substr(0, kBadUrl.size()), kBadUrl) << download;
    else
      EXPECT_EQ(got, run_json("unknown", "rest", want)) << download;
  }
}

TEST(DeepLinkDownloadHosts, RunTimeSettingsBeforeBuildTimeOnes) {
  using Hosts = std::vector<std::string>;
  // Null and empty settings mean the same: not set.
  EXPECT_EQ(deep_link::download_hosts(nullptr, nullptr), deep_link::download_hosts("", ""));
  // The second setting is a whole address, of which only the host is kept, in lower case and
  // without its port.
  EXPECT_EQ(deep_link::download_hosts(nullptr, "https://Console.Example.Test:8443/app"),
            Hosts{"console.example.test"});
  // The first setting is a comma-separated list; blanks around a name and empty entries are
  // dropped. Once it names a host, the second setting adds nothing: console.example.test is
  // absent.
  EXPECT_EQ(deep_link::download_hosts("a.example, B.example,,", "https://console.example.test"),
            (Hosts{"a.example", "b.example"}));
}

TEST(DeepLinkDispatch, RefusedDownloadNamesTheHostAndWhy) {
  // The host stands in front of the reason when one could be read, and is left out for the last
  // two. The fourth case also shows the order of checks: its host is not allowed either, but the
  // user name and password are reported.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://evil.example.net/x.zip",
       "evil.example.net: evil.example.net is not a download host of the Velquor cloud."},
      {"http://127.0.0.2/b.zip",
       "127.0.0.2: Downloads from 127.0.0.2 over plain http are refused: only https from the "
       "Velquor cloud, or this computer."},
      {"ftp://localhost/b.zip", "localhost: Only https download addresses are accepted, not ftp:."},
      {"https://u:p@evil.example.net/b.zip",
       "evil.example.net: The download address carries a user name or password."},
      {"https://x/a b.zip", "The download address holds blanks or backslashes."},
      {"notaurl", "The download address is not a valid address."},
  };
  for (const auto& [download, why] : cases)
    EXPECT_EQ(outcome(run_link({{"downloadUrl", download}})), kBadUrl + " (" + why + ")")
        << download;
}

TEST(DeepLinkDispatch, ParameterAliasesAndPrecedence) {
  const std::string ok = cloud();
  // A name that is present decides, even with an empty or bad value: generationId "-x" is refused
  // although generation_id holds a good one, and an empty type is not replaced by api_type. Errors
  // name the preferred spelling, so a bad api_type is reported as "type". Without an id or type
  // the payload says "unknown" and "rest".
  const std::vector<std::pair<Query, std::string>> cases = {
      {{}, "missing required parameter: downloadUrl"},
      {{{"download_url", ok}}, run_json("unknown", "rest", ok)},
      // The camel-case name wins even when its value then fails.
      {{{"downloadUrl", "https://elsewhere.example/"}, {"download_url", ok}},
       kBadUrl + " (elsewhere.example: elsewhere.example is not a download host of the Velquor "
                 "cloud.)"},
      {{{"download_url", ok}, {"generation_id", "g1"}, {"api_type", "graphql"}},
       run_json("g1", "graphql", ok)},
      {{{"downloadUrl", ok}, {"generationId", "-x"}, {"generation_id", "g1"}},
       "invalid parameter: generationId"},
      {{{"downloadUrl", ok}, {"type", "grpc"}, {"api_type", "soap"}},
       run_json("unknown", "grpc", ok)},
      {{{"downloadUrl", ok}, {"type", "mcp"}}, run_json("unknown", "mcp", ok)},
      {{{"downloadUrl", ok}, {"type", ""}, {"api_type", "rest"}}, "invalid parameter: type"},
      {{{"downloadUrl", ok}, {"api_type", "REST"}}, "invalid parameter: type"},
      {{{"downloadUrl", ok}, {"type", "websocket"}}, "invalid parameter: type"},
      // The download URL is checked first, then the generation id, then the type.
      {{{"downloadUrl", "ftp://x/"}, {"generationId", "-"}, {"type", "x"}},
       kBadUrl + " (x: Only https download addresses are accepted, not ftp:.)"},
      {{{"downloadUrl", ok}, {"generationId", "-"}, {"type", "x"}},
       "invalid parameter: generationId"},
  };
  for (const auto& [query, want] : cases)
    EXPECT_EQ(outcome(run_link(query)), want) << run_link(query);
}

TEST(DeepLinkDispatch, GenerationIdPattern) {
  const std::string ok = cloud();
  const std::string bad = "invalid parameter: generationId";
  // One to 128 characters, the first a letter or digit, the others also "-" or "_". The 128 and
  // 129 cases sit on either side of the limit, and the last case shows that letters outside ASCII
  // do not count.
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"7a-_Z9", true},
      {"a", true},
      {"-a", false},
      {"_a", false},
      {"", false},
      {"a.b", false},
      {"a b", false},
      {"caf\xC3\xA9", false},
  };
  for (const auto& [id, accepted] : cases) {
    const std::string got = outcome(run_link({{"downloadUrl", ok}, {"generationId", id}}));
    EXPECT_EQ(got, accepted ? run_json(id, "rest", ok) : bad) << id;
  }
}

TEST(DeepLinkDispatch, DatabaseHint) {
  Query query = {{"downloadUrl", cloud()}};
  // Each key gets its own value, such as "v-dbPort", so a hint stored under the wrong key would
  // show.
  for (const char* key : {"dbKind", "dbHost", "dbPort", "dbDatabase", "dbUser", "dbUseSsl",
                          "dbAccount", "dbWarehouse", "dbSchema", "dbRole", "dbRegion"})
    query.emplace_back(key, std::string("v-") + key);
  query.emplace_back("dbPassword", "secret");  // not a hint key
  query.emplace_back("db_host", "alias");      // hint keys have no aliases
  auto link = parse_deep_link(run_link(query));
  ASSERT_TRUE(link);
  auto hint = deep_link::extract_db_hint(link.value().params);
  ASSERT_TRUE(hint);
  // Eleven, the number of keys in the loop: the two parameters added after it are not taken over.
  EXPECT_EQ(hint->size(), 11u);
  EXPECT_EQ(hint->at("dbPort"), "v-dbPort");
  EXPECT_FALSE(hint->count("dbPassword"));

  // An empty value counts as absent: that key disappears while the others still make a hint.
  link.value().params["dbPort"] = "";
  EXPECT_FALSE(deep_link::extract_db_hint(link.value().params)->count("dbPort"));

  // The same rules through the whole path: dbUser is empty and db_host is no hint key, so only
  // dbHost reaches the JSON.
  auto action = dispatch(
      parse_deep_link(
          run_link({{"downloadUrl", cloud()}, {"dbHost", "h"}, {"dbUser", ""}, {"db_host", "x"}}))
          .value());
  ASSERT_TRUE(action);
  const auto& payload = std::get<DeepLinkAction::ConfirmRun>(action.value().kind).payload;
  EXPECT_EQ(deep_link::to_json_text(payload),
            R"({"generation_id":"unknown","api_type":"rest","download_url":")" + cloud() +
                R"(","db_hint":{"dbHost":"h"}})");

  // With nothing usable the result is no hint at all, not an empty map. "dbkind" fails on its
  // case.
  const deep_link::Params empty_hints = {{"dbHost", ""}, {"dbkind", "pg"}};
  EXPECT_FALSE(deep_link::extract_db_hint(empty_hints));
}
