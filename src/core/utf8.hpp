// UTF-8 checks for text that arrives from the sidecar's pipes.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

bool valid(std::string_view bytes);

// Replaces each maximal ill-formed subsequence with U+FFFD, so one bad byte costs one
// character and the rest of the text survives.
std::string decode_lossy(std::string_view bytes);

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view prefix_chars(std::string_view text, std::size_t count);

}  // namespace utf8
