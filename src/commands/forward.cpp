/*
 * Turns a row of the command table into one sidecar request. run_forward has build_params read
 * each argument and place it in the params, then passes them to forward, or to forward_picking
 * when the row names a member to pick. A failed read is answered before anything is sent. Lookup
 * by name uses an index of pointers built once from the modules' tables, so those rows must stay
 * at fixed addresses.
 */
#include "commands/forward.hpp"

#include <map>

namespace commands {

namespace args = framework::args;

// A kind added to the enum counts as optional here until it is listed with the required ones.
bool is_optional(Kind kind) {
  switch (kind) {
    case Kind::Text:
    case Kind::Json:
    case Kind::Bool:
    case Kind::U16:
    case Kind::U64:
    case Kind::TextPairs:
      return false;
    default:
      return true;
  }
}

namespace {

template <class T>
args::Result<std::optional<json>> as_json(args::Result<T> r) {
  if (!r) return unexpected(std::move(r.error()));
  return std::optional<json>(json(std::move(r.value())));
}

// Overload resolution prefers this form for readers that yield an optional. Absence therefore
// stays an empty optional, which build_params needs in order to apply the fallback.
template <class T>
args::Result<std::optional<json>> as_json(args::Result<std::optional<T>> r) {
  if (!r) return unexpected(std::move(r.error()));
  if (!r.value()) return std::optional<json>();
  return std::optional<json>(json(std::move(*r.value())));
}

args::Result<std::optional<json>> text_or_null_list(args::Source src, std::string_view key) {
  auto r = args::opt_text_or_null_list(src, key);
  if (!r) return unexpected(std::move(r.error()));
  if (!r.value()) return std::optional<json>();
  json list = json::array();
  // A null item keeps its position as a JSON null, so ["a", null] still has two items.
  for (auto& item : *r.value()) list.push_back(item ? json(std::move(*item)) : json());
  return std::optional<json>(std::move(list));
}

// Immediately ready, for failures found before anything is sent.
asio::awaitable<CommandResult> ready(CommandResult result) { co_return result; }

}  // namespace

args::Result<std::optional<json>> read_arg(args::Source src, std::string_view key, Kind kind) {
  switch (kind) {
    case Kind::Text:
      return as_json(args::text(src, key));
    case Kind::OptText:
      return as_json(args::opt_text(src, key));
    case Kind::Json:
      return as_json(args::value(src, key));
    case Kind::OptJson:
      return as_json(args::opt_value(src, key));
    case Kind::Bool:
      return as_json(args::boolean(src, key));
    case Kind::OptBool:
      return as_json(args::opt_boolean(src, key));
    case Kind::U16:
      return as_json(args::u16(src, key));
    case Kind::OptU32:
      return as_json(args::opt_u32(src, key));
    case Kind::U64:
      return as_json(args::u64(src, key));
    case Kind::OptTextList:
      return as_json(args::opt_text_list(src, key));
    case Kind::OptTextOrNullList:
      return text_or_null_list(src, key);
    case Kind::TextPairs:
      return as_json(args::text_pairs(src, key));
    case Kind::OptBytes:
      return as_json(args::opt_bytes(src, key));
    case Kind::OptTextMap:
      return as_json(args::opt_text_map(src, key));
  }
  // Reached only by a value outside the enumerators; leaving out a default lets the compiler warn
  // when a new kind has no case.
  return std::optional<json>();
}

// Each capital gets its own underscore: "generationId" becomes "generation_id", but "userID" would
// become "user_i_d". Such a key needs as() or same_key().
std::string snake_case(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// The key is kept as a view, so its characters must outlive the Param; string literals do. The
// wire key is an owned copy.
Param::Param(std::string_view k, Kind kd) : key(k), kind(kd), wire(snake_case(k)) {}

// Like the other modifiers, this changes a copy and returns it, so calls can be chained inside a
// table row.
Param Param::as(std::string_view wire_key) const {
  Param p = *this;
  p.wire = std::string(wire_key);
  return p;
}

Param Param::same_key() const { return as(key); }

Param Param::or_else(json v) const {
  Param p = *this;
  p.fallback = std::move(v);
  return p;
}

Param Param::whole() const {
  Param p = *this;
  p.place = Place::Whole;
  return p;
}

Param Param::merged() const {
  Param p = *this;
  p.place = Place::Merge;
  return p;
}

Param text(std::string_view key) { return Param(key, Kind::Text); }
Param opt_text(std::string_view key) { return Param(key, Kind::OptText); }
Param value(std::string_view key) { return Param(key, Kind::Json); }
Param opt_value(std::string_view key) { return Param(key, Kind::OptJson); }
Param boolean(std::string_view key) { return Param(key, Kind::Bool); }
Param opt_boolean(std::string_view key) { return Param(key, Kind::OptBool); }
Param u64(std::string_view key) { return Param(key, Kind::U64); }
Param opt_u32(std::string_view key) { return Param(key, Kind::OptU32); }
Param opt_text_list(std::string_view key) { return Param(key, Kind::OptTextList); }
Param opt_text_or_null_list(std::string_view key) { return Param(key, Kind::OptTextOrNullList); }
Param text_pairs(std::string_view key) { return Param(key, Kind::TextPairs); }
Param opt_bytes(std::string_view key) { return Param(key, Kind::OptBytes); }

Expected<json, std::string> build_params(const Forward& spec, args::Source src) {
  json params = json::object();
  for (const Param& p : spec.params) {
    args::Result<std::optional<json>> read = read_arg(src, p.key, p.kind);
    if (!read) return unexpected(std::move(read.error()));
    // The fallback matters only for optional kinds, because a required kind either yields a value
    // or has already failed above.
    json v = read.value() ? std::move(*read.value()) : p.fallback;
    switch (p.place) {
      case Param::Place::Member:
        params[p.wire] = std::move(v);
        break;
      case Param::Place::Whole:
        // This replaces everything earlier params stored, so a whole param belongs first in its
        // row, and members placed after it need the value to be an object.
        params = std::move(v);
        break;
      case Param::Place::Merge:
        if (v.is_object()) {
          // A merged member overwrites an earlier one of the same name; params read later can
          // overwrite it in turn.
          for (auto& [k, member] : v.items()) params[k] = std::move(member);
        }
        break;
    }
  }
  return params;
}

// The arguments are taken by value so that the coroutine frame owns them while it is suspended.
asio::awaitable<CommandResult> forward(ipc::IpcClient client, std::string method, json params) {
  Expected<json, ipc::ClientError> answer =
      co_await client.request(std::move(method), std::move(params));
  if (!answer) co_return unexpected(to_err(std::move(answer.error())));
  co_return std::move(answer.value());
}

namespace {

asio::awaitable<CommandResult> forward_picking(ipc::IpcClient client, std::string method,
                                               json params, std::string member) {
  CommandResult answer = co_await forward(std::move(client), std::move(method), std::move(params));
  if (!answer) co_return answer;
  const json& v = answer.value();
  // Picking "halvorn_url" from {"halvorn_url": "x"} gives "x"; an answer that is not an object
  // gives null, as does a missing member.
  if (!v.is_object()) co_return json();
  auto it = v.find(member);
  co_return it == v.end() ? json() : *it;
}

}  // namespace

// This is a plain function, not a coroutine: the arguments are read during the call, before the
// result is awaited. The method and pick texts are copied into the coroutine, so it keeps no
// reference to spec or src.
asio::awaitable<CommandResult> run_forward(const Forward& spec, ipc::IpcClient client,
                                           args::Source src) {
  Expected<json, std::string> params = build_params(spec, src);
  if (!params) return ready(unexpected(std::move(params.error())));
  if (!spec.pick.empty()) {
    return forward_picking(std::move(client), std::string(spec.method), std::move(params.value()),
                           std::string(spec.pick));
  }
  return forward(std::move(client), std::string(spec.method), std::move(params.value()));
}

namespace {

const std::vector<std::span<const Forward>>& modules() {
  // A module's table must be listed here, or find_forward and all_forwards will not see its
  // commands.
  static const std::vector<std::span<const Forward>> all = {
      auth_commands(),         auth_token_commands(),    database_commands(),
      dravin_commands(),       drafts_commands(),        fs_commands(),
      generation_commands(),   grpc_commands(),          halvorn_commands(),
      history_commands(),      mcp_inspector_commands(), policy_foundation_commands(),
      schema_cache_commands(), servers_commands(),
  };
  return all;
}

}  // namespace

std::vector<const Forward*> all_forwards() {
  std::vector<const Forward*> out;
  for (std::span<const Forward> m : modules()) {
    for (const Forward& f : m) out.push_back(&f);
  }
  return out;
}

const Forward* find_forward(std::string_view name) {
  static const std::map<std::string_view, const Forward*, std::less<>> index = [] {
    std::map<std::string_view, const Forward*, std::less<>> m;
    // With duplicate names emplace keeps the first row, in module order. The map's keys are views
    // of the rows' own names.
    for (const Forward* f : all_forwards()) m.emplace(f->name, f);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace commands
