/*
 * Takes one named argument out of a command's JSON arguments and gives back either a typed copy or
 * an error text naming the command, the key and the kind found. A public function picks a reader,
 * a small lambda that checks and copies one JSON value, and passes it to required or optional,
 * which look the key up through member and decide what absence and null mean. Readers report a
 * wrong kind through bad; an absent required key goes through missing. Nothing is kept between
 * calls and the arguments are only read, so the order of calls does not matter.
 */
#include "framework/command_args.hpp"

#include <limits>

namespace framework::args {

namespace {

// Names the JSON type only: argument values can be passwords or tokens.
std::string found(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    case json::value_t::number_float:
      return "a fractional number";
    // Signed and unsigned integers are separate types in the JSON library; both end here.
    default:
      return "an integer";
  }
}

Unexpected<std::string> missing(Source s, std::string_view key) {
  return unexpected("command " + std::string(s.command) + ": missing required argument `" +
                    std::string(key) + "`");
}

Unexpected<std::string> bad(Source s, std::string_view key, std::string_view expected,
                            const json& v) {
  return unexpected("command " + std::string(s.command) + ": argument `" + std::string(key) +
                    "` must be " + std::string(expected) + ", found " + found(v));
}

// The member, or nullptr when the key is absent (an argument object that is not an object has
// no keys).
const json* member(Source s, std::string_view key) {
  if (!s.args.is_object()) return nullptr;
  auto it = s.args.find(key);
  // The pointer leads into s.args, so it holds only as long as the argument object lives
  // unchanged.
  return it == s.args.end() ? nullptr : &*it;
}

bool is_uint(const json& v, std::uint64_t max) {
  // Unsigned goes first because is_number_integer is true for unsigned values too, and one above
  // the signed 64-bit range would turn negative when read as int64.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= max;
  if (v.is_number_integer())
    return v.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v.get<std::int64_t>()) <= max;
  return false;
}

// Absent and null both give an empty optional without calling read. A value that is present but
// wrong is still an error, so a mistyped optional argument is not silently dropped.
template <class T, class Read>
Result<std::optional<T>> optional(Source s, std::string_view key, Read read) {
  const json* v = member(s, key);
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = read(*v);
  if (!r) return unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

// Only an absent key counts as missing. A null is passed to read, so text() answers "found null"
// while value() accepts it.
template <class T, class Read>
Result<T> required(Source s, std::string_view key, Read read) {
  const json* v = member(s, key);
  if (!v) return missing(s, key);
  return read(*v);
}

// The lambda keeps views of the command and key, not copies; that holds because required and
// optional run it before they return.
auto text_reader(Source s, std::string_view key) {
  return [s, key](const json& v) -> Result<std::string> {
    if (!v.is_string()) return bad(s, key, "a string", v);
    return v.get<std::string>();
  };
}

auto bool_reader(Source s, std::string_view key) {
  return [s, key](const json& v) -> Result<bool> {
    if (!v.is_boolean()) return bad(s, key, "true or false", v);
    return v.get<bool>();
  };
}

template <class T>
auto uint_reader(Source s, std::string_view key) {
  return [s, key](const json& v) -> Result<T> {
    constexpr std::uint64_t max = std::numeric_limits<T>::max();
    if (!is_uint(v, max)) {
      return bad(s, key, "an integer from 0 to " + std::to_string(max), v);
    }
    // The range check has passed, so the cast cannot lose bits. For u16 that means 65535 is
    // accepted and 65536 is refused above.
    return static_cast<T>(v.get<std::uint64_t>());
  };
}

}  // namespace

Result<std::string> text(Source s, std::string_view key) {
  return required<std::string>(s, key, text_reader(s, key));
}

Result<std::optional<std::string>> opt_text(Source s, std::string_view key) {
  return optional<std::string>(s, key, text_reader(s, key));
}

Result<json> value(Source s, std::string_view key) {
  return required<json>(s, key, [](const json& v) -> Result<json> { return v; });
}

Result<std::optional<json>> opt_value(Source s, std::string_view key) {
  // A null does not reach this reader: optional has already turned it into an empty result.
  return optional<json>(s, key, [](const json& v) -> Result<json> { return v; });
}

Result<bool> boolean(Source s, std::string_view key) {
  return required<bool>(s, key, bool_reader(s, key));
}

Result<std::optional<bool>> opt_boolean(Source s, std::string_view key) {
  return optional<bool>(s, key, bool_reader(s, key));
}

Result<std::uint16_t> u16(Source s, std::string_view key) {
  return required<std::uint16_t>(s, key, uint_reader<std::uint16_t>(s, key));
}

Result<std::optional<std::uint32_t>> opt_u32(Source s, std::string_view key) {
  return optional<std::uint32_t>(s, key, uint_reader<std::uint32_t>(s, key));
}

Result<std::uint64_t> u64(Source s, std::string_view key) {
  return required<std::uint64_t>(s, key, uint_reader<std::uint64_t>(s, key));
}

// One item of the wrong kind fails the whole list, and the error tells that item's kind: ["a", 1]
// ends with "found an integer". An empty array gives an empty list, which differs from no list at
// all.
Result<std::optional<std::vector<std::string>>> opt_text_list(Source s, std::string_view key) {
  return optional<std::vector<std::string>>(
      s, key, [s, key](const json& v) -> Result<std::vector<std::string>> {
        const char* what = "an array of strings";
        if (!v.is_array()) return bad(s, key, what, v);
        std::vector<std::string> out;
        for (const auto& item : v) {
          if (!item.is_string()) return bad(s, key, what, item);
          out.push_back(item.get<std::string>());
        }
        return out;
      });
}

Result<std::optional<std::vector<std::optional<std::string>>>> opt_text_or_null_list(
    Source s, std::string_view key) {
  using List = std::vector<std::optional<std::string>>;
  return optional<List>(s, key, [s, key](const json& v) -> Result<List> {
    const char* what = "an array of strings or nulls";
    if (!v.is_array()) return bad(s, key, what, v);
    List out;
    for (const auto& item : v) {
      if (item.is_null()) {
        // A null item becomes an empty optional instead of being skipped, so positions are kept:
        // ["a", null, "b"] gives three entries.
        out.emplace_back();
      } else if (item.is_string()) {
        out.emplace_back(item.get<std::string>());
      } else {
        return bad(s, key, what, item);
      }
    }
    return out;
  });
}

// Pairs stay in array order and repeated first texts are kept, which a map would not do.
Result<std::vector<std::pair<std::string, std::string>>> text_pairs(Source s,
                                                                    std::string_view key) {
  using List = std::vector<std::pair<std::string, std::string>>;
  return required<List>(s, key, [s, key](const json& v) -> Result<List> {
    const char* what = "an array of [string, string] pairs";
    if (!v.is_array()) return bad(s, key, what, v);
    List out;
    for (const auto& item : v) {
      // The size is tested before the indexing, since reading past the end of a constant JSON
      // array is undefined.
      if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string()) {
        return bad(s, key, what, item);
      }
      out.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
    }
    return out;
  });
}

Result<std::optional<std::vector<std::uint8_t>>> opt_bytes(Source s, std::string_view key) {
  using List = std::vector<std::uint8_t>;
  return optional<List>(s, key, [s, key](const json& v) -> Result<List> {
    const char* what = "an array of integers from 0 to 255";
    if (!v.is_array()) return bad(s, key, what, v);
    List out;
    out.reserve(v.size());
    for (const auto& item : v) {
      // Testing the range here keeps the narrowing below exact: [0, 256] is refused as a whole
      // instead of wrapping 256 to 0.
      if (!is_uint(item, 255)) return bad(s, key, what, item);
      out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    return out;
  });
}

Result<std::optional<std::map<std::string, std::string>>> opt_text_map(Source s,
                                                                       std::string_view key) {
  using Map = std::map<std::string, std::string>;
  return optional<Map>(s, key, [s, key](const json& v) -> Result<Map> {
    const char* what = "an object of strings";
    if (!v.is_object()) return bad(s, key, what, v);
    Map out;
    // An empty object gives an empty map. The result is ordered by key, whatever the order in the
    // JSON.
    for (const auto& [k, item] : v.items()) {
      if (!item.is_string()) return bad(s, key, what, item);
      out[k] = item.get<std::string>();
    }
    return out;
  });
}

Result<std::string> one_of(Source s, std::string_view key,
                           std::initializer_list<std::string_view> choices) {
  std::string what = "one of";
  // "one of" is 6 characters long, so the first choice follows a space and later ones a comma: one
  // of "a", "b".
  for (auto c : choices)
    what += std::string(what.size() > 6 ? ", " : " ") + "\"" + std::string(c) + "\"";
  return required<std::string>(s, key, [&](const json& v) -> Result<std::string> {
    if (v.is_string()) {
      for (auto c : choices) {
        // The comparison is exact, including case. A text that matches no choice falls through to
        // the same error as a wrong kind and is reported as "a string", without its content.
        if (v.get<std::string>() == c) return std::string(c);
      }
    }
    return bad(s, key, what, v);
  });
}

}  // namespace framework::args
