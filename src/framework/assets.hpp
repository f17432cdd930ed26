// The embedded front-end assets: a perfect-hash table over the asset paths made at build time,
// each file stored Brotli-compressed and decompressed for every request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct AssetEntry {
  std::string_view path;  // "/index.html"
  const unsigned char* data;
  std::size_t size;       // stored (compressed) bytes
  std::string_view mime;  // the Content-Type sent with the file
};

// Two-level hash and displace: the first hash picks a bucket, the bucket's seed places the key
// in its slot. Lookups hash twice and compare one key.
class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const AssetEntry> slots, std::span<const std::uint32_t> seeds)
      : slots_(slots), seeds_(seeds) {}
  const AssetEntry* find(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return slots_; }

 private:
  std::span<const AssetEntry> slots_;
  std::span<const std::uint32_t> seeds_;
};

std::uint32_t asset_hash(std::uint32_t seed, std::string_view key);

// Places keys for the table: the slot of each key (same order as `keys`) and the bucket seeds.
// Used by the build.
struct PerfectHash {
  std::vector<std::size_t> slot_of;
  std::vector<std::uint32_t> seeds;
};
PerfectHash build_perfect_hash(const std::vector<std::string>& keys);

// The uncompressed bytes, or nothing when the stored bytes do not decompress.
std::optional<std::string> decompress(const AssetEntry& entry);

// The lookup key of a request path: percent-decoded (invalid UTF-8 becomes U+FFFD), one leading
// "/" dropped, normalised as a file path and made absolute. An empty path means "/index.html".
std::string asset_key(std::string_view request_path);

struct ServedAsset {
  std::string path;  // the key that was found
  std::string bytes;
  std::string_view mime;
};

// Looks the key up, then the key + ".html", the key + "/index.html" and finally
// "/index.html"; a stored file that does not decompress counts as absent.
std::optional<ServedAsset> load_asset(const AssetTable& table, std::string_view request_path);

// The Content-Type of a file: from its content where that tells (images, fonts, archives),
// otherwise from its extension; ".svg" always by extension. Text types carry a UTF-8 charset.
std::string mime_type(std::string_view path, std::string_view content);

}  // namespace framework
