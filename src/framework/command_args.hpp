// Reading command arguments by kind from the invocation's argument object. No value is
// converted between JSON types; an optional argument that is absent or null is not given.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/invoke.hpp"

namespace framework::args {

template <class T>
using Result = Expected<T, std::string>;

struct Source {
  std::string_view command;
  const json& args;
  Source(const Invoke& inv) : command(inv.name), args(inv.args) {}  // NOLINT: implicit on purpose
  Source(std::string_view c, const json& a) : command(c), args(a) {}
};

Result<std::string> text(Source s, std::string_view key);
Result<std::optional<std::string>> opt_text(Source s, std::string_view key);
// Any JSON value; null is a value.
Result<json> value(Source s, std::string_view key);
// Any JSON value but null.
Result<std::optional<json>> opt_value(Source s, std::string_view key);
Result<bool> boolean(Source s, std::string_view key);
Result<std::optional<bool>> opt_boolean(Source s, std::string_view key);
Result<std::uint16_t> u16(Source s, std::string_view key);
Result<std::optional<std::uint32_t>> opt_u32(Source s, std::string_view key);
Result<std::uint64_t> u64(Source s, std::string_view key);
Result<std::optional<std::vector<std::string>>> opt_text_list(Source s, std::string_view key);
Result<std::optional<std::vector<std::optional<std::string>>>> opt_text_or_null_list(
    Source s, std::string_view key);
Result<std::vector<std::pair<std::string, std::string>>> text_pairs(Source s, std::string_view key);
Result<std::optional<std::vector<std::uint8_t>>> opt_bytes(Source s, std::string_view key);
Result<std::optional<std::map<std::string, std::string>>> opt_text_map(Source s,
                                                                       std::string_view key);
// Exactly one of the given texts.
Result<std::string> one_of(Source s, std::string_view key,
                           std::initializer_list<std::string_view> choices);

}  // namespace framework::args
