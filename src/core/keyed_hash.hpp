// A string hasher keyed with random numbers drawn once per process (SipHash-1-3), so the
// bucket layout of a map cannot be steered from outside by the choice of keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace keyed_hash {

std::uint64_t hash(std::string_view text);

struct Hasher {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return hash(text); }
  std::size_t operator()(const std::string& text) const { return hash(text); }
};

}  // namespace keyed_hash
