/*
 * Serves embedded files by request path and places their keys at build time. A request runs from
 * load_asset through asset_key, which normalises the path, to AssetTable::find and then
 * decompress. The generator calls build_perfect_hash to choose seeds and slots, and mime_type to
 * fix the Content-Type stored in each entry. Builder and lookup must agree on asset_hash and on
 * both modulo steps, so a change to either needs the tables generated again.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "core/utf8.hpp"

namespace framework {

std::uint32_t asset_hash(std::uint32_t seed, std::string_view key) {
  // FNV-1a over the seed's bytes and the key, then a final mix.
  std::uint32_t h = 2166136261u;
  for (int i = 0; i < 4; ++i) h = (h ^ ((seed >> (8 * i)) & 0xff)) * 16777619u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  // The modulo taken by callers leans on the low bits, and multiplying by an odd number never
  // carries high bits downwards. These shifts fold the high bits in first.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  return h;
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  // An empty table would otherwise mean a modulo by zero.
  if (slots_.empty() || seeds_.empty()) return nullptr;
  const std::uint32_t bucket = asset_hash(0, path) % seeds_.size();
  const std::size_t slot = asset_hash(seeds_[bucket], path) % slots_.size();
  const AssetEntry& e = slots_[slot];
  // An unknown path also lands in some slot, so only this comparison tells a hit from a miss.
  return e.path == path ? &e : nullptr;
}

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
  const std::size_t n = keys.size();
  PerfectHash out;
  out.slot_of.assign(n, 0);
  if (n == 0) return out;
  // One bucket for every four keys, rounded up: 10 keys give 13 / 4 = 3 buckets.
  const std::size_t m = std::max<std::size_t>(1, (n + 3) / 4);
  out.seeds.assign(m, 0);
  std::vector<std::vector<std::size_t>> buckets(m);
  for (std::size_t i = 0; i < n; ++i) buckets[asset_hash(0, keys[i]) % m].push_back(i);
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), 0);
  // Large buckets go first, while many slots are free, because all their keys must fit under one
  // seed. The stable sort keeps ties in index order, so equal input gives equal tables.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });
  std::vector<bool> taken(n, false);
  for (std::size_t b : order) {
    if (buckets[b].empty()) continue;
    // Keys must be distinct: two equal keys share a slot under every seed, so the search would not
    // end. Seed 0 stays with the empty buckets.
    for (std::uint32_t seed = 1;; ++seed) {
      std::vector<std::size_t> slots;
      bool ok = true;
      for (std::size_t k : buckets[b]) {
        const std::size_t s = asset_hash(seed, keys[k]) % n;
        // A slot may be held by an earlier bucket or by another key of this one; either rejects
        // the seed.
        if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
          ok = false;
          break;
        }
        slots.push_back(s);
      }
      if (!ok) continue;
      out.seeds[b] = seed;
      // Slots are claimed only once the whole bucket fits, so a rejected seed leaves nothing to
      // undo. With n slots for n keys, every slot ends up filled.
      for (std::size_t j = 0; j < slots.size(); ++j) {
        taken[slots[j]] = true;
        out.slot_of[buckets[b][j]] = slots[j];
      }
      break;
    }
  }
  return out;
}

std::optional<std::string> decompress(const AssetEntry& entry) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  std::array<std::uint8_t, 64 * 1024> buf;
  const std::uint8_t* in = entry.data;
  std::size_t avail_in = entry.size;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The entry doesn't record the uncompressed size, so output is gathered in chunks. All input is
  // offered at once; a truncated stream therefore asks for more input, which ends the loop and
  // counts as failure below.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buf.data();
    std::size_t avail_out = buf.size();
    r = BrotliDecoderDecompressStream(st, &avail_in, &in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  // Trailing bytes after the end of the stream mean the stored data is not one Brotli stream.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A malformed or cut-off escape is copied as it stands: "%41" becomes "A", while "100%" and
    // "%zz" stay unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string asset_key(std::string_view request_path) {
  // Decoding comes before splitting, so "%2e%2e" and "%2f" act as ".." and "/" below.
  std::string path = utf8::decode_lossy(percent_decode(request_path));
  if (path.empty()) return "/index.html";
  if (path.front() == '/') path.erase(0, 1);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // A ".." at the root is dropped, so the key can't climb above it: "/../a/./b/../c" gives
    // "/a/c".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string key;
  for (const auto& p : parts) key += "/" + p;
  return key.empty() ? "/" : key;
}

std::optional<ServedAsset> load_asset(const AssetTable& table, std::string_view request_path) {
  const std::string key = asset_key(request_path);
  // Only the root key "/" ends in a slash, since asset_key drops empty parts.
  const std::string with_index = ends_with(key, "/") ? key + "index.html" : key + "/index.html";
  // "/about" tries "/about", "/about.html", "/about/index.html", then "/index.html". An unknown
  // path thus yields the index page, and the result is empty only when that page can't be loaded
  // either.
  for (const std::string& candidate :
       {key, key + ".html", with_index, std::string("/index.html")}) {
    const AssetEntry* e = table.find(candidate);
    if (!e) continue;
    auto bytes = decompress(*e);
    if (!bytes) continue;
    return ServedAsset{candidate, std::move(*bytes), e->mime};
  }
  return std::nullopt;
}

std::string mime_type(std::string_view path, std::string_view content) {
  const std::string ext = lower(extension(path));
  if (ext == "svg") return "image/svg+xml";
  auto starts = [&](std::string_view magic) { return content.substr(0, magic.size()) == magic; };
  using namespace std::string_view_literals;
  if (starts("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts("\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts("GIF87a"sv) || starts("GIF89a"sv)) return "image/gif";
  if (starts("RIFF"sv) && content.substr(8, 4) == "WEBP"sv) return "image/webp";
  // The sv suffix keeps the zero bytes; as a plain C string this signature would be empty and
  // match all content.
  if (starts("\x00\x00\x01\x00"sv)) return "image/x-icon";
  if (starts("wOFF"sv)) return "font/woff";
  if (starts("wOF2"sv)) return "font/woff2";
  if (starts("OTTO"sv)) return "font/otf";
  // This signature is short and unspecific, so the extension must agree or be absent.
  if (starts("\x00\x01\x00\x00"sv) && (ext == "ttf" || ext.empty())) return "font/ttf";
  // The literal is split because "\x00a" would read the "a" as another hex digit.
  if (starts("\x00"
             "asm"sv))
    return "application/wasm";
  if (starts("%PDF-"sv)) return "application/pdf";
  if (starts("PK\x03\x04"sv)) return "application/zip";
  static const std::pair<std::string_view, std::string_view> by_ext[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml"},
      {"wasm", "application/wasm"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  };
  for (const auto& [e, m] : by_ext) {
    if (ext == e) return std::string(m);
  }
  return "application/octet-stream";
}

}  // namespace framework
