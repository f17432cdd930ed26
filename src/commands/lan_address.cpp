/*
 * Picks the IPv4 address to give out for this machine: a valid one from the environment first,
 * otherwise the first usable one in the interface list.
 */
#include "commands/lan_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>

namespace front_proxy {

std::optional<std::string> first_lan_ipv4(const ifaddrs* list) {
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // An interface can be listed without an address, so the null test must precede the family
    // test.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> local_lan_ip() {
  // A machine whose first interface is not the one its phones see names the address itself.
  if (const char* chosen = std::getenv("VELQUOR_LAN_ADDRESS"); chosen && *chosen) {
    in_addr parsed{};
    // Only dotted IPv4 text is accepted; a host name or IPv6 address falls through to the
    // interface list.
    if (inet_pton(AF_INET, chosen, &parsed) == 1) return std::string(chosen);
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> ip = first_lan_ipv4(list);
  freeifaddrs(list);
  return ip;
}

}  // namespace front_proxy
