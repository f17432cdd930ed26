// The stream commands and their relay, over a router whose sidecar is the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "commands/streaming.hpp"
#include "support/event_log.hpp"
#include "support/router_stub.hpp"

using ipc::json;

namespace {

// Every test gets its own stub, log and registry, and the test itself plays the sidecar: it reads
// frames the client wrote with `written()` and answers with items, errors or a loss of the whole
// router. Replies and relayed events land in one log, so a test can check their order against each
// other.
class Streaming : public testing::Test {
 protected:
  // Opens a stream; the reply goes into the same log as the events. `meanwhile` runs while
  // the reply is being handed over.
  std::string open(std::string cmd = "grpc.invoke_bidi", json payload = {{"method", "S.M"}},
                   std::function<void(const std::string&)> meanwhile = {}) {
    // This gate holds the reply back: the completion callback waits on `go` before it logs.
    // Whatever `meanwhile` makes the sidecar answer is therefore sent before the reply is logged,
    // and the log shows whether an item could overtake it.
    std::promise<void> handed;
    std::shared_future<void> go = handed.get_future().share();
    auto done = router_.start(
        streaming::stream_open(events_.emitter(), router_.client(), registry_, std::move(cmd),
                               std::move(payload), [this, go](CommandResult r) {
                                 go.wait();
                                 // A refused open is logged under the same name, with the error
                                 // text as a JSON string in place of the id.
                                 events_.add("reply", r ? r.value() : json(r.error()));
                               }));
    // The request frame carries the stream's id, so the id is known here although the reply is
    // still held back.
    request_ = router_.written();
    if (meanwhile) meanwhile(request_.id);
    // This must come before `done.get()`: the callback blocks until the gate opens, so waiting
    // first would never end.
    handed.set_value();
    done.get();
    return request_.id;
  }

  // The count includes the "reply" entry that `open()` logs, so after one item `names(2)` holds
  // the reply and that item.
  std::vector<std::string> names(std::size_t count) {
    std::vector<std::string> out;
    for (const auto& e : events_.wait_for(count)) out.push_back(e.name);
    return out;
  }

  testsupport::RouterStub router_;
  testsupport::EventLog events_;
  std::shared_ptr<StreamRegistry> registry_ = std::make_shared<StreamRegistry>();
  ipc::Frame request_;
};

}  // namespace

TEST_F(Streaming, RepliesWithTheIdBeforeAnyItemAndRelaysUntilTheEnd) {
  // The sidecar answers everything at once, while the reply is still on its way.
  const std::string id =
      open("grpc.invoke_server_stream", {{"deadline_ms", 5}}, [this](const std::string& id) {
        router_.item(id, {{"response_json", 1}});
        // An error item does not end the stream; the items sent after it must still come through.
        router_.item_error(id, ipc::IpcError{"grpc.unavailable", std::nullopt, std::nullopt});
        router_.item_error(id, ipc::IpcError{"grpc.x", "why", json{{"n", 1}}});
        // The `true` marks the closing item, which gives two events: its own and the one named
        // ":end". One reply, four items and one end make the six entries awaited below.
        router_.item(id, {{"response_json", 2}}, true);
      });
  EXPECT_EQ(request_.cmd, std::optional<std::string>("grpc.invoke_server_stream"));
  EXPECT_EQ(request_.payload, std::optional<json>(json{{"deadline_ms", 5}}));
  // The fixed 4 and the `[89ab]` are the version and variant digits of a random UUID.
  EXPECT_THAT(id,
              testing::MatchesRegex("sub-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                    "[0-9a-f]{12}"));

  const auto log = events_.wait_for(6);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].name, "reply");
  EXPECT_EQ(log[0].payload, json(id));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(log[i].name, "sub:" + id);
  EXPECT_EQ(log[1].payload, (json{{"response_json", 1}}));
  // A missing reason is left out of the JSON, while missing details are written as null.
  EXPECT_EQ(log[2].payload.dump(), R"({"error":{"code":"grpc.unavailable","details":null}})");
  EXPECT_EQ(log[3].payload.dump(),
            R"({"error":{"code":"grpc.x","details":{"n":1},"reason":"why"}})");
  EXPECT_EQ(log[4].payload, (json{{"response_json", 2}}));
  EXPECT_EQ(log[5].name, "sub:" + id + ":end");
  EXPECT_EQ(log[5].payload, json());
  // The entry is gone with the end.
  EXPECT_EQ(block_on(router_.executor(), streaming::stream_end(registry_, id)).error(),
            "no such subscription: " + id);
}

TEST_F(Streaming, ClientFramesHalfCloseAndCancel) {
  const std::string id = open();
  CommandResult sent =
      block_on(router_.executor(), streaming::stream_send_frame(registry_, id, {{"a", 1}}));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent.value(), json());
  // `open()` has already taken the request frame, so the next one written is this client frame.
  const ipc::Frame frame = router_.written();
  EXPECT_EQ(frame.kind, "client_frame");
  EXPECT_EQ(frame.id, id);
  EXPECT_EQ(frame.payload, std::optional<json>(json{{"a", 1}}));

  ASSERT_TRUE(block_on(router_.executor(), streaming::stream_end(registry_, id)));
  EXPECT_EQ(router_.written().kind, "client_end");
  // Half-closed, the stream still delivers.
  router_.item(id, 7);
  EXPECT_EQ(names(2).back(), "sub:" + id);

  // Ending the client side left the registry entry in place, which is why a cancel is still
  // accepted here.
  CommandResult cancelled = block_on(router_.executor(), streaming::stream_cancel(registry_, id));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled.value(), json());
  EXPECT_EQ(router_.written().kind, "client_cancel");
  // The test sends no closing item, so this end event comes from the cancel alone.
  EXPECT_EQ(names(3).back(), "sub:" + id + ":end");

  // After the cancel the id gets the same refusal as one that was never opened, such as "sub-x".
  const std::string gone = "no such subscription: " + id;
  EXPECT_EQ(block_on(router_.executor(), streaming::stream_cancel(registry_, id)).error(), gone);
  EXPECT_EQ(block_on(router_.executor(), streaming::stream_send_frame(registry_, id, 1)).error(),
            gone);
  EXPECT_EQ(block_on(router_.executor(), streaming::stream_end(registry_, "sub-x")).error(),
            "no such subscription: sub-x");
}

TEST_F(Streaming, ALostSidecarGivesOneErrorItemThenTheEnd) {
  const std::string a = open();
  const std::string b = open();
  router_.fail_all("sidecar.exited");
  // Two replies, plus an error item and an end for each of the two streams, make six entries.
  const auto log = events_.wait_for(6);
  ASSERT_EQ(log.size(), 6u);
  // The two relays may interleave, so only the order within one stream is checked. The replies
  // drop out of the filter because their entries are named "reply" and hold the id only in the
  // payload.
  for (const std::string& id : {a, b}) {
    std::vector<std::string> mine;
    for (const auto& e : log) {
      if (e.name.find(id) != std::string::npos) mine.push_back(e.name + " " + e.payload.dump());
    }
    EXPECT_THAT(mine, testing::ElementsAre(
                          "sub:" + id + R"( {"error":{"code":"sidecar.exited","details":null}})",
                          "sub:" + id + ":end null"));
  }
  // Each relay drops its entry right after its end event.
  for (int i = 0; i < 1000 && registry_->size() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(registry_->size(), 0u);
}

TEST(StreamingWithoutRouter, OpenFailsWithTheDisplayText) {
  runtime::Runtime rt(1);
  // The client keeps the sending half while the other half is destroyed at once, so the request
  // cannot be delivered and the open has to fail.
  auto pair = chan::make_channel<ipc::RouterMsg>(1);
  ipc::IpcClient client(pair.first);
  { auto drop = std::move(pair.second); }
  testsupport::EventLog events;
  block_on(rt.executor(),
           streaming::stream_open(events.emitter(), client, std::make_shared<StreamRegistry>(), "x",
                                  nullptr,
                                  [&](CommandResult r) { events.add("reply", json(r.error())); }));
  // No waiting is needed, as `block_on` returns only after the open has completed. The single
  // entry also shows that a failed open sends no stream events.
  const auto log = events.entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].payload, json("ipc channel closed"));
}
