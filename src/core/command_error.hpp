// The one rule by which a failed sidecar call becomes the failure text of a command.
#pragma once

#include <string>

#include "core/ipc.hpp"

// What every command handler gives the dispatcher: a JSON result, or the failure text that
// rejects the web UI's call.
using CommandResult = Expected<ipc::json, std::string>;

// The error mapper that every forwarding command applies to its sidecar call.
std::string to_err(ipc::ClientError error);
