/*
 * Answers the port the sidecar announced as JSON, either bare or inside a loopback URL; while no
 * port is known, both commands fail with the same message.
 */
#include "commands/proxy.hpp"

namespace proxy {

CommandResult proxy_port(const ipc::ProxyInfo& proxy) {
  std::optional<std::uint16_t> port = proxy.port();
  if (!port) return unexpected(std::string(kNoHandshake));
  return ipc::json(*port);
}

CommandResult proxy_url(const ipc::ProxyInfo& proxy, const std::string& path) {
  std::optional<std::uint16_t> port = proxy.port();
  if (!port) return unexpected(std::string(kNoHandshake));
  std::string url = "http://127.0.0.1:" + std::to_string(*port);
  if (path.empty() || path.front() != '/') url += '/';
  return ipc::json(url + path);
}

}  // namespace proxy
