// LAN exposure with real sockets: the LAN address is 127.0.0.2 (loopback answers all of
// 127/8), never the machine's own.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "commands/servers.hpp"
#include "support/http_stub.hpp"
#include "support/router_stub.hpp"

using ipc::json;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// The stub servers do not answer on this address, as the first test checks, so a connection that
// succeeds here went through a forwarder.
constexpr const char* kLan = "127.0.0.2";

// Returns a connected socket that the caller has to close, or -1 when the connection fails, in
// which case the socket is already closed.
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

// The probe is a real client: it connects through the forwarder and leaves without sending a byte.
bool reachable(std::uint16_t port) {
  const int fd = connect_to(kLan, port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Sends `request`, half-closes, and reads until the other side closes.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(kLan, port);
  // Kept apart from the empty string, which means that the connection was accepted and then closed
  // without a reply.
  if (fd < 0) return "<refused>";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[65536];
  // Both a clean close (0) and an error (-1) end the loop. The socket has no timeout, so a
  // forwarder that never closed its side would hang the test here.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
  ::close(fd);
  return reply;
}

// The exposure commands over a router the test answers in the sidecar's place: `running_` is
// what its snapshots of running servers name.
class LanExposure : public testing::Test {
 protected:
  // Runs one servers_set_exposure call to its end. The call is started first, its question to the
  // sidecar is answered next and the result is read last; reading it earlier would block, as the
  // call waits for that answer.
  CommandResult expose(std::uint16_t port, ExposureMode mode, const std::string& key = "gen-1") {
    auto done =
        router_.start(servers::servers_set_exposure(router_.client(), previews_, key, port, mode));
    // Only opening to the LAN asks which servers run. Going back to local sends no such question,
    // so waiting for one would not end.
    if (mode == ExposureMode::Lan) router_.respond(next("servers.live").id, snapshot());
    return done.get();
  }

  // Changes only what later snapshots say. Nothing is sent until a test answers "servers.live" or
  // lets the watch report.
  void runs(const std::string& key, std::uint16_t port) {
    running_.push_back({{"server_key", key}, {"port", port}});
  }

  // The version grows with each snapshot, so each one counts as newer than those before it.
  json snapshot() { return {{"version", ++version_}, {"servers", running_}}; }

  // The next frame written for `cmd` (any but the watch's when empty), noting the watch's
  // subscription on the way.
  ipc::Frame next(const std::string& cmd = "") {
    for (;;) {
      ipc::Frame f = router_.written();
      const std::string written = f.cmd.value_or("");
      // Noted even when another command is awaited, because the watch subscribes at its own time
      // and its frame may come in between.
      if (written == "servers.watch") watch_id_ = f.id;
      // A frame with an empty id ends the loop as well, whatever was asked for. With no name
      // given, the watch's frames are passed over.
      if (f.id.empty() || written == cmd || (cmd.empty() && written != "servers.watch")) return f;
    }
  }

  // The watch's next snapshot, with `running_` as it is now.
  void watch_reports() {
    // If the subscription has not been seen yet, waits for it, as a report needs its id.
    if (watch_id_.empty()) next("servers.watch");
    router_.item(watch_id_, snapshot());
  }

  testsupport::RouterStub router_;
  // The registry asks for the LAN address through a callback that reads this member, so a test can
  // change or clear it after the registry is built.
  std::optional<std::string> lan_ = kLan;
  std::shared_ptr<ExposureRegistry> registry_ =
      std::make_shared<ExposureRegistry>([this] { return lan_; });
  // Built from registry_, which must therefore be declared above it. These are the real objects;
  // only the router is a stub.
  servers::Previews previews_{registry_, std::make_shared<PreviewPorts>(),
                              std::make_shared<LanForwarders>(), std::make_shared<LiveServers>()};
  // An array from the start, so that a snapshot with no servers carries an empty list and not
  // null.
  json running_ = json::array();
  std::uint64_t version_ = 0;
  // Empty until a subscription has been seen. A test clears it to wait for a new one.
  std::string watch_id_;
};

// Waits for `done` on a loaded machine, without a tight limit.
template <class Pred>
bool eventually(Pred done) {
  // Up to 400 waits of 25 ms, about ten seconds, but no wait at all once the condition holds. It
  // may be called many times, so it must not change anything.
  for (int i = 0; i < 400 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return done();
}

}  // namespace

TEST_F(LanExposure, LanOpensAForwarderOnTheSamePortAndLocalClosesIt) {
  testsupport::HttpStub server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  const std::uint16_t port = server.port();
  runs("gen-1", port);
  // The starting point: without this, the later success could come from the server itself
  // listening on the LAN address.
  EXPECT_FALSE(reachable(port));
  EXPECT_EQ(expose(port, ExposureMode::Lan).value(),
            (json{{"mode", "lan"}, {"public_port", port}, {"lan_ip", kLan}}));
  const std::string reply = exchange(port, "GET /items/1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(reply, StartsWith("HTTP/1.1 200 OK"));
  EXPECT_THAT(reply, HasSubstr("\r\n\r\nhi"));
  // One request on the server's side: the bytes sent to the LAN address arrived there.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0], StartsWith("GET /items/1 HTTP/1.1"));
  // Asking again keeps the one forwarder.
  EXPECT_TRUE(expose(port, ExposureMode::Lan));

  EXPECT_EQ(expose(port, ExposureMode::Local).value(),
            (json{{"mode", "local"}, {"public_port", port}, {"lan_ip", nullptr}}));
  // Checked without a retry, so the forwarder has to be gone by the time the command answers. The
  // next call then opens the same port again at once.
  EXPECT_FALSE(reachable(port));
  EXPECT_TRUE(expose(port, ExposureMode::Lan));
  EXPECT_TRUE(reachable(port));
}

TEST_F(LanExposure, WithoutALanAddressNothingListens) {
  // The command still succeeds and reports mode "lan", with a null address to show that there is
  // none.
  lan_.reset();
  runs("gen-1", 4321);
  EXPECT_EQ(expose(4321, ExposureMode::Lan).value(),
            (json{{"mode", "lan"}, {"public_port", 4321}, {"lan_ip", nullptr}}));
  EXPECT_FALSE(reachable(4321));
}

TEST_F(LanExposure, AnAddressThatCannotBeBoundFailsWithASentenceAndStaysLocal) {
  testsupport::HttpStub server("HTTP/1.1 204 No Content\r\n\r\n");
  runs("gen-1", server.port());
  // Something else already listens on the LAN address and port.
  const int squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port());
  ::inet_pton(AF_INET, kLan, &addr.sin_addr);
  // The port has to be taken before the exposure is asked for, and stays taken until that call has
  // returned.
  ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(squatter, 1);
  const CommandResult taken = expose(server.port(), ExposureMode::Lan);
  ::close(squatter);
  ASSERT_FALSE(taken);
  // Only the beginning is compared; what follows the colon is left open.
  EXPECT_THAT(taken.error(), StartsWith("Could not open 127.0.0.2:" +
                                        std::to_string(server.port()) + " on the local network: "));
  // A failed opening must not leave the registry saying "lan" for a port where nothing listens.
  EXPECT_EQ(registry_->get("gen-1")->mode, ExposureMode::Local);

  // The port is free again by now, so this failure comes from the address: a socket cannot be
  // bound to one the machine does not have.
  lan_ = "10.255.255.1";  // not an address of this machine
  const CommandResult foreign = expose(server.port(), ExposureMode::Lan);
  ASSERT_FALSE(foreign);
  EXPECT_THAT(foreign.error(), HasSubstr("on the local network"));
}

TEST_F(LanExposure, ForwardsLargeBodiesBothWaysAndCutsConnectionsOnClose) {
  // 3 << 20 is 3,145,728 bytes, far more than one read of a socket returns, so the forwarder has
  // to go on copying after partial reads and writes.
  std::string big(3 << 20, 'x');
  // Marks each 4096-byte block, so that a lost or swapped block shows. Block 0 gets "a"; at 4096
  // the remainder by 26 is 14, which gives "o"; at 8192 it is 2, which gives "c".
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i % 26);
  testsupport::HttpStub server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) +
                               "\r\n\r\n" + big);
  runs("gen-1", server.port());
  ASSERT_TRUE(expose(server.port(), ExposureMode::Lan));
  const std::string body =
      "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big;
  const std::string reply = exchange(server.port(), body);
  // Header, the four bytes of the blank line and the body, with nothing added or missing.
  EXPECT_EQ(reply.size(), big.size() + reply.find("\r\n\r\n") + 4);
  EXPECT_TRUE(reply.ends_with(big));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], body);

  // A connection that is open when consent is withdrawn is cut.
  const int held = connect_to(kLan, server.port());
  ASSERT_GE(held, 0);
  ASSERT_TRUE(expose(server.port(), ExposureMode::Local));
  char c;
  // Either 0 for an orderly close or -1 for a reset will do. Were the connection left open, this
  // call would block.
  EXPECT_LE(::recv(held, &c, 1, 0), 0);
  ::close(held);
}

TEST(LanForwarders, EndingThemClosesEveryForwarder) {
  testsupport::HttpStub a("HTTP/1.1 204 No Content\r\n\r\n");
  testsupport::HttpStub b("HTTP/1.1 204 No Content\r\n\r\n");
  // Held by pointer so that the test can destroy it at a chosen point and look at the ports
  // afterwards.
  auto lan = std::make_unique<LanForwarders>();
  ASSERT_TRUE(lan->open("a", kLan, a.port(), [] { return true; }));
  ASSERT_TRUE(lan->open("b", kLan, b.port(), [] { return true; }));
  EXPECT_TRUE(reachable(a.port()) && reachable(b.port()));
  lan->close("a");
  EXPECT_FALSE(reachable(a.port()));
  // "b" was never closed by name, so this shows that the destructor does it, and has finished when
  // it returns.
  lan.reset();
  EXPECT_FALSE(reachable(b.port()));
}

namespace {

// The commands whose sidecar answers end a LAN forwarder.
class LanExposureOfServers : public LanExposure {
 protected:
  // Starts a command, answers the first frame it writes and returns its result. The watch's own
  // frames are skipped, so the answer goes to the command. With fail set, the answer is not used.
  CommandResult answered(asio::awaitable<CommandResult> call, const json& answer,
                         bool fail = false) {
    auto done = router_.start(std::move(call));
    const ipc::Frame f = next();
    if (fail) {
      router_.fail(f.id, ipc::IpcError{"preview.not_found"});
    } else {
      router_.respond(f.id, answer);
    }
    return done.get();
  }
  // Goes through the real start command, so the port becomes known to previews_.ports. The key is
  // called "generation_id" in this answer and "server_key" in listings.
  CommandResult start(const std::string& key, std::uint16_t port) {
    return answered(servers::servers_start(router_.client(), previews_, "items", "rest",
                                           std::nullopt, key, std::nullopt),
                    {{"generation_id", key}, {"port", port}});
  }
  CommandResult stop(const json& answer, bool fail = false) {
    return answered(servers::servers_stop(router_.client(), previews_, "gen-1", std::nullopt),
                    answer, fail);
  }
  // The sidecar's answer holds only key, status and port, so an exposure mode or LAN address in
  // the returned entry was added by servers_list.
  json listed(const std::string& key, std::uint16_t port) {
    json listing = {{"servers", {{{"server_key", key}, {"status", "running"}, {"port", port}}}}};
    return answered(servers::servers_list(router_.client(), previews_), listing)
        .value()["servers"][0];
  }
};

}  // namespace

TEST_F(LanExposureOfServers, ASuccessfulStopClosesTheForwarderAndItsKeyStartsAgainLocal) {
  testsupport::HttpStub server("HTTP/1.1 204 No Content\r\n\r\n");
  const std::uint16_t port = server.port();
  start("gen-1", port);
  EXPECT_TRUE(previews_.ports->live(port));
  // Separate from start(): this feeds the answers to "servers.live", which decide whether the port
  // may be exposed.
  runs("gen-1", port);
  ASSERT_TRUE(expose(port, ExposureMode::Lan));

  // The sidecar refuses the stop, so the server may still be running: the forwarder and the port's
  // live mark must both stay.
  EXPECT_FALSE(stop(nullptr, true));
  EXPECT_TRUE(reachable(port));
  EXPECT_TRUE(previews_.ports->live(port));
  // The key and the port of the answer are what the clean-up has to work from, since the command
  // was given the key alone.
  EXPECT_TRUE(stop({{"stopped", true}, {"server_key", "gen-1"}, {"port", port}}));
  EXPECT_FALSE(reachable(port));
  EXPECT_FALSE(previews_.ports->live(port));

  // Started again under the same key, it is listed local-only, with no LAN address.
  start("gen-1", port);
  const json entry = listed("gen-1", port);
  EXPECT_EQ(entry["exposure_mode"], "local");
  EXPECT_EQ(entry["lan_ip"], nullptr);
  EXPECT_FALSE(reachable(port));
}

TEST_F(LanExposure, OnlyARunningPreviewServersPortGoesOnTheLan) {
  // A plain loopback listener, as a database or the sidecar's own would be.
  testsupport::HttpStub other("HTTP/1.1 204 No Content\r\n\r\n");
  testsupport::HttpStub preview("HTTP/1.1 204 No Content\r\n\r\n");
  runs("gen-1", preview.port());
  const std::string refusal = "Port " + std::to_string(other.port()) +
                              " is not a running preview server's: only a running preview "
                              "server can be exposed on the local network.";
  struct Case {
    const char* what;
    std::string key;
    std::uint16_t port;
  };
  // Key and port must belong together. In the last case the port does run a preview server, but
  // that of "gen-1", so "gen-2" may not expose it.
  for (const Case& c : {Case{"a port no server runs on", "gen-1", other.port()},
                        Case{"an unknown key", "not-a-preview", other.port()},
                        Case{"another server's port", "gen-2", preview.port()}}) {
    const CommandResult refused = expose(c.port, ExposureMode::Lan, c.key);
    ASSERT_FALSE(refused) << c.what;
    // The full sentence is compared only for the port it was built with; the third case names
    // another port.
    if (c.port == other.port()) {
      EXPECT_EQ(refused.error(), refusal) << c.what;
    }
    EXPECT_FALSE(reachable(c.port)) << c.what;
    // A refused key may have no entry at all. If there is one, it must not say that it is exposed.
    if (auto entry = registry_->get(c.key)) {
      EXPECT_EQ(entry->mode, ExposureMode::Local) << c.what;
    }
  }
  EXPECT_EQ(other.requests().size(), 0u);

  // The sidecar cannot say which servers run: nothing opens.
  auto done = router_.start(servers::servers_set_exposure(router_.client(), previews_, "gen-1",
                                                          preview.port(), ExposureMode::Lan));
  // The question is answered with an error instead of a list. The exposure fails even though
  // runs() has named this very key and port.
  router_.fail(next("servers.live").id, ipc::IpcError{"sidecar.internal"});
  EXPECT_FALSE(done.get());
  EXPECT_FALSE(reachable(preview.port()));
}

TEST_F(LanExposure, AForwarderClosesAsSoonAsItsServerStopsRunning) {
  testsupport::HttpStub a("HTTP/1.1 204 No Content\r\n\r\n");
  testsupport::HttpStub b("HTTP/1.1 204 No Content\r\n\r\n");
  runs("a", a.port());
  runs("b", b.port());
  ASSERT_TRUE(expose(a.port(), ExposureMode::Lan, "a"));
  ASSERT_TRUE(expose(b.port(), ExposureMode::Lan, "b"));
  // An open connection, to see that it is cut as well and not only that new ones are refused.
  const int held = connect_to(kLan, a.port());
  ASSERT_GE(held, 0);

  // "a" exits (or crashes, or restarts on another port): the watch says so unasked.
  running_ = json::array();
  runs("b", b.port());
  // No command is involved: the snapshot reaches the forwarders through the watch alone.
  watch_reports();
  // The report is handled on its own time, so the registry is polled instead of being read once.
  const auto local = [this](const char* key) {
    return eventually([&] { return registry_->get(key)->mode == ExposureMode::Local; });
  };
  EXPECT_TRUE(local("a"));
  // Not retried, so the port must already be closed when the registry says local.
  EXPECT_FALSE(reachable(a.port()));
  char c;
  EXPECT_LE(::recv(held, &c, 1, 0), 0);
  ::close(held);
  EXPECT_EQ(registry_->get("a")->lan_ip, std::nullopt);
  EXPECT_TRUE(reachable(b.port()));

  // An older snapshot that still names "a" reopens nothing, and cannot make it exposable.
  const json stale = {{"version", 1}, {"servers", {{{"server_key", "a"}, {"port", a.port()}}}}};
  // Two exposures and one report have used versions 1 to 3, so version 1 is older than what is
  // known and is turned down.
  EXPECT_FALSE(servers::apply_live(previews_, stale));

  // The sidecar goes away with its servers: every forwarder closes, and the watch asks again.
  const std::string first_watch = watch_id_;
  // Ends the subscription itself, unlike a report with an empty list, and has the same effect on
  // what is still open.
  router_.end(watch_id_);
  EXPECT_TRUE(local("b"));
  EXPECT_FALSE(reachable(b.port()));
  // Cleared so that the id read below can only come from a new subscription.
  watch_id_.clear();
  next("servers.watch");
  EXPECT_NE(watch_id_, first_watch);
}

TEST(LanForwarders, AClientIsConnectedOnlyWhileItsGateAllowsIt) {
  testsupport::HttpStub server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  // Declared before the forwarders because their gate refers to it and must not outlive it; atomic
  // so that the gate may read it from another thread.
  std::atomic<bool> live = false;
  LanForwarders lan;
  ASSERT_TRUE(lan.open("k", kLan, server.port(), [&live] { return live.load(); }));
  // Empty, not "<refused>": the listener takes the connection, asks the gate and closes it without
  // a reply.
  EXPECT_EQ(exchange(server.port(), "GET / HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(server.requests().size(), 0u);
  // The forwarder is not opened again, so the gate is asked for each client and not once at the
  // start.
  live = true;
  EXPECT_THAT(exchange(server.port(), "GET / HTTP/1.1\r\n\r\n"), HasSubstr("hi"));
}

TEST_F(LanExposureOfServers, AServerStartedOnAnExposedPortIsLocalOnly) {
  testsupport::HttpStub server("HTTP/1.1 204 No Content\r\n\r\n");
  const std::uint16_t port = server.port();
  runs("old", port);
  ASSERT_TRUE(expose(port, ExposureMode::Lan, "old"));
  // Another server started on that port is not exposed through the old key's consent.
  start("new", port);
  EXPECT_FALSE(reachable(port));
  EXPECT_EQ(registry_->get("old")->mode, ExposureMode::Local);

  // One entry for each status: "running" and "starting" make a port live, "exited" does not.
  const json listing = {{"servers",
                         {{{"server_key", "a"}, {"status", "running"}, {"port", 7101}},
                          {{"server_key", "b"}, {"status", "starting"}, {"port", 7102}},
                          {{"server_key", "c"}, {"status", "exited"}, {"port", 7103}},
                          {{"server_key", "new"}, {"status", "running"}, {"port", port}}}}};
  answered(servers::servers_list(router_.client(), previews_), listing);
  EXPECT_TRUE(previews_.ports->live(7101) && previews_.ports->live(7102));
  EXPECT_FALSE(previews_.ports->live(7103));
  EXPECT_TRUE(previews_.ports->live(port));
  // A listing replaces what was known: ports it no longer names are dropped, also the one added by
  // start().
  answered(servers::servers_list(router_.client(), previews_), {{"servers", json::array()}});
  EXPECT_FALSE(previews_.ports->live(7101));
  EXPECT_FALSE(previews_.ports->live(port));  // gone from the sidecar's listing
}

TEST(PreviewPorts, AStartDuringAListingOutlivesThatListing) {
  PreviewPorts ports;
  ports.started(7001);
  // Taken when a listing is asked for. It separates the starts that the listing can know about
  // from later ones.
  const std::uint64_t mark = ports.mark();
  ports.started(7002);  // its answer came while the listing was on its way
  // The listing names no port. 7001 started before the mark, so its absence means that it is gone;
  // 7002 started after it, so its absence says nothing and it stays.
  ports.listed({}, mark);
  EXPECT_FALSE(ports.live(7001));
  EXPECT_TRUE(ports.live(7002));
}
