// Long-lived streams over any sidecar subscription: items reach the web UI as the events
// "sub:<id>" and, once, "sub:<id>:end"; client frames, the half-close and the cancel go back
// through the StreamRegistry.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

#include "commands/relay.hpp"
#include "commands/stream_registry.hpp"
#include "core/command_error.hpp"
#include "core/ipc.hpp"

namespace streaming {

// {"error": {"code", "details" (null when absent), "reason" (only when present)}}.
ipc::json stream_error_payload(const ipc::IpcError& error);

// Hands the command's outcome to the web UI.
using Deliver = std::function<void(CommandResult)>;

// Subscribes to `cmd` with `payload` as params and answers the subscription id through
// `deliver`. The relay starts only after that, so the page can listen for "sub:<id>" in the
// same turn in which the id arrives without missing the first item.
asio::awaitable<void> stream_open(commands::Emit emit, ipc::IpcClient client,
                                  std::shared_ptr<StreamRegistry> registry, std::string cmd,
                                  ipc::json payload, Deliver deliver);

asio::awaitable<CommandResult> stream_send_frame(std::shared_ptr<StreamRegistry> registry,
                                                 std::string sub_id, ipc::json payload);
asio::awaitable<CommandResult> stream_end(std::shared_ptr<StreamRegistry> registry,
                                          std::string sub_id);
// Removes the entry first, so nothing sent later reaches the stream.
asio::awaitable<CommandResult> stream_cancel(std::shared_ptr<StreamRegistry> registry,
                                             std::string sub_id);

// One per open stream: relays until the stream ends, emits the end event and drops the entry.
asio::awaitable<void> stream_forwarder(commands::Emit emit, ipc::Subscription sub,
                                       std::string item_event, std::string end_event,
                                       std::string id, std::shared_ptr<StreamRegistry> registry);

}  // namespace streaming
