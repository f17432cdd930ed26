/*
 * Encodes a text with libqrencode and draws the resulting symbol as one SVG string. A failed
 * encoding yields just a null pointer, so its reason travels through errno to the error text.
 * Coordinates are computed in whole pixels, with the quiet zone added as an offset.
 */
#include "commands/qr.hpp"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace qr {

namespace {

constexpr int kQuietZone = 4;
constexpr int kMinPixels = 240;

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrPtr = std::unique_ptr<QRcode, QrFree>;

QrPtr encode(const std::string& text) {
  // A C string cannot hold NUL bytes; such text goes whole in byte mode.
  if (text.find('\0') != std::string::npos) {
    return QrPtr(QRcode_encodeData(static_cast<int>(text.size()),
                                   reinterpret_cast<const unsigned char*>(text.data()), 0,
                                   QR_ECLEVEL_M));
  }
  return QrPtr(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
}

std::string encoder_error(int err) {
  if (err == ERANGE) return "the text is too long for a QR code";
  return std::string("QR encoding failed: ") + std::strerror(err);
}

std::string render(const QRcode& code) {
  const int modules = code.width;
  const int side = modules + 2 * kQuietZone;
  // Rounds up so the image reaches the minimum: 21 modules give a side of 29, a scale of 268 / 29
  // = 9 and 261 pixels.
  const int scale = std::max(1, (kMinPixels + side - 1) / side);
  const std::string px = std::to_string(side * scale);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px + "\" height=\"" +
                    px + "\" viewBox=\"0 0 " + px + " " + px +
                    "\" shape-rendering=\"crispEdges\"><rect width=\"" + px + "\" height=\"" + px +
                    "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  // One rectangle per horizontal run of dark modules.
  for (int y = 0; y < modules; ++y) {
    const unsigned char* row = code.data + static_cast<std::size_t>(y) * modules;
    for (int x = 0; x < modules;) {
      // The lowest bit of a module's byte is its colour; the other bits tell its role in the
      // symbol.
      if ((row[x] & 1) == 0) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < modules && (row[x + run] & 1) != 0) ++run;
      const std::string w = std::to_string(run * scale);
      // Seven dark modules at the top left with scale 9 give "M36 36h63v9h-63z".
      svg += "M" + std::to_string((x + kQuietZone) * scale) + " " +
             std::to_string((y + kQuietZone) * scale) + "h" + w + "v" + std::to_string(scale) +
             "h-" + w + "z";
      x += run;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

}  // namespace

CommandResult qr_svg(const std::string& url) {
  // Cleared first, so that a value left by an earlier call is not reported as the encoder's.
  errno = 0;
  QrPtr code = encode(url);
  if (!code) return unexpected(encoder_error(errno != 0 ? errno : EINVAL));
  return ipc::json(render(*code));
}

}  // namespace qr
