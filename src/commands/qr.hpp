// The QR code of a text as SVG markup, for the LAN address and the device sign-in link.
#pragma once

#include <string>

#include "core/command_error.hpp"

namespace qr {

// Level M, a quiet zone of 4 modules, whole-pixel modules of the smallest size that makes the
// image at least 240 pixels wide; "#000" on "#fff". Fails with the encoder's complaint.
CommandResult qr_svg(const std::string& url);

}  // namespace qr
