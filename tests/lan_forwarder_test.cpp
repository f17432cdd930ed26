// LAN exposure with real sockets: the LAN address is 127.0.0.2 (loopback answers all of
// 127/8), never the machine's own.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "commands/servers.hpp"
#include "support/http_stub.hpp"
#include "support/router_stub.hpp"

using ipc::json;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Because the stub servers do not answer on this address, a connection to it can only succeed
// through a forwarder.
constexpr const char* kLan = "127.0.0.2";

// Returns a connected, blocking descriptor that the caller must close, or -1. A loopback port
// without a listener refuses at once, so the checks that expect no listener do not have to sit
// through a time-out.
int connect_to(const char* ip, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Tells only that something accepts connections on the LAN address. Whether bytes get through to
// the server behind it is checked with exchange().
bool reachable(std::uint16_t port) {
  const int fd = connect_to(kLan, port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Sends `request`, half-closes, and reads until the other side closes.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(kLan, port);
  // A marker instead of an empty string, so that a refused connection can be told from a server
  // that closed without answering.
  if (fd < 0) return "<refused>";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[65536];
  // recv gives 0 at the end of the stream and -1 on an error, and both end the loop. A large reply
  // arrives in several pieces, so one read would not do.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
  ::close(fd);
  return reply;
}

// Runs the exposure command against real forwarders. The registry asks for the LAN address through
// a callback that reads lan_, so a test changes the machine's apparent address by assigning to
// that member before it calls expose().
class LanExposure : public testing::Test {
 protected:
  CommandResult expose(std::uint16_t port, ExposureMode mode, const std::string& key = "gen-1") {
    return servers::servers_set_exposure(previews_, key, port, mode);
  }

  // Declared before the registry, whose callback reads it: members are destroyed in reverse order,
  // so it outlives previews_ and registry_.
  std::optional<std::string> lan_ = kLan;
  std::shared_ptr<ExposureRegistry> registry_ =
      std::make_shared<ExposureRegistry>([this] { return lan_; });
  // Shares registry_ with the fixture, so a test can read back the mode that the command recorded.
  servers::Previews previews_{registry_, std::make_shared<PreviewPorts>(),
                              std::make_shared<LanForwarders>()};
};

}  // namespace

TEST_F(LanExposure, LanOpensAForwarderOnTheSamePortAndLocalClosesIt) {
  testsupport::HttpStub server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  const std::uint16_t port = server.port();
  EXPECT_FALSE(reachable(port));
  // The public port equals the server's own port: the two listeners do not collide because they
  // are bound to different addresses.
  EXPECT_EQ(expose(port, ExposureMode::Lan).value(),
            (json{{"mode", "lan"}, {"public_port", port}, {"lan_ip", kLan}}));
  const std::string reply = exchange(port, "GET /items/1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(reply, StartsWith("HTTP/1.1 200 OK"));
  EXPECT_THAT(reply, HasSubstr("\r\n\r\nhi"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0], StartsWith("GET /items/1 HTTP/1.1"));
  // Asking again keeps the one forwarder.
  EXPECT_TRUE(expose(port, ExposureMode::Lan));

  // lan_ip is null here although lan_ is still set: the address is reported only while the mode is
  // Lan.
  EXPECT_EQ(expose(port, ExposureMode::Local).value(),
            (json{{"mode", "local"}, {"public_port", port}, {"lan_ip", nullptr}}));
  EXPECT_FALSE(reachable(port));
  // Opening again on the same port shows that closing really released the address, and was not
  // just a change of mode.
  EXPECT_TRUE(expose(port, ExposureMode::Lan));
  EXPECT_TRUE(reachable(port));
}

// Having no LAN address is not an error: the command succeeds and reports the mode as lan, and the
// null lan_ip tells the caller that nobody can connect yet.
TEST_F(LanExposure, WithoutALanAddressNothingListens) {
  lan_.reset();
  EXPECT_EQ(expose(4321, ExposureMode::Lan).value(),
            (json{{"mode", "lan"}, {"public_port", 4321}, {"lan_ip", nullptr}}));
  EXPECT_FALSE(reachable(4321));
}

TEST_F(LanExposure, AnAddressThatCannotBeBoundFailsWithASentenceAndStaysLocal) {
  testsupport::HttpStub server("HTTP/1.1 204 No Content\r\n\r\n");
  // Something else already listens on the LAN address and port.
  const int squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port());
  ::inet_pton(AF_INET, kLan, &addr.sin_addr);
  // An assertion, because without this bind the exposure below would have no reason to fail.
  ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(squatter, 1);
  const CommandResult taken = expose(server.port(), ExposureMode::Lan);
  ::close(squatter);
  ASSERT_FALSE(taken);
  EXPECT_THAT(taken.error(), StartsWith("Could not open 127.0.0.2:" +
                                        std::to_string(server.port()) + " on the local network: "));
  // A failed open must not leave Lan recorded, or the registry would claim an exposure that does
  // not exist.
  EXPECT_EQ(registry_->get("gen-1")->mode, ExposureMode::Local);

  lan_ = "10.255.255.1";  // not an address of this machine
  // The squatter is closed by now and its port is free again, so only the foreign address can make
  // this attempt fail.
  const CommandResult foreign = expose(server.port(), ExposureMode::Lan);
  ASSERT_FALSE(foreign);
  EXPECT_THAT(foreign.error(), HasSubstr("on the local network"));
}

TEST_F(LanExposure, ForwardsLargeBodiesBothWaysAndCutsConnectionsOnClose) {
  // 3 << 20 is 3145728 bytes, 48 times the 65536-byte buffer of exchange(), so the body cannot
  // pass in a single read.
  std::string big(3 << 20, 'x');
  // Puts a varying letter at every 4096th byte: 'a' at 0, 'o' at 4096 (4096 % 26 is 14), 'c' at
  // 8192. Blocks that arrive in the wrong order then spoil the comparison, which they would not do
  // in a run of equal bytes.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i % 26);
  testsupport::HttpStub server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) +
                               "\r\n\r\n" + big);
  ASSERT_TRUE(expose(server.port(), ExposureMode::Lan));
  const std::string body =
      "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big;
  const std::string reply = exchange(server.port(), body);
  // find() gives the length of the head and 4 is the blank line after it, so the sum is exact:
  // neither a cut-off body nor extra bytes would match.
  EXPECT_EQ(reply.size(), big.size() + reply.find("\r\n\r\n") + 4);
  EXPECT_TRUE(reply.ends_with(big));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], body);

  // A connection that is open when consent is withdrawn is cut.
  const int held = connect_to(kLan, server.port());
  ASSERT_GE(held, 0);
  ASSERT_TRUE(expose(server.port(), ExposureMode::Local));
  char c;
  // 0 is an orderly close and -1 a reset, and either counts as cut. The read has no time-out, so a
  // connection left open would hang here.
  EXPECT_LE(::recv(held, &c, 1, 0), 0);
  ::close(held);
}

TEST(LanForwarders, EndingThemClosesEveryForwarder) {
  testsupport::HttpStub a("HTTP/1.1 204 No Content\r\n\r\n");
  testsupport::HttpStub b("HTTP/1.1 204 No Content\r\n\r\n");
  auto lan = std::make_unique<LanForwarders>();
  ASSERT_TRUE(lan->open("a", kLan, a.port()));
  ASSERT_TRUE(lan->open("b", kLan, b.port()));
  EXPECT_TRUE(reachable(a.port()) && reachable(b.port()));
  lan->close("a");
  EXPECT_FALSE(reachable(a.port()));
  // Destroying the object must close what is still open: "b" was never closed by its key.
  lan.reset();
  EXPECT_FALSE(reachable(b.port()));
}

namespace {

// The commands whose sidecar answers end a LAN forwarder, over a router the test answers.
class LanExposureOfServers : public LanExposure {
 protected:
  // Plays one command through: starts it, takes the frame it wrote, answers under that frame's id
  // and waits for the result. The id is known only from the frame, so the order is fixed, and the
  // command must send just one request. With `fail` set, `answer` is ignored.
  CommandResult answered(asio::awaitable<CommandResult> call, const json& answer,
                         bool fail = false) {
    auto done = router_.start(std::move(call));
    const ipc::Frame f = router_.written();
    if (fail) {
      router_.fail(f.id, ipc::IpcError{"preview.not_found"});
    } else {
      router_.respond(f.id, answer);
    }
    // Waits for the command to end, so its effects on forwarders and ports are complete when the
    // caller checks them.
    return done.get();
  }
  CommandResult stop(const json& answer, bool fail = false) {
    return answered(servers::servers_stop(router_.client(), previews_, "gen-1", std::nullopt),
                    answer, fail);
  }

  testsupport::RouterStub router_;
};

}  // namespace

TEST_F(LanExposureOfServers, ASuccessfulStopClosesTheForwarderAndEndsThePortsLiveness) {
  testsupport::HttpStub server("HTTP/1.1 204 No Content\r\n\r\n");
  const std::uint16_t port = server.port();
  answered(servers::servers_start(router_.client(), previews_, "items", "rest", std::nullopt,
                                  "gen-1", std::nullopt),
           {{"generation_id", "gen-1"}, {"port", port}});
  EXPECT_TRUE(previews_.ports->live(port));
  ASSERT_TRUE(expose(port, ExposureMode::Lan));

  // The refused stop comes first: the server may still be running, so its forwarder and its live
  // port have to stay.
  EXPECT_FALSE(stop(nullptr, true));
  EXPECT_TRUE(reachable(port));
  EXPECT_TRUE(previews_.ports->live(port));
  EXPECT_TRUE(stop({{"stopped", true}, {"server_key", "gen-1"}, {"port", port}}));
  EXPECT_FALSE(reachable(port));
  EXPECT_FALSE(previews_.ports->live(port));
}

TEST_F(LanExposureOfServers, StartingAgainMakesItLocalAndTheListingNamesTheLivePorts) {
  testsupport::HttpStub server("HTTP/1.1 204 No Content\r\n\r\n");
  const std::uint16_t port = server.port();
  ASSERT_TRUE(expose(port, ExposureMode::Lan));
  // Starting under a key that is already exposed withdraws the exposure, so consent given for an
  // earlier run does not carry over to the new one.
  answered(servers::servers_start(router_.client(), previews_, "items", "rest", std::nullopt,
                                  "gen-1", std::nullopt),
           {{"generation_id", "gen-1"}, {"port", port}});
  EXPECT_FALSE(reachable(port));

  // Running and starting servers count as live, an exited one does not, though all of them are
  // listed.
  const json listing = {{"servers",
                         {{{"server_key", "a"}, {"status", "running"}, {"port", 7101}},
                          {{"server_key", "b"}, {"status", "starting"}, {"port", 7102}},
                          {{"server_key", "c"}, {"status", "exited"}, {"port", 7103}},
                          {{"server_key", "gen-1"}, {"status", "running"}, {"port", port}}}}};
  answered(servers::servers_list(router_.client(), previews_), listing);
  EXPECT_TRUE(previews_.ports->live(7101) && previews_.ports->live(7102));
  EXPECT_FALSE(previews_.ports->live(7103));
  EXPECT_TRUE(previews_.ports->live(port));
  answered(servers::servers_list(router_.client(), previews_), {{"servers", json::array()}});
  EXPECT_FALSE(previews_.ports->live(7101));
  EXPECT_FALSE(previews_.ports->live(port));  // gone from the sidecar's listing
}

TEST(PreviewPorts, AStartDuringAListingOutlivesThatListing) {
  PreviewPorts ports;
  ports.started(7001);
  // Taken when the listing is asked for. The empty listing then drops 7001, started before the
  // mark, and keeps 7002, started after it, about which the listing could not know.
  const std::uint64_t mark = ports.mark();
  ports.started(7002);  // its answer came while the listing was on its way
  ports.listed({}, mark);
  EXPECT_FALSE(ports.live(7001));
  EXPECT_TRUE(ports.live(7002));
}

TEST_F(LanExposureOfServers, AForwarderNeverOutlivesItsServer) {
  testsupport::HttpStub server("HTTP/1.1 204 No Content\r\n\r\n");
  const std::uint16_t port = server.port();
  // Answers a listing with the one entry "old" in the given status, or with no entries when the
  // status is null.
  auto list = [&](const char* status) {
    json entries = json::array();
    if (status) entries.push_back({{"server_key", "old"}, {"status", status}, {"port", port}});
    answered(servers::servers_list(router_.client(), previews_), {{"servers", entries}});
  };
  ASSERT_TRUE(expose(port, ExposureMode::Lan, "old"));
  list("exited");  // still listed: Restart keeps its port and its exposure
  EXPECT_TRUE(reachable(port));
  list(nullptr);  // gone from the sidecar, as after its restart
  EXPECT_FALSE(reachable(port));
  EXPECT_EQ(registry_->get("old")->mode, ExposureMode::Local);

  // Another server started on that port later is not exposed through the old key's consent.
  ASSERT_TRUE(expose(port, ExposureMode::Lan, "old"));
  // The new key takes over the port, so the forwarder opened for "old" is closed and its mode
  // falls back to Local.
  answered(servers::servers_start(router_.client(), previews_, "items", "rest", std::nullopt, "new",
                                  std::nullopt),
           {{"generation_id", "new"}, {"port", port}});
  EXPECT_FALSE(reachable(port));
  EXPECT_EQ(registry_->get("old")->mode, ExposureMode::Local);
}

TEST(LanForwarders, AListingOnlyClosesForwardersOpenedBeforeItWasAskedFor) {
  testsupport::HttpStub server("HTTP/1.1 204 No Content\r\n\r\n");
  LanForwarders lan;
  const std::uint64_t mark = lan.mark();
  ASSERT_TRUE(lan.open("k", kLan, server.port()));
  // The returned keys name the forwarders that were closed. "k" was opened after the mark, so it
  // survives here and is closed only with the fresh mark below.
  EXPECT_TRUE(lan.close_unlisted({}, mark).empty());
  EXPECT_TRUE(reachable(server.port()));
  EXPECT_EQ(lan.close_unlisted({}, lan.mark()), std::vector<std::string>{"k"});
  EXPECT_FALSE(reachable(server.port()));
}
