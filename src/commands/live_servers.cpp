#include "commands/live_servers.hpp"

bool LiveServers::apply(const nlohmann::json& snapshot) {
  if (!snapshot.is_object()) return false;
  auto version = snapshot.find("version");
  auto servers = snapshot.find("servers");
  if (version == snapshot.end() || !version->is_number_unsigned() || servers == snapshot.end() ||
      !servers->is_array())
    return false;
  std::map<std::string, std::uint16_t, std::less<>> next;
  for (const nlohmann::json& entry : *servers) {
    if (!entry.is_object()) continue;
    auto key = entry.find("server_key");
    auto port = entry.find("port");
    if (key == entry.end() || !key->is_string() || port == entry.end() ||
        !port->is_number_unsigned() || port->get<std::uint64_t>() > 65535)
      continue;
    next.emplace(key->get<std::string>(), static_cast<std::uint16_t>(port->get<std::uint64_t>()));
  }
  const std::uint64_t v = version->get<std::uint64_t>();
  std::lock_guard lock(mutex_);
  // An equal version describes the same moment: taking it again changes nothing.
  if (any_ && v < version_) return false;
  version_ = v;
  any_ = true;
  servers_ = std::move(next);
  return true;
}

void LiveServers::clear() {
  std::lock_guard lock(mutex_);
  servers_.clear();
}

bool LiveServers::running(std::string_view key, std::uint16_t port) const {
  std::lock_guard lock(mutex_);
  auto it = servers_.find(key);
  return it != servers_.end() && it->second == port;
}
