// The dispatcher entries of the area commands: every forwarding command, and the local
// commands of preview servers, the loopback proxy, QR codes and streams.
#pragma once

#include <span>

#include "commands/dispatcher.hpp"

namespace dispatch {

// In the order of the command table.
std::span<const Command> area_commands();

}  // namespace dispatch
