// How each preview server is exposed: local-only or on the local network. Bookkeeping only:
// the public port is always the server's own, and nothing here opens a listener.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/keyed_hash.hpp"

enum class ExposureMode { Local, Lan };

// "local" or "lan".
std::string_view exposure_mode_text(ExposureMode mode);
std::optional<ExposureMode> parse_exposure_mode(std::string_view text);

struct ExposureEntry {
  std::optional<std::string> lan_ip;  // only for Lan, when the lookup found one
  std::uint16_t upstream_port = 0;
  std::uint16_t public_port = 0;
  ExposureMode mode = ExposureMode::Local;

  bool operator==(const ExposureEntry&) const = default;
};

// Keyed by generation id or preview-server key; entries are replaced, never removed.
class ExposureRegistry {
 public:
  using LanLookup = std::function<std::optional<std::string>()>;

  ExposureRegistry();
  // For tests: a stand-in for the interface listing.
  explicit ExposureRegistry(LanLookup lookup) : lookup_(std::move(lookup)) {}

  void register_entry(std::string key, std::uint16_t port, ExposureMode mode);
  std::optional<ExposureEntry> get(std::string_view key) const;

 private:
  LanLookup lookup_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ExposureEntry, keyed_hash::Hasher, std::equal_to<>> entries_;
};
