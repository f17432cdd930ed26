// The diagnostic commands: one echo round trip and one test stream through the sidecar.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "core/command_error.hpp"
#include "core/ipc.hpp"

// Sends "echo" with {"message": message or ""} and gives the compact JSON text of the answer
// as a JSON string. Failures are the ClientError's display text.
asio::awaitable<CommandResult> ping(ipc::IpcClient client, std::optional<std::string> message);

// Opens "stream_test" with {"count": count or 5} and gives every item as a JSON array once the
// stream has ended; an error item fails the command with the error's code alone.
asio::awaitable<CommandResult> stream_test(ipc::IpcClient client,
                                           std::optional<std::uint32_t> count);
