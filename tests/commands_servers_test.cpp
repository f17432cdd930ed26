// The preview-server commands over a router whose sidecar is the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/servers.hpp"
#include "support/event_log.hpp"
#include "support/router_stub.hpp"

using ipc::json;

namespace {

// Drives the server commands with the test as the sidecar: each helper starts a command, checks
// the frame it wrote, replies under that frame's id and waits for the result. Once a helper
// returns, the command has finished, so the registry can be inspected directly.
class ServersCommands : public testing::Test {
 protected:
  // Starts a server whose sidecar answer is `answer`; gives the params that were sent.
  json start(json answer, std::optional<std::string> generation_id = std::nullopt) {
    auto done =
        router_.start(servers::servers_start(router_.client(), previews_, "orders", "rest",
                                             std::nullopt, std::move(generation_id), std::nullopt));
    const ipc::Frame f = router_.written();
    EXPECT_EQ(f.cmd, std::optional<std::string>("servers.start"));
    router_.respond(f.id, answer);
    CommandResult r = done.get();
    EXPECT_TRUE(r);
    // The sidecar's answer is passed on unchanged, even when its fields are of no use for a
    // registration.
    EXPECT_EQ(r.value(), answer);
    return f.payload.value_or(json());
  }

  json list(json answer) {
    auto done = router_.start(servers::servers_list(router_.client(), previews_));
    const ipc::Frame f = router_.written();
    EXPECT_EQ(f.cmd, std::optional<std::string>("servers.list"));
    EXPECT_EQ(f.payload, std::optional<json>(json::object()));
    router_.respond(f.id, std::move(answer));
    CommandResult r = done.get();
    EXPECT_TRUE(r);
    // A failed command gives null here, so the value is not read from a result that has none.
    return r ? r.value() : json();
  }

  testsupport::RouterStub router_;
  // The fixed lookup makes the LAN address the same on every machine.
  std::shared_ptr<ExposureRegistry> registry_ = std::make_shared<ExposureRegistry>(
      []() -> std::optional<std::string> { return "192.168.0.9"; });
  servers::Previews previews_{registry_, std::make_shared<PreviewPorts>(),
                              std::make_shared<LanForwarders>()};
};

}  // namespace

TEST_F(ServersCommands, StartRegistersALocalExposureForAnAnswerWithGenerationAndPort) {
  // All five parameters are sent, with null for those not given.
  EXPECT_EQ(start({{"port", 7001}}), (json{{"table_name", "orders"},
                                           {"api_type", "rest"},
                                           {"db_config", nullptr},
                                           {"generation_id", nullptr},
                                           {"display_name", nullptr}}));
  // A LAN entry is put there first, so the check after the start shows that it is replaced as a
  // whole: new port, local mode and no address left over.
  registry_->register_entry("g1", 7000, ExposureMode::Lan);
  start({{"generation_id", "g1"}, {"port", 7001}}, "g1");
  EXPECT_EQ(registry_->get("g1"), (ExposureEntry{std::nullopt, 7001, 7001, ExposureMode::Local}));
  // None of these answers may register "g2": the port is negative, fractional or above 65535, the
  // id is a number, or the answer is a bare string. The start itself still succeeds, as the helper
  // checks.
  for (const json& answer :
       {json{{"generation_id", "g2"}, {"port", -1}}, json{{"generation_id", "g2"}, {"port", 1.5}},
        json{{"generation_id", "g2"}, {"port", 70000}}, json{{"generation_id", 2}, {"port", 1}},
        json("g2")}) {
    start(answer);
  }
  EXPECT_EQ(registry_->get("g2"), std::nullopt);
}

TEST_F(ServersCommands, ListAddsTheExposureOfEachRegisteredServerKey) {
  registry_->register_entry("orders_rest", 7001, ExposureMode::Lan);
  registry_->register_entry("gen-9", 7002, ExposureMode::Local);
  // Entries are matched by server_key alone. "orders_rest" is registered and gains three fields;
  // the second server is not, although its generation_id "gen-9" has an entry. A key that is not a
  // string and an item that is not an object are passed through untouched.
  const json listed = list({{"servers",
                             {{{"server_key", "orders_rest"}, {"port", 7001}, {"extra", 1}},
                              {{"server_key", "items_rest"}, {"generation_id", "gen-9"}},
                              {{"server_key", 5}},
                              "not an object"}},
                            {"other", true}});
  EXPECT_EQ(listed, (json{{"servers",
                           {{{"server_key", "orders_rest"},
                             {"port", 7001},
                             {"extra", 1},
                             {"exposure_mode", "lan"},
                             {"public_port", 7001},
                             {"lan_ip", "192.168.0.9"}},
                            {{"server_key", "items_rest"}, {"generation_id", "gen-9"}},
                            {{"server_key", 5}},
                            "not an object"}},
                          {"other", true}}));
  // Without a list under "servers" there is nothing to add to, and the answer is returned as it
  // came.
  for (const json& odd : {json{{"servers", "x"}}, json::object(), json(nullptr)}) {
    EXPECT_EQ(list(odd), odd);
  }
}

TEST_F(ServersCommands, StopSendsOnlyTheIdsGivenAndNeedsOne) {
  // The result can be read at once because the check for an id comes before any request.
  CommandResult none =
      router_.start(servers::servers_stop(router_.client(), previews_, std::nullopt, std::nullopt))
          .get();
  EXPECT_EQ(none.error(), "servers_stop requires either `generationId` or `serverKey`");
  router_.expect_nothing_written();

  auto done = router_.start(
      servers::servers_stop(router_.client(), previews_, std::nullopt, "orders_rest"));
  const ipc::Frame f = router_.written();
  // The id that was not given is left out, whereas servers_start sends null in such a place.
  EXPECT_EQ(f.payload, std::optional<json>(json{{"server_key", "orders_rest"}}));
  router_.respond(f.id, nullptr);
  EXPECT_TRUE(done.get());
}

TEST_F(ServersCommands, LogTailRelaysItemsUntilAnErrorAndAnswersNull) {
  testsupport::EventLog events;
  auto done = router_.start(
      servers::servers_log_tail(events.emitter(), router_.client(), "gen-1", std::nullopt));
  const ipc::Frame f = router_.written();
  EXPECT_EQ(f.cmd, std::optional<std::string>("servers.log_tail"));
  // With no line count given, 200 is sent.
  EXPECT_EQ(f.payload, std::optional<json>(json{{"generation_id", "gen-1"}, {"tail_lines", 200}}));
  router_.item(f.id, {{"lines", {"a"}}});
  router_.item(f.id, {{"lines", {"b", "c"}}});
  // Losing the sidecar ends the tail but does not fail the command: the error becomes one last log
  // line and the result is null. Listeners therefore learn of it from the event, not from the
  // result.
  router_.fail_all("sidecar.exited");
  CommandResult r = done.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), json());
  const auto log = events.entries();
  // Two relayed items and the error line make three events.
  ASSERT_EQ(log.size(), 3u);
  // The event name ends in the generation id, which keeps the tails of different servers apart.
  for (const auto& e : log) EXPECT_EQ(e.name, "log-tail-gen-1");
  EXPECT_EQ(log[1].payload, (json{{"lines", {"b", "c"}}}));
  EXPECT_EQ(log[2].payload, (json{{"lines", {"[error: sidecar.exited]"}}}));
}

TEST_F(ServersCommands, LogTailEndsWithTheStream) {
  testsupport::EventLog events;
  auto done =
      router_.start(servers::servers_log_tail(events.emitter(), router_.client(), "g", 10u));
  const ipc::Frame f = router_.written();
  EXPECT_EQ(f.payload, std::optional<json>(json{{"generation_id", "g"}, {"tail_lines", 10}}));
  // The flag marks this item as the last one, so it has to be relayed before the command finishes.
  router_.item(f.id, {{"lines", {"last"}}}, true);
  EXPECT_TRUE(done.get());
  // A stream that ends normally adds no closing line; the one event is the item itself.
  EXPECT_EQ(events.entries().size(), 1u);
}
