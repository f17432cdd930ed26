/*
 * Converts exposure modes to and from text and keeps, under one mutex, the latest entry registered
 * for each key. A Lan entry stores whatever the lookup returned, which may be no address; get
 * hands out a copy.
 */
#include "commands/exposure.hpp"

#include "commands/lan_address.hpp"

std::string_view exposure_mode_text(ExposureMode mode) {
  return mode == ExposureMode::Lan ? "lan" : "local";
}

// The match is exact: "LAN" or an empty text gives nullopt, leaving the choice to the caller.
std::optional<ExposureMode> parse_exposure_mode(std::string_view text) {
  if (text == "local") return ExposureMode::Local;
  if (text == "lan") return ExposureMode::Lan;
  return std::nullopt;
}

ExposureRegistry::ExposureRegistry() : lookup_(&front_proxy::local_lan_ip) {}

void ExposureRegistry::register_entry(std::string key, std::uint16_t port, ExposureMode mode) {
  // The interface listing runs before the lock is taken.
  std::optional<std::string> lan_ip;
  if (mode == ExposureMode::Lan) lan_ip = lookup_();
  ExposureEntry entry{std::move(lan_ip), port, port, mode};
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::move(key), std::move(entry));
}

std::optional<ExposureEntry> ExposureRegistry::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}
