// Reading command arguments by kind: what each kind takes, what absent and null mean, and the
// rejections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/forward.hpp"

using commands::Kind;
using commands::read_arg;
using ipc::json;
using testing::HasSubstr;
using testing::Not;

namespace {

// A discarded value is distinct from null, so one table column can hold both "the key is missing"
// and "the key is there and null". The loop below tests for it and never stores it in the
// arguments.
const json kAbsent = json::value_t::discarded;
// Given is a success that carries a value, NotGiven a success with an empty optional, and Rejected
// an error text.
enum Outcome { Given, NotGiven, Rejected };

struct Case {
  Kind kind;
  json value;  // kAbsent: the key is missing
  Outcome outcome;
};

}  // namespace

// In these rows an Opt kind turns absent or null into NotGiven, while the plain kinds reject both.
// Json differs: null is a value there, and only a missing key is rejected. Integer kinds go by the
// JSON type as well as the range: 65535 fits U16 and 65536 does not, but 80.0 is refused too
// because it is a float, as is 1e3 for U64.
TEST(ArgumentKinds, AcceptAbsentNullWrongTypeAndRange) {
  const std::vector<Case> cases = {
      {Kind::Text, "", Given},
      {Kind::Text, kAbsent, Rejected},
      {Kind::Text, nullptr, Rejected},
      {Kind::Text, 1, Rejected},
      {Kind::OptText, "x", Given},
      {Kind::OptText, kAbsent, NotGiven},
      {Kind::OptText, nullptr, NotGiven},
      {Kind::OptText, true, Rejected},
      {Kind::Json, nullptr, Given},
      {Kind::Json, json::array(), Given},
      {Kind::Json, kAbsent, Rejected},
      {Kind::OptJson, json::object(), Given},
      {Kind::OptJson, nullptr, NotGiven},
      {Kind::OptJson, kAbsent, NotGiven},
      {Kind::Bool, false, Given},
      {Kind::Bool, nullptr, Rejected},
      {Kind::Bool, "true", Rejected},
      {Kind::Bool, 1, Rejected},
      {Kind::OptBool, kAbsent, NotGiven},
      {Kind::OptBool, "false", Rejected},
      {Kind::U16, 0, Given},
      {Kind::U16, 65535, Given},
      {Kind::U16, 65536, Rejected},
      {Kind::U16, -1, Rejected},
      {Kind::U16, 80.0, Rejected},
      {Kind::U16, "80", Rejected},
      {Kind::U16, kAbsent, Rejected},
      {Kind::OptU32, 4294967295ULL, Given},
      {Kind::OptU32, 4294967296ULL, Rejected},
      {Kind::OptU32, 5.5, Rejected},
      {Kind::OptU32, nullptr, NotGiven},
      {Kind::U64, 18446744073709551615ULL, Given},
      {Kind::U64, -5, Rejected},
      {Kind::U64, 1e3, Rejected},
      {Kind::U64, nullptr, Rejected},
      {Kind::OptTextList, json::array({"a", ""}), Given},
      {Kind::OptTextList, json::array({"a", nullptr}), Rejected},
      {Kind::OptTextList, "a", Rejected},
      {Kind::OptTextOrNullList, json::array({"a", nullptr}), Given},
      {Kind::OptTextOrNullList, json::array({1}), Rejected},
      {Kind::TextPairs, json::array(), Given},
      {Kind::TextPairs, json::array({json::array({"k", "v"})}), Given},
      {Kind::TextPairs, json::array({json::array({"k", "v", "w"})}), Rejected},
      {Kind::TextPairs, json::array({json::array({"k", 1})}), Rejected},
      {Kind::TextPairs, kAbsent, Rejected},
      {Kind::TextPairs, nullptr, Rejected},
      {Kind::OptBytes, json::array({0, 255}), Given},
      {Kind::OptBytes, json::array({256}), Rejected},
      {Kind::OptBytes, json::array({-1}), Rejected},
      {Kind::OptBytes, json::array({1.5}), Rejected},
      {Kind::OptTextMap, json{{"a", "b"}}, Given},
      {Kind::OptTextMap, json{{"a", 1}}, Rejected},
      {Kind::OptTextMap, json::array(), Rejected},
      {Kind::OptTextMap, nullptr, NotGiven},
  };
  for (const Case& c : cases) {
    json args = json::object();
    // For an absent row the key must not be created at all; a null under it would test a different
    // case.
    if (!c.value.is_discarded()) args["someKey"] = c.value;
    auto r = read_arg(framework::args::Source("some_command", args), "someKey", c.kind);
    // All rows share the assertions below, so the kind's number and the arguments are what
    // identify a failing row.
    const std::string what = std::to_string(static_cast<int>(c.kind)) + " " + args.dump();
    switch (c.outcome) {
      case Given:
        ASSERT_TRUE(r) << what << ": " << r.error();
        ASSERT_TRUE(r.value().has_value()) << what;
        // The comparison is with the input itself: a value that was read comes back as the same
        // JSON, with nothing trimmed or converted.
        EXPECT_EQ(*r.value(), c.value) << what;
        break;
      case NotGiven:
        ASSERT_TRUE(r) << what << ": " << r.error();
        // An empty optional is not the same as a held null, which is what Kind::Json gives for a
        // null argument.
        EXPECT_FALSE(r.value().has_value()) << what;
        break;
      case Rejected:
        ASSERT_FALSE(r) << what;
        EXPECT_THAT(r.error(), HasSubstr("some_command")) << what;
        EXPECT_THAT(r.error(), HasSubstr("`someKey`")) << what;
        break;
    }
  }
}

TEST(ArgumentKinds, ArgumentsOfANonObjectAreAbsent) {
  // An array has no keys, so the lookup finds nothing: the optional kind reads as not given and
  // the required one is rejected.
  const json args = json::array({"x"});
  auto r = read_arg(framework::args::Source("c", args), "k", Kind::OptText);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value().has_value());
  EXPECT_FALSE(read_arg(framework::args::Source("c", args), "k", Kind::Text));
}

// Values may be passwords or tokens; a rejection names the key and the command only.
TEST(ArgumentKinds, RejectionsNeverRepeatTheValue) {
  const std::string secret = "hunter2-secret-token";
  // Each row is built to be refused by its kind, with the text either the bad value itself or next
  // to the bad part, as in the list whose second item is 1.
  const std::vector<std::pair<Kind, json>> cases = {
      {Kind::Bool, secret},
      {Kind::U16, secret},
      {Kind::OptTextList, json::array({secret, 1})},
      {Kind::OptTextMap, json{{"a", secret}, {"b", 2}}},
      {Kind::TextPairs, json::array({json::array({secret, secret, secret})})},
  };
  for (const auto& [kind, value] : cases) {
    json args = {{"password", value}};
    auto r = read_arg(framework::args::Source("auth_login", args), "password", kind);
    ASSERT_FALSE(r);
    // Looking for the first seven characters also catches a message that quotes a shortened value.
    EXPECT_THAT(r.error(), Not(HasSubstr("hunter2"))) << r.error();
  }
}
