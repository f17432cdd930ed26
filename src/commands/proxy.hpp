// The sidecar's proxy port, announced in its handshake, and loopback URLs on it.
#pragma once

#include <string>

#include "core/command_error.hpp"
#include "core/ipc.hpp"

namespace proxy {

inline constexpr const char* kNoHandshake = "sidecar handshake not received yet";

CommandResult proxy_port(const ipc::ProxyInfo& proxy);
// "http://127.0.0.1:<port>" followed by the path, with a "/" put in front when it lacks one.
CommandResult proxy_url(const ipc::ProxyInfo& proxy, const std::string& path);

}  // namespace proxy
