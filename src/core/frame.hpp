// The shell-sidecar frame: one JSON object per line, written compactly with members in a fixed
// order, read strictly (known keys, duplicates refused, depth limited, trailing text refused).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace ipc {

using json = nlohmann::json;

struct IpcError {
  std::string code;
  std::optional<std::string> reason;
  std::optional<json> details;

  // The display form is the code alone.
  const std::string& display() const { return code; }
  bool operator==(const IpcError&) const = default;
};

struct Frame {
  std::string id;
  std::string kind;
  std::optional<std::string> cmd;
  std::optional<json> payload;
  std::optional<IpcError> error;
  bool end = false;

  bool operator==(const Frame&) const = default;
};

inline constexpr std::string_view kHandshakeId = "sidecar-ready";
inline constexpr std::size_t kMaxDepth = 127;

// "req-" / "sub-" followed by a fresh version-4 UUID.
std::string new_request_id();
std::string new_subscription_id();

// Appends the frame's compact UTF-8 JSON text (no line feed). Fails only when a string is not
// valid UTF-8; the buffer is then left as it was and `error` names the fault.
bool write_frame(const Frame& frame, std::string& out, std::string* error = nullptr);

// Reads one line (without its line ending). Errors carry the line and column where reading
// stopped.
Expected<Frame, std::string> read_frame(std::string_view line);

}  // namespace ipc
