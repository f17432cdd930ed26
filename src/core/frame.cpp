/*
 * Converts between a Frame and its JSON text. Writing appends the fields straight to the output
 * string and rolls back if a string is not valid UTF-8. Reading feeds parser events to
 * FrameReader, whose stack of levels decides where each value goes: scalars pass through scalar(),
 * containers through open() and close(). JSON trees are built for payload and details alone, and
 * unknown keys are skipped. The first failure ends the read, and its message gets a row and
 * column.
 */
#include "core/frame.hpp"

#include <bitset>
#include <charconv>
#include <vector>

#include "core/json_sax_reader.hpp"
#include "core/uuid.hpp"

namespace ipc {

std::string new_request_id() { return "req-" + uuid::new_v4(); }
std::string new_subscription_id() { return "sub-" + uuid::new_v4(); }

namespace {

// Thrown from any depth of append_value and caught in write_frame, so the recursion needs no error
// returns.
struct InvalidUtf8 {};

// Appends `s` as a JSON string: quotation mark, reverse solidus and control characters are
// escaped, everything else is copied as UTF-8. Runs without escapes are copied whole, which is
// several times faster than the library's per-character serializer on large strings.
void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  // Start of the bytes that are checked but not yet copied to out.
  const auto* run = p;
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++p;
      continue;
    }
    // A multi-byte sequence is validated as a whole and stays in the current run; a length of 0
    // means it is malformed.
    if (c >= 0x80) {
      const std::size_t n = json_sax_reader::detail::utf8_sequence(p, end);
      if (n == 0) throw InvalidUtf8{};
      p += n;
      continue;
    }
    // The pending run must go out before the escape, or the text would change order.
    out.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    // The next run starts behind the escaped byte, which has been written in its escaped form.
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(end));
  out.push_back('"');
}

template <class Int>
void append_number(std::string& out, Int n) {
  // A 64-bit integer takes at most 20 characters with its sign, so to_chars cannot run out of room
  // and its error code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void append_value(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      // The comma is written before every member but the first, so an empty object comes out as
      // {}.
      for (const auto& [key, member] : v.get_ref<const json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_value(out, member);
      }
      out.push_back('}');
      break;
    }
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : v) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, element);
      }
      out.push_back(']');
      break;
    }
    case json::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      break;
    case json::value_t::number_unsigned:
      append_number(out, v.get<json::number_unsigned_t>());
      break;
    case json::value_t::number_integer:
      append_number(out, v.get<json::number_integer_t>());
      break;
    case json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case json::value_t::null:
      out += "null";
      break;
    // The library writes NaN and infinities as null, since JSON has no form for them.
    default:  // floating point (and anything else): the library's own form
      out += v.dump();
  }
}

}  // namespace

// Appends one frame to out without a line terminator. Absent optional fields are left out, and so
// is a false end: id "a" and kind "b" alone give {"id":"a","kind":"b"}. On failure out is as it
// was before the call.
bool write_frame(const Frame& frame, std::string& out, std::string* error) {
  const std::size_t mark = out.size();
  try {
    out += "{\"id\":";
    append_string(out, frame.id);
    out += ",\"kind\":";
    append_string(out, frame.kind);
    if (frame.cmd) {
      out += ",\"cmd\":";
      append_string(out, *frame.cmd);
    }
    if (frame.payload) {
      out += ",\"payload\":";
      append_value(out, *frame.payload);
    }
    if (frame.error) {
      out += ",\"error\":{\"code\":";
      append_string(out, frame.error->code);
      if (frame.error->reason) {
        out += ",\"reason\":";
        append_string(out, *frame.error->reason);
      }
      if (frame.error->details) {
        out += ",\"details\":";
        append_value(out, *frame.error->details);
      }
      out += '}';
    }
    if (frame.end) out += ",\"end\":true";
    out += '}';
    return true;
  } catch (const InvalidUtf8&) {
    // Cuts off the partial frame but keeps whatever the caller had in out before.
    out.resize(mark);
    if (error) *error = "invalid UTF-8 in a string";
    return false;
  }
}

namespace {

// The destination of a value. Ignored takes the values of unknown keys, TooMany the elements past
// the end of an array form.
enum class Slot {
  Root,
  FrameId,
  FrameKind,
  FrameCmd,
  FramePayload,
  FrameError,
  FrameEnd,
  ErrorCode,
  ErrorReason,
  ErrorDetails,
  Ignored,
  TooMany,
};

// The order matters three times: it matches kFrameKeys, gives the positions of the array form, and
// numbers the bits in Level::seen, where close() expects id at 0 and kind at 1.
constexpr Slot kFrameSlots[] = {Slot::FrameId,      Slot::FrameKind,  Slot::FrameCmd,
                                Slot::FramePayload, Slot::FrameError, Slot::FrameEnd};
constexpr const char* kFrameKeys[] = {"id", "kind", "cmd", "payload", "error", "end"};
constexpr Slot kErrorSlots[] = {Slot::ErrorCode, Slot::ErrorReason, Slot::ErrorDetails};
constexpr const char* kErrorKeys[] = {"code", "reason", "details"};

// What an open container is. Build is any container within payload or details, Skip any container
// within an ignored value; nested containers inherit either one.
enum class Ctx { FrameObject, FrameArray, ErrorObject, ErrorArray, Build, Skip };

// One open container on the reader's stack. Objects use slot and seen, arrays use index; the
// outermost Build level keeps in slot the field that its finished value belongs to.
struct Level {
  Ctx ctx;
  Slot slot = Slot::Ignored;  // where the next value of this container goes
  std::size_t index = 0;      // elements seen (arrays)
  std::bitset<6> seen;        // known keys seen (objects)
};

// SAX handler that reads a Frame directly, building JSON values only for payload and details.
class FrameReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;

  Frame frame;
  // Collects the error's fields until its container closes; close() then moves it into
  // frame.error.
  IpcError err;
  bool has_error_object = false;
  std::string message;

  // The second argument names the value found, for use in a type error message.
  bool null() { return scalar(json(nullptr), "null"); }
  bool boolean(bool v) { return scalar(json(v), v ? "boolean `true`" : "boolean `false`"); }
  bool number_integer(number_integer_t v) { return scalar(json(v), "integer"); }
  bool number_unsigned(number_unsigned_t v) { return scalar(json(v), "integer"); }
  bool number_float(number_float_t v, const string_t&) { return scalar(json(v), "floating point"); }
  bool string(string_t& v) { return scalar(json(std::move(v)), "string"); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }

  bool key(string_t& k) {
    Level& top = levels_.back();
    switch (top.ctx) {
      case Ctx::Build:
        // One key for all depths is enough, because a value uses it as soon as it starts, before
        // any nested key can overwrite it.
        key_ = std::move(k);
        return true;
      case Ctx::Skip:
        return true;
      case Ctx::FrameObject:
        return known_key(top, k, kFrameKeys, kFrameSlots, 6);
      case Ctx::ErrorObject:
        return known_key(top, k, kErrorKeys, kErrorSlots, 3);
      default:
        return fail("unexpected key");
    }
  }

  bool end_object() { return close(); }
  bool end_array() { return close(); }

 private:
  std::vector<Level> levels_;
  std::vector<json*> build_;  // open containers of the value being built
  std::string key_;
  json built_;

  bool fail(std::string text) {
    // The first failure wins; later ones do not replace its text.
    if (message.empty()) message = std::move(text);
    return false;
  }

  bool known_key(Level& top, const std::string& k, const char* const* keys, const Slot* slots,
                 std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (k == keys[i]) {
        // Repeating a known key is an error, while unknown keys may repeat, as they are not
        // tracked.
        if (top.seen[i]) return fail(std::string("duplicate field `") + keys[i] + "`");
        top.seen[i] = true;
        top.slot = slots[i];
        return true;
      }
    }
    top.slot = Slot::Ignored;
    return true;
  }

  // The slot that the value starting now fills.
  Slot target() {
    // In the array forms this advances the index, so it must be called exactly once for each
    // value. The third element of a frame array has index 2 and goes to FrameCmd; a seventh gives
    // TooMany.
    if (levels_.empty()) return Slot::Root;
    Level& top = levels_.back();
    if (top.ctx == Ctx::FrameArray) {
      return top.index < 6 ? kFrameSlots[top.index++] : (top.index++, Slot::TooMany);
    }
    if (top.ctx == Ctx::ErrorArray) {
      return top.index < 3 ? kErrorSlots[top.index++] : (top.index++, Slot::TooMany);
    }
    // In the object forms the preceding key has set the slot.
    return top.slot;
  }

  // True inside payload, details or an ignored value, where the frame's own field rules do not
  // apply and target() must not be called.
  bool in_value() const {
    return !levels_.empty() &&
           (levels_.back().ctx == Ctx::Build || levels_.back().ctx == Ctx::Skip);
  }

  static std::string expected_for(Slot s) {
    switch (s) {
      case Slot::Root:
        return "struct Frame";
      case Slot::FrameError:
        return "struct IpcError";
      case Slot::FrameEnd:
        return "a boolean";
      default:
        return "a string";
    }
  }

  bool type_error(std::string_view found, Slot s) {
    return fail("invalid type: " + std::string(found) + ", expected " + expected_for(s));
  }

  bool too_many() {
    const Ctx c = levels_.back().ctx;
    return fail(c == Ctx::FrameArray ? "invalid length, expected struct Frame with 6 elements"
                                     : "invalid length, expected struct IpcError with 3 elements");
  }

  // Adds a finished value to the one being built.
  void add_built(json v) {
    json& parent = *build_.back();
    if (parent.is_object()) {
      parent[key_] = std::move(v);  // a repeated key keeps the last value
    } else {
      parent.push_back(std::move(v));
    }
  }

  bool scalar(json v, std::string_view found) {
    if (in_value()) {
      // In a Skip level the scalar is dropped.
      if (levels_.back().ctx == Ctx::Build) add_built(std::move(v));
      return true;
    }
    const Slot s = target();
    const bool is_null = v.is_null();
    switch (s) {
      case Slot::Root:
        return type_error(found, s);
      case Slot::TooMany:
        return too_many();
      case Slot::FrameId:
      case Slot::FrameKind:
      case Slot::ErrorCode:
        // These fields are required strings, so null is a type error here, unlike for the optional
        // fields below.
        if (!v.is_string()) return type_error(found, s);
        (s == Slot::FrameId     ? frame.id
         : s == Slot::FrameKind ? frame.kind
                                : err.code) = v.get_ref<std::string&>();
        return true;
      case Slot::FrameCmd:
      case Slot::ErrorReason: {
        // Null counts as absent, the same as leaving the field out.
        if (is_null) return true;
        if (!v.is_string()) return type_error(found, s);
        auto& dst = s == Slot::FrameCmd ? frame.cmd : err.reason;
        dst = std::move(v.get_ref<std::string&>());
        return true;
      }
      case Slot::FramePayload:
        // A scalar payload is stored directly, without the build stack. An explicit null leaves
        // the field unset, so a null payload written by write_frame reads back as absent.
        if (!is_null) frame.payload = std::move(v);
        return true;
      case Slot::ErrorDetails:
        if (!is_null) err.details = std::move(v);
        return true;
      case Slot::FrameError:
        if (is_null) return true;
        return type_error(found, s);
      case Slot::FrameEnd:
        // Null is refused here: end may be left out, but when present it must be a boolean.
        if (!v.is_boolean()) return type_error(found, s);
        frame.end = v.get<bool>();
        return true;
      case Slot::Ignored:
        return true;
    }
    return true;
  }

  bool open(bool object) {
    // Checked before the push, so at most kMaxDepth containers are open at once; skipped ones
    // count too.
    if (levels_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    if (in_value()) {
      const Ctx c = levels_.back().ctx;
      if (c == Ctx::Build) {
        // The empty container is attached to its parent first and then filled in place through a
        // pointer. That pointer stays valid because the parent gets no further elements until the
        // child has closed.
        add_built(object ? json::object() : json::array());
        json& parent = *build_.back();
        build_.push_back(parent.is_object() ? &parent[key_] : &parent.back());
      }
      levels_.push_back({c});
      return true;
    }
    const Slot s = target();
    switch (s) {
      case Slot::Root:
        levels_.push_back({object ? Ctx::FrameObject : Ctx::FrameArray});
        return true;
      case Slot::FrameError:
        has_error_object = true;
        levels_.push_back({object ? Ctx::ErrorObject : Ctx::ErrorArray});
        return true;
      case Slot::FramePayload:
      case Slot::ErrorDetails:
        built_ = object ? json::object() : json::array();
        // Starts a new build stack with the root value as its one entry.
        build_.assign(1, &built_);
        // The slot is kept so that close() knows whether the value is the payload or the details.
        levels_.push_back({Ctx::Build, s});
        return true;
      case Slot::Ignored:
        levels_.push_back({Ctx::Skip});
        return true;
      case Slot::TooMany:
        return too_many();
      // The other slots take scalars, so a container there is a type error.
      default:
        return type_error(object ? "map" : "sequence", s);
    }
  }

  bool close() {
    // Copied, because the pop destroys the element.
    Level top = levels_.back();
    levels_.pop_back();
    switch (top.ctx) {
      case Ctx::Build:
        build_.pop_back();
        // An empty stack means the outermost container has closed and the value is complete; inner
        // containers already sit in their parents.
        if (build_.empty()) {
          (top.slot == Slot::FramePayload ? frame.payload : err.details) = std::move(built_);
        }
        return true;
      case Ctx::Skip:
        return true;
      case Ctx::FrameObject:
        if (!top.seen[0]) return fail("missing field `id`");
        if (!top.seen[1]) return fail("missing field `kind`");
        return true;
      case Ctx::FrameArray:
        // Trailing elements may be missing, but id and kind must be there: an array of two strings
        // passes, an array of one fails with "invalid length 1".
        if (top.index < 2) {
          return fail("invalid length " + std::to_string(top.index) +
                      ", expected struct Frame with 6 elements");
        }
        return true;
      case Ctx::ErrorObject:
        if (!top.seen[0]) return fail("missing field `code`");
        // Handed over once the container has closed with its code present, so a half-read error
        // never reaches the frame.
        frame.error = std::move(err);
        return true;
      case Ctx::ErrorArray:
        if (top.index < 1)
          return fail("invalid length 0, expected struct IpcError with 3 elements");
        frame.error = std::move(err);
        return true;
    }
    return true;
  }
};

// Appends the place where parsing stopped; stop must point into line or to its end. Rows count
// from 1, and the column is the number of characters passed in that row, so it is 0 right after a
// newline.
std::string with_position(std::string message, std::string_view line, const char* stop) {
  std::size_t row = 1;
  std::size_t col = 0;
  for (const char* p = line.data(); p < stop; ++p) {
    if (*p == '\n') {
      ++row;
      col = 0;
    } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
      ++col;
    }
  }
  return message + " at line " + std::to_string(row) + " column " + std::to_string(col);
}

}  // namespace

// Takes a frame as an object or as an array in field order. Any other root value is a type error,
// and a closing root container without id and kind fails.
Expected<Frame, std::string> read_frame(std::string_view line) {
  FrameReader reader;
  json_sax_reader::Outcome out = json_sax_reader::parse(line, reader);
  if (!out.ok) {
    // The parser's own message goes first; when it is empty, the reader refused a value and holds
    // the reason.
    std::string message = out.message.empty() ? std::move(reader.message) : std::move(out.message);
    return unexpected(with_position(std::move(message), line, out.stop));
  }
  // A member is not moved from implicitly on return, so without std::move the frame would be
  // copied.
  return std::move(reader.frame);
}

}  // namespace ipc
