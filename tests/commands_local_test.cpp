// The commands that do their work in the shell: QR codes, the exposure registry with the LAN
// address, and the proxy port.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <atomic>
#include <regex>

#include "commands/exposure.hpp"
#include "commands/lan_address.hpp"
#include "commands/proxy.hpp"
#include "commands/qr.hpp"
#include "commands/servers.hpp"

using ipc::json;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Returns the side in pixels and checks on the way that width and height agree. The match refers
// into the string passed in, so the number is taken out while that string is alive. When nothing
// matches, stoi throws on the empty text and the test fails there.
int svg_side(const std::string& svg) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(svg, m, std::regex("width=\"(\\d+)\" height=\"(\\d+)\"")));
  EXPECT_EQ(m[1], m[2]);
  return std::stoi(m[1]);
}

}  // namespace

// The side is the module count times a whole number of pixels, the smallest that reaches 240. For
// 29 modules 8 pixels give only 232, so 9 are used, making 261.
TEST(QrSvg, SmallestWholeModuleSizeOfAtLeast240Pixels) {
  // Version 1 (21 modules, 29 with the quiet zone) at 9 pixels; version 2 (25, 33) at 8.
  const CommandResult v1 = qr::qr_svg("abc");
  ASSERT_TRUE(v1) << v1.error();
  const std::string svg = v1.value().get<std::string>();
  EXPECT_EQ(svg_side(svg), 261);
  // The view box equals the pixel size, so path coordinates are pixels: the quiet zone of 4
  // modules puts the first dark one at 4 × 9 = 36, and 7 modules are 63 wide.
  EXPECT_THAT(svg, HasSubstr("viewBox=\"0 0 261 261\""));
  EXPECT_THAT(svg, HasSubstr("<rect width=\"261\" height=\"261\" fill=\"#fff\"/>"));
  // The top row of the finder pattern: seven dark modules after four quiet ones.
  EXPECT_THAT(svg, HasSubstr("<path fill=\"#000\" d=\"M36 36h63v9h-63z"));

  // Twenty lower-case letters exceed the 17 bytes that version 1 can hold. With 33 modules, 7
  // pixels would give 231, so 8 are needed.
  const CommandResult v2 = qr::qr_svg("abcdefghijklmnopqrst");
  ASSERT_TRUE(v2) << v2.error();
  EXPECT_EQ(svg_side(v2.value().get<std::string>()), 264);
}

TEST(QrSvg, EncodesEveryByteAndRefusesTextTooLong) {
  // The explicit length keeps the NUL and the "b" after it. Text cut at the NUL would give the
  // same picture as "a", which the comparison rules out.
  const CommandResult with_nul = qr::qr_svg(std::string("a\0b", 3));
  const CommandResult plain = qr::qr_svg("a");
  ASSERT_TRUE(with_nul);
  ASSERT_TRUE(plain);
  EXPECT_NE(with_nul.value(), plain.value());

  // The largest QR code holds 2953 bytes, so 3000 cannot fit at any version.
  const CommandResult too_long = qr::qr_svg(std::string(3000, 'a'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "the text is too long for a QR code");
}

TEST(LanAddress, FirstIpv4OfANonLoopbackInterface) {
  auto v4 = [](const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
  };
  sockaddr_in lo = v4("127.0.0.1"), eth = v4("10.0.0.7"), wlan = v4("192.168.1.2");
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  // Nodes are built from last to first because each points to the next. From n0 the walk meets the
  // loopback, an interface without an address, an IPv6 address, then 10.0.0.7.
  ifaddrs n4{nullptr, const_cast<char*>("wlan0"), IFF_UP, reinterpret_cast<sockaddr*>(&wlan)};
  ifaddrs n3{&n4, const_cast<char*>("eth0"), IFF_UP, reinterpret_cast<sockaddr*>(&eth)};
  ifaddrs n2{&n3, const_cast<char*>("eth0"), IFF_UP, reinterpret_cast<sockaddr*>(&six)};
  // ifa_addr may be null, so it has to be tested before the address family is read through it.
  ifaddrs n1{&n2, const_cast<char*>("tun0"), IFF_UP, nullptr};
  ifaddrs n0{&n1, const_cast<char*>("lo"), IFF_UP | IFF_LOOPBACK, reinterpret_cast<sockaddr*>(&lo)};
  EXPECT_EQ(front_proxy::first_lan_ipv4(&n0), std::optional<std::string>("10.0.0.7"));
  EXPECT_EQ(front_proxy::first_lan_ipv4(&n4), std::optional<std::string>("192.168.1.2"));
  // Cutting the list here leaves only the loopback and the node without an address, so there is
  // nothing to return.
  n1.ifa_next = nullptr;
  EXPECT_EQ(front_proxy::first_lan_ipv4(&n0), std::nullopt);

  // This machine's own answer, whatever its interfaces.
  if (std::optional<std::string> ip = front_proxy::local_lan_ip()) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, ip->c_str(), &parsed), 1) << *ip;
    EXPECT_THAT(*ip, testing::Not(StartsWith("127.")));
  }
}

TEST(LanAddress, ASettingNamesTheAddressWhenItIsAnIpv4Address) {
  ::setenv("VELQUOR_LAN_ADDRESS", "127.0.0.2", 1);
  // A loopback address is accepted when it comes from the setting, although the interface search
  // skips loopback interfaces.
  EXPECT_EQ(front_proxy::local_lan_ip(), std::optional<std::string>("127.0.0.2"));
  ::setenv("VELQUOR_LAN_ADDRESS", "lan.example", 1);
  // Only inequality can be checked, because the fallback depends on the machine running the test.
  EXPECT_NE(front_proxy::local_lan_ip(), std::optional<std::string>("lan.example"));
  ::unsetenv("VELQUOR_LAN_ADDRESS");
}

TEST(ExposureRegistry, RegistrationReplacesAndLooksTheAddressUpOnlyForLan) {
  std::atomic<int> lookups{0};
  // The lookup has to name a registry that does not exist yet, so it goes through this pointer,
  // which must be set before the first LAN registration.
  ExposureRegistry* self = nullptr;
  ExposureRegistry registry([&]() -> std::optional<std::string> {
    ++lookups;
    // Runs before the lock is taken: reading the registry from here must not deadlock.
    (void)self->get("any");
    return "192.168.1.20";
  });
  self = &registry;

  EXPECT_EQ(registry.get("gen-1"), std::nullopt);
  registry.register_entry("gen-1", 8001, ExposureMode::Lan);
  EXPECT_EQ(registry.get("gen-1"), (ExposureEntry{"192.168.1.20", 8001, 8001, ExposureMode::Lan}));
  registry.register_entry("gen-1", 8002, ExposureMode::Local);
  EXPECT_EQ(registry.get("gen-1"), (ExposureEntry{std::nullopt, 8002, 8002, ExposureMode::Local}));
  // Only the LAN registration asked for the address; the local one and the reads did not.
  EXPECT_EQ(lookups, 1);
}

TEST(ProxyCommands, PortAndUrlOnceTheHandshakeCame) {
  ipc::ProxyInfo proxy;
  // Until a port is set both commands return an error, not a URL with a made-up port.
  EXPECT_EQ(proxy::proxy_port(proxy).error(), "sidecar handshake not received yet");
  EXPECT_EQ(proxy::proxy_url(proxy, "/x").error(), "sidecar handshake not received yet");
  proxy.set_port(4321);
  EXPECT_EQ(proxy::proxy_port(proxy).value(), json(4321));
  const std::vector<std::pair<std::string, std::string>> urls = {
      {"", "http://127.0.0.1:4321/"},
      {"x/y", "http://127.0.0.1:4321/x/y"},
      {"/a?b=1", "http://127.0.0.1:4321/a?b=1"},
  };
  for (const auto& [path, url] : urls) EXPECT_EQ(proxy::proxy_url(proxy, path).value(), json(url));
}
