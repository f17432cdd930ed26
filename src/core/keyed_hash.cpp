/*
 * Mixes a text into 64 bits: the process keys seed four words, eight-byte blocks are absorbed in
 * turn, and three closing rounds precede the fold. Results are comparable only within one process.
 */
#include "core/keyed_hash.hpp"

#include <random>

namespace keyed_hash {

namespace {

struct Keys {
  std::uint64_t k0, k1;
};

// Drawn on first use; initialisation of a local static is thread-safe, so concurrent first callers
// share one pair.
const Keys& keys() {
  static const Keys k = [] {
    std::random_device rd;
    auto draw = [&rd] { return (std::uint64_t{rd()} << 32) | rd(); };
    return Keys{draw(), draw()};
  }();
  return k;
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13) ^ v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotl(v1, 17) ^ v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Needs n <= 8; zero yields 0 without reading p.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
  return m;
}

}  // namespace

std::uint64_t hash(std::string_view text) {
  const Keys& k = keys();
  State s{k.k0 ^ 0x736f6d6570736575ULL, k.k1 ^ 0x646f72616e646f6dULL, k.k0 ^ 0x6c7967656e657261ULL,
          k.k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) s.absorb(load_le(p + i, 8));
  // At most 7 bytes remain, leaving the top byte free for the length: 11 bytes give one full
  // block, then 3 bytes with 11 in bits 56-63.
  s.absorb(load_le(p + i, n - i) | (std::uint64_t{n & 0xff} << 56));
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace keyed_hash
