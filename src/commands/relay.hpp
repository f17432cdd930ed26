// Relaying a sidecar subscription to the web UI as shell events.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "core/ipc.hpp"

namespace commands {

// Sends one event to every listener of the web UI. A refused event is dropped.
using Emit = std::function<void(const std::string& event, const ipc::json& payload)>;

// Emits every item of `sub` under `event` until the stream ends. An error item is emitted as
// `on_error` renders it; the relay stops after it when `stop_on_error` is set.
asio::awaitable<void> relay(ipc::Subscription sub, Emit emit, std::string event,
                            std::function<ipc::json(const ipc::IpcError&)> on_error,
                            bool stop_on_error);

}  // namespace commands
