// Commands that forward one sidecar request: each is a row of data (its argument keys and
// kinds in reading order, where each lands in the params, and the defaults), read and sent by
// one routine.
#pragma once

#include <asio/awaitable.hpp>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "core/ipc.hpp"
#include "framework/command_args.hpp"

namespace commands {

using ipc::json;

// The argument kinds of the command table.
enum class Kind {
  Text,
  OptText,
  Json,
  OptJson,
  Bool,
  OptBool,
  U16,
  OptU32,
  U64,
  OptTextList,
  OptTextOrNullList,
  TextPairs,
  OptBytes,
  OptTextMap,
};

bool is_optional(Kind kind);

// Reads one argument of the given kind: the value as JSON, or nothing for an optional
// argument that is absent or null.
framework::args::Result<std::optional<json>> read_arg(framework::args::Source src,
                                                      std::string_view key, Kind kind);

struct Param {
  enum class Place {
    Member,  // params[wire]
    Whole,   // the value itself is the params
    Merge,   // an object's members are copied into the params; anything else is dropped
  };

  std::string_view key;  // camelCase argument key
  Kind kind;
  std::string wire;         // params key; the snake_case form of `key` unless renamed
  json fallback = nullptr;  // sent for an absent optional argument
  Place place = Place::Member;

  Param(std::string_view k, Kind kd);
  Param as(std::string_view wire_key) const;  // another params key
  Param same_key() const;                     // the camelCase key on the wire
  Param or_else(json value) const;            // default for an absent optional argument
  Param whole() const;
  Param merged() const;
};

Param text(std::string_view key);
Param opt_text(std::string_view key);
Param value(std::string_view key);
Param opt_value(std::string_view key);
Param boolean(std::string_view key);
Param opt_boolean(std::string_view key);
Param u64(std::string_view key);
Param opt_u32(std::string_view key);
Param opt_text_list(std::string_view key);
Param opt_text_or_null_list(std::string_view key);
Param text_pairs(std::string_view key);
Param opt_bytes(std::string_view key);

struct Forward {
  std::string_view name;    // command name
  std::string_view method;  // sidecar method
  std::vector<Param> params;
  // When set, the answer is reduced to this top-level member (null when there is none).
  std::string_view pick = {};
};

std::string snake_case(std::string_view camel);

// Reads the arguments in order (the first failure is the rejection) and builds the params.
Expected<json, std::string> build_params(const Forward& spec, framework::args::Source src);

// One request with no time-out of its own; the answer unchanged, or the to_err text.
asio::awaitable<CommandResult> forward(ipc::IpcClient client, std::string method, json params);

// build_params, then forward.
asio::awaitable<CommandResult> run_forward(const Forward& spec, ipc::IpcClient client,
                                           framework::args::Source src);

// Every forwarding command, grouped by module.
std::span<const Forward> auth_commands();
std::span<const Forward> auth_token_commands();
std::span<const Forward> database_commands();
std::span<const Forward> dravin_commands();
std::span<const Forward> drafts_commands();
std::span<const Forward> fs_commands();
std::span<const Forward> generation_commands();
std::span<const Forward> grpc_commands();
std::span<const Forward> halvorn_commands();
std::span<const Forward> history_commands();
std::span<const Forward> mcp_inspector_commands();
std::span<const Forward> policy_foundation_commands();
std::span<const Forward> schema_cache_commands();
std::span<const Forward> servers_commands();

// The row of a forwarding command, or nullptr.
const Forward* find_forward(std::string_view name);
std::vector<const Forward*> all_forwards();

}  // namespace commands
