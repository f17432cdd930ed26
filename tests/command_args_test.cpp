/*
 * Tests the readers that take typed values out of a command's JSON arguments. Each case goes
 * through `read`, which calls one reader on a fixed command and key and folds the result into a
 * single JSON value: the value itself, "absent", or the error text. That lets one equality check
 * cover success, absence and failure.
 */
#include "framework/command_args.hpp"

#include <gtest/gtest.h>

using namespace framework;
using json = nlohmann::json;

namespace {

// Reads `key` of `args` with the reader and gives the value as JSON, or "error: <text>".
template <class Read>
json read(Read reader, const json& args) {
  auto r = reader(args::Source("cmd", args), "k");
  if (!r) return "error: " + r.error();
  // Decided at compile time: only readers of optional arguments return something with `has_value`.
  // Their value needs two dereferences, one for the result and one for the optional.
  if constexpr (requires { r->has_value(); }) {
    if (!r->has_value()) return "absent";
    return json(**r);
  } else {
    return json(*r);
  }
}

constexpr auto missing = "error: command cmd: missing required argument `k`";

}  // namespace

TEST(CommandArgs, KindsAcceptOnlyTheirOwnJsonType) {
  using args::Result;
  // The lambdas give every reader the same two-argument shape, so `read` can take any of them.
  const auto text = [](auto s, auto k) { return args::text(s, k); };
  const auto opt_text = [](auto s, auto k) { return args::opt_text(s, k); };
  const auto value = [](auto s, auto k) { return args::value(s, k); };
  const auto opt_value = [](auto s, auto k) { return args::opt_value(s, k); };
  const auto boolean = [](auto s, auto k) { return args::boolean(s, k); };
  const auto opt_bool = [](auto s, auto k) { return args::opt_boolean(s, k); };
  const auto u16 = [](auto s, auto k) { return args::u16(s, k); };
  const auto u32 = [](auto s, auto k) { return args::opt_u32(s, k); };
  const auto u64 = [](auto s, auto k) { return args::u64(s, k); };
  const json absent = json::object();
  // A null is not the same as a missing key. `text` calls it a wrong type, the optional readers
  // take it as absent, and `value` returns it as a value.
  const json null = {{"k", nullptr}};
  auto with = [](json v) { return json{{"k", std::move(v)}}; };

  EXPECT_EQ(read(text, with("x")), "x");
  EXPECT_EQ(read(text, absent), missing);
  EXPECT_EQ(read(text, null), "error: command cmd: argument `k` must be a string, found null");
  EXPECT_EQ(read(text, with(5)),
            "error: command cmd: argument `k` must be a string, found an integer");
  EXPECT_EQ(read(opt_text, absent), "absent");
  EXPECT_EQ(read(opt_text, null), "absent");
  EXPECT_EQ(read(text, json::array({1})), missing);  // not an object: no keys

  EXPECT_EQ(read(value, null), nullptr);
  EXPECT_EQ(read(value, absent), missing);
  EXPECT_EQ(read(opt_value, null), "absent");
  EXPECT_EQ(read(opt_value, with(json{{"a", 1}})), (json{{"a", 1}}));

  EXPECT_EQ(read(boolean, with(true)), true);
  EXPECT_EQ(read(boolean, with("true")),
            "error: command cmd: argument `k` must be true or false, found a string");
  EXPECT_EQ(read(opt_bool, absent), "absent");

  EXPECT_EQ(read(u16, with(65535)), 65535);
  // 70000 is an integer but above 65535, so the message names the range and still says an integer
  // was found.
  EXPECT_EQ(
      read(u16, with(70000)),
      "error: command cmd: argument `k` must be an integer from 0 to 65535, found an integer");
  EXPECT_EQ(read(u32, with(4294967295u)), 4294967295u);
  // The last value is 2^32, one more than the largest number accepted above.
  for (const json& bad : {json(5.5), json(-1), json("5"), json(4294967296u)}) {
    EXPECT_TRUE(read(u32, with(bad)).get<std::string>().starts_with("error: ")) << bad;
  }
  EXPECT_EQ(read(u32, null), "absent");
  EXPECT_EQ(read(u64, with(18446744073709551615ull)), 18446744073709551615ull);
  // Refused although it is a whole number: what counts is the JSON type, and 1.0 is stored as
  // floating point.
  EXPECT_EQ(read(u64, with(1.0)),
            "error: command cmd: argument `k` must be an integer from 0 to 18446744073709551615, "
            "found a fractional number");
}

TEST(CommandArgs, ListsMapsAndChoices) {
  auto with = [](json v) { return json{{"k", std::move(v)}}; };
  const auto texts = [](auto s, auto k) { return args::opt_text_list(s, k); };
  // This reader returns a list of optional strings, so the lambda rebuilds it as JSON, with null
  // for each empty item, to give `read` something it can compare.
  const auto nullable = [](auto s, auto k) -> args::Result<std::optional<json>> {
    auto r = args::opt_text_or_null_list(s, k);
    if (!r) return unexpected(r.error());
    if (!*r) return std::optional<json>();
    json out = json::array();
    for (const auto& item : **r) out.push_back(item ? json(*item) : json(nullptr));
    return std::optional<json>(out);
  };
  const auto pairs = [](auto s, auto k) { return args::text_pairs(s, k); };
  const auto bytes = [](auto s, auto k) { return args::opt_bytes(s, k); };
  const auto map = [](auto s, auto k) { return args::opt_text_map(s, k); };
  const auto mode = [](auto s, auto k) { return args::one_of(s, k, {"local", "lan"}); };
  auto failed = [](const json& j) {
    // The type is tested first because `get` throws when the value is not a string.
    return j.is_string() && j.get<std::string>().starts_with("error: ");
  };

  EXPECT_EQ(read(texts, with({"a", "b"})), json({"a", "b"}));
  // A null inside the list is an error for this reader, while the next one keeps it as an item.
  EXPECT_TRUE(failed(read(texts, with({"a", nullptr}))));
  EXPECT_EQ(read(nullable, with({"a", nullptr})), json({"a", nullptr}));
  EXPECT_TRUE(failed(read(nullable, with({1}))));
  // The arrays are spelled out because nlohmann::json reads a braced list of pairs that start with
  // a string as an object: {{"a", "b"}} would become {"a":"b"}. The map case below relies on just
  // that.
  const json pair = json::array({json::array({"a", "b"})});
  EXPECT_EQ(read(pairs, with(pair)), pair);
  EXPECT_TRUE(failed(read(pairs, with(json::array({json::array({"a", "b", "c"})})))));
  EXPECT_TRUE(failed(read(pairs, with(json::array({json::array({"a", 1})})))));
  EXPECT_EQ(read(pairs, json::object()), missing);
  EXPECT_EQ(read(bytes, with({0, 255})), json({0, 255}));
  // 256 is one past the largest byte, and a single bad item fails the whole list.
  EXPECT_TRUE(failed(read(bytes, with({256}))));
  EXPECT_EQ(read(map, with({{"h", "v"}})), (json{{"h", "v"}}));
  EXPECT_TRUE(failed(read(map, with({{"h", 1}}))));
  EXPECT_EQ(read(mode, with("lan")), "lan");
  // Choices are compared with case, and the message lists them in the order they were given.
  EXPECT_EQ(read(mode, with("LAN")),
            "error: command cmd: argument `k` must be one of \"local\", \"lan\", found a string");
}
