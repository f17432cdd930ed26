// The one rule by which a failed sidecar call becomes the failure text of a command.
#pragma once

#include <string>

#include "ipc.hpp"

// The error mapper that every forwarding command applies to its sidecar call.
std::string to_err(ipc::ClientError error);
