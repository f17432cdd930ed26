// A strict JSON tokenizer that drives a handler with nlohmann's SAX events (null, boolean,
// number_integer, number_unsigned, number_float, string, start_object, key, end_object,
// start_array, end_array). nlohmann's own lexer reads about 60 MB/s, too slow for 8 MiB frames;
// this one scans strings in runs and keeps the exact stop position for error messages.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace json_sax_reader {

// Walks the text once and turns it into handler calls, without building a value itself.
// Reader::run() reads one value and then accepts only whitespace; value() loops over nested
// containers with an explicit stack and calls the string, number, literal and key readers, which
// share the cursor p_. Every step returns false to stop, either after fail() has set a message or
// because the handler refused, which leaves the message empty. The cursor then marks where reading
// stopped, and since it points into the text, the text must outlive the result.
struct Outcome {
  bool ok = false;
  const char* stop = nullptr;  // where reading stopped
  std::string message;         // the tokenizer's own fault; empty when the handler refused
};

namespace detail {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of a valid UTF-8 sequence at p (p < end, *p >= 0x80), or 0.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  // Checks the bound before reading, so a sequence cut off by the end of input counts as invalid.
  auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  // Left over are stray continuation bytes 80..BF, C0, C1 and F5..FF.
  return 0;
}

// Expects a code point up to 10FFFF that is no surrogate; string_value() makes sure of both.
// U+20AC takes the three-byte branch: E0|2, 80|02, 80|2C, giving E2 82 AC.
inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

template <class Handler>
class Reader {
 public:
  Reader(std::string_view text, Handler& h)
      : p_(text.data()), end_(text.data() + text.size()), h_(h) {}

  Outcome run() {
    Outcome out;
    // Trailing whitespace is skipped only after a good value, so after a failure p_ still marks
    // the fault.
    out.ok = value() && (skip_ws(), p_ == end_ ? true : fail("trailing characters"));
    out.stop = p_;
    out.message = std::move(message_);
    return out;
  }

 private:
  const char* p_;
  const char* end_;
  Handler& h_;
  std::string message_;
  // Reused for strings, keys and float text. A handler may move from it, as each use refills it,
  // but must not keep a reference past the call.
  std::string scratch_;
  // Open containers: true for objects. Iterative, so deep input cannot exhaust the stack.
  std::vector<bool> stack_;

  bool fail(const char* text) {
    message_ = text;
    return false;
  }

  void skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }

  // Looks at n bytes only: in "truex" the x is left for the caller, which refuses it. On a
  // mismatch p_ stays at the word's start.
  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) {
      return fail("invalid literal");
    }
    p_ += n;
    return true;
  }

  // The outer loop reads the start of a value, the inner one what follows it. For [1,{"a":2}] the
  // '[' pushes false, 1 is read and ',' returns to the outer loop; '{' pushes true, the key and 2
  // are read, then '}' and ']' each pop, and the empty stack ends the call.
  bool value() {
    for (;;) {
      skip_ws();
      if (p_ == end_) return fail("unexpected end of input");
      bool ok = true;
      switch (*p_) {
        case '{':
          ++p_;
          // In nlohmann's SAX interface a size of -1 means the element count is unknown.
          if (!h_.start_object(static_cast<std::size_t>(-1))) return false;
          skip_ws();
          // An empty object is closed here and never reaches the stack. After a comma a key is
          // required, so {"a":1,} is refused.
          if (p_ < end_ && *p_ == '}') {
            ++p_;
            if (!h_.end_object()) return false;
            break;
          }
          stack_.push_back(true);
          if (!object_key()) return false;
          continue;  // the member's value
        case '[':
          ++p_;
          if (!h_.start_array(static_cast<std::size_t>(-1))) return false;
          skip_ws();
          // The one place where ']' may come before an element; in [1,] it reaches number() and
          // fails as an invalid literal.
          if (p_ < end_ && *p_ == ']') {
            ++p_;
            if (!h_.end_array()) return false;
            break;
          }
          stack_.push_back(false);
          continue;  // the first element
        case '"':
          ok = string_value(false);
          break;
        case 't':
          ok = literal("true", 4) && h_.boolean(true);
          break;
        case 'f':
          ok = literal("false", 5) && h_.boolean(false);
          break;
        case 'n':
          ok = literal("null", 4) && h_.null();
          break;
        // Takes any other character too, so number() also reports stray letters and punctuation.
        default:
          ok = number();
      }
      if (!ok) return false;
      // After a complete value: close containers or move to the next member.
      for (;;) {
        if (stack_.empty()) return true;
        skip_ws();
        if (p_ == end_) return fail("unexpected end of input");
        const bool object = stack_.back();
        if (*p_ == ',') {
          ++p_;
          if (object && !object_key()) return false;
          break;
        }
        // The closer must match the innermost container: [1} fails here.
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          stack_.pop_back();
          if (!(object ? h_.end_object() : h_.end_array())) return false;
          // A closed container is itself a complete value of its parent, so the same checks run
          // again.
          continue;
        }
        return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }

  // On success the cursor stands just past the colon, ready for the member's value.
  bool object_key() {
    skip_ws();
    if (p_ == end_ || *p_ != '"') return fail("expected a string as object key");
    if (!string_value(true)) return false;
    skip_ws();
    if (p_ == end_ || *p_ != ':') return fail("expected ':'");
    ++p_;
    return true;
  }

  static bool plain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

  bool hex4(std::uint32_t& v) {
    if (end_ - p_ < 4) return fail("invalid \\u escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("invalid \\u escape");
      }
    }
    return true;
  }

  // Callers have already seen the opening quote at p_.
  bool string_value(bool is_key) {
    ++p_;  // opening quote
    std::string& s = scratch_;
    s.clear();
    for (;;) {
      const char* run = p_;
      const auto* u = reinterpret_cast<const unsigned char*>(p_);
      const auto* uend = reinterpret_cast<const unsigned char*>(end_);
      // Valid multi-byte sequences stay inside the run, so a string without escapes is copied by a
      // single append.
      for (;;) {
        while (u < uend && plain(*u)) ++u;
        if (u < uend && *u >= 0x80) {
          const std::size_t n = utf8_sequence(u, uend);
          if (n == 0) {
            p_ = reinterpret_cast<const char*>(u);
            return fail("invalid UTF-8 in string");
          }
          u += n;
          continue;
        }
        break;
      }
      p_ = reinterpret_cast<const char*>(u);
      s.append(run, p_);
      if (p_ == end_) return fail("unterminated string");
      const char c = *p_;
      if (c == '"') {
        // Steps past the quote before the call, so a refusal by the handler reports the position
        // after the string.
        ++p_;
        return is_key ? h_.key(s) : h_.string(s);
      }
      // Only bytes below 0x20 are left besides the backslash.
      if (c != '\\') return fail("control character in string");
      ++p_;
      if (p_ == end_) return fail("unterminated string");
      switch (*p_++) {
        case '"':
          s.push_back('"');
          break;
        case '\\':
          s.push_back('\\');
          break;
        case '/':
          s.push_back('/');
          break;
        case 'b':
          s.push_back('\b');
          break;
        case 'f':
          s.push_back('\f');
          break;
        case 'n':
          s.push_back('\n');
          break;
        case 'r':
          s.push_back('\r');
          break;
        case 't':
          s.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate in \\u escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
              return fail("lone surrogate in \\u escape");
            }
            p_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate in \\u escape");
            // Each half gives ten bits: D83D and DE00 become 10000 + (3D << 10) + 200 = 1F600, all
            // in hex.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(s, cp);
          break;
        }
        default:
          // Steps back so that the stop position is the bad escape character itself.
          --p_;
          return fail("invalid escape in string");
      }
    }
  }

  // Scans the JSON grammar with q first, because from_chars alone would accept forms that JSON
  // forbids.
  bool number() {
    const char* start = p_;
    const char* q = p_;
    if (q < end_ && *q == '-') ++q;
    if (q == end_ || *q < '0' || *q > '9') return fail("invalid literal");
    // A leading zero ends the integer part: in 01 the 1 stays unread and the caller refuses it.
    if (*q == '0') {
      ++q;
    } else {
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    bool integral = true;
    if (q < end_ && *q == '.') {
      integral = false;
      ++q;
      if (q == end_ || *q < '0' || *q > '9') {
        p_ = q;
        return fail("invalid number: digit expected after '.'");
      }
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      integral = false;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || *q < '0' || *q > '9') {
        p_ = q;
        return fail("invalid number: digit expected in exponent");
      }
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
    }
    p_ = q;
    // Integers too large for 64 bits fall through to double: 18446744073709551615 is still
    // unsigned, one more becomes a float.
    if (integral) {
      if (*start == '-') {
        std::int64_t v = 0;
        auto r = std::from_chars(start, q, v);
        if (r.ec == std::errc() && r.ptr == q) return h_.number_integer(v);
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(start, q, v);
        if (r.ec == std::errc() && r.ptr == q) return h_.number_unsigned(v);
      }
    }
    double d = 0;
    auto r = std::from_chars(start, q, d);
    if (r.ec != std::errc() || r.ptr != q) {
      // For a value such as 1e400 the error points at the number's start, not its end.
      p_ = start;
      return fail("number out of range");
    }
    scratch_.assign(start, q);
    return h_.number_float(d, scratch_);
  }
};

}  // namespace detail

// Reads exactly one JSON value (with surrounding whitespace) from `text`.
template <class Handler>
Outcome parse(std::string_view text, Handler& handler) {
  return detail::Reader<Handler>(text, handler).run();
}

}  // namespace json_sax_reader
