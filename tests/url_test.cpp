/*
 * Runs the URL Standard's shared cases through Url::parse and compares each part of the result.
 * The parser is called without a base, so depends_on_base first sorts out the cases whose result
 * would need one, and these are counted as skipped. Each remaining case must either fail as the
 * data says or match in all ten fields. Mismatches are reported one by one, and the totals are
 * printed and compared at the end.
 */
#include "links/url.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/url_test_data.hpp"

using nlohmann::json;
using url::Url;

namespace {

// Whether the standard would read `input` against `base`: a relative reference, or the
// base's own special scheme without two slashes after it ("http:foo" with an http base).
bool depends_on_base(std::string input, const json& base) {
  if (base.is_null()) return false;
  std::string cleaned;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  // Leading control characters and spaces are stripped as well. The length 2 keeps the NUL in the
  // set; tab, LF and CR are left out because they are already gone.
  const auto first = cleaned.find_first_not_of(std::string("\0 ", 2) +
                                               "\x01\x02\x03\x04\x05\x06"
                                               "\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14"
                                               "\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f");
  // An input with nothing left refers to the base itself.
  if (first == std::string::npos) return true;
  cleaned.erase(0, first);
  if (cleaned.empty() || !std::isalpha(static_cast<unsigned char>(cleaned[0]))) return true;
  std::size_t i = 1;
  while (i < cleaned.size() && (std::isalnum(static_cast<unsigned char>(cleaned[i])) ||
                                cleaned[i] == '+' || cleaned[i] == '-' || cleaned[i] == '.'))
    ++i;
  // No colon right after the scheme characters means a relative reference: "a/b:c" stops at the
  // slash.
  if (i == cleaned.size() || cleaned[i] != ':') return true;
  std::string scheme = cleaned.substr(0, i);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto base_url = Url::parse(base.get<std::string>());
  if (!base_url || base_url.value().scheme() != scheme || !base_url.value().is_special())
    return false;
  const std::string rest = cleaned.substr(i + 1);
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  return !(rest.size() >= 2 && slash(rest[0]) && slash(rest[1]));
}

std::string search_of(const Url& u) {
  const auto q = u.query();
  return q && !q->empty() ? "?" + std::string(*q) : "";
}

std::string hash_of(const Url& u) {
  const auto f = u.fragment();
  return f && !f->empty() ? "#" + std::string(*f) : "";
}

}  // namespace

TEST(UrlTestData, EveryAbsoluteInputMatchesTheStandard) {
  const json data = testsupport::load_url_test_data();
  int ran = 0, passed = 0, skipped = 0;
  for (const json& c : data) {
    // Entries that are not objects hold no test case.
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    if (depends_on_base(input, c["base"])) {
      ++skipped;
      continue;
    }
    ++ran;
    const auto parsed = Url::parse(input);
    if (c.value("failure", false)) {
      if (!parsed) {
        ++passed;
      } else {
        ADD_FAILURE() << "expected failure: " << json(input) << " gave " << parsed->href();
      }
      continue;
    }
    if (!parsed) {
      ADD_FAILURE() << json(input) << " failed: " << url::describe(parsed.error());
      continue;
    }
    const Url& u = parsed.value();
    // A URL without a host is compared as an empty hostname.
    const std::string hostname(u.host().value_or(""));
    const std::string port = u.port() ? std::to_string(*u.port()) : "";
    const json got = {
        {"href", u.href()},
        {"protocol", u.scheme() + ":"},
        {"username", u.username()},
        {"password", u.password()},
        {"hostname", hostname},
        {"host", port.empty() ? hostname : hostname + ":" + port},
        {"port", port},
        {"pathname", u.path()},
        {"search", search_of(u)},
        {"hash", hash_of(u)},
    };
    // Several wrong fields give several failures, but the case still counts once: ok adds 1 or 0
    // to passed.
    bool ok = true;
    for (const auto& item : got.items()) {
      if (c[item.key()] != item.value()) {
        ok = false;
        ADD_FAILURE() << json(input) << " " << item.key() << ": got " << item.value() << ", want "
                      << c[item.key()];
      }
    }
    passed += ok;
  }
  std::cout << "url test data: ran " << ran << ", passed " << passed << ", skipped " << skipped
            << " (results that depend on the base URL)\n";
  EXPECT_EQ(passed, ran);
}
