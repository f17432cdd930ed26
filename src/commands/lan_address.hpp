// The machine's address on the local network, from the listing of its network interfaces.
// Nothing is sent anywhere.
#pragma once

#include <optional>
#include <string>

struct ifaddrs;

namespace front_proxy {

// The IPv4 address in VELQUOR_LAN_ADDRESS when set, else the first IPv4 address of a
// non-loopback interface, in the order the system lists them.
std::optional<std::string> local_lan_ip();

// The same choice over a given listing.
std::optional<std::string> first_lan_ipv4(const ifaddrs* list);

}  // namespace front_proxy
