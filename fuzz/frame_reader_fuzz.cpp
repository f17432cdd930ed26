// Any line either fails to read or reads to a frame that writes and reads back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto first = ipc::read_frame(line);
  if (!first) return 0;
  std::string text;
  if (!ipc::write_frame(first.value(), text)) {
    std::fprintf(stderr, "a frame that was read cannot be written\n");
    std::abort();
  }
  auto second = ipc::read_frame(text);
  if (!second || !(second.value() == first.value())) {
    std::fprintf(stderr, "round trip changed the frame: %s\n", text.c_str());
    std::abort();
  }
  return 0;
}
