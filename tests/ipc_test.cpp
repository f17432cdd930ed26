/*
 * Drives the router task with the test in place of the sidecar: messages go in through the
 * router's channel, and frames meant for the sidecar are read from a writer queue the test holds.
 * An exchange runs in a fixed order: attach a writer, start a request or subscription, read the
 * written frame to learn its id, then answer under that id. The router takes messages one at a
 * time, which the tests use to know that earlier ones have been handled. The last two tests cover
 * a router whose senders or receiver are gone.
 */
#include "core/ipc.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/use_awaitable.hpp>
#include <future>

#include "core/command_error.hpp"
#include "support/async.hpp"

using namespace ipc;
using asio::use_awaitable;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// A router with a writer queue that the test reads in place of a sidecar.
class RouterTest : public testing::Test {
 protected:
  RouterTest() : rt_(2) {
    auto [client, handles, proxy] = spawn_router(rt_.executor());
    client_.emplace(client);
    tx_.emplace(handles.tx);
    // This copy still sees ports stored later: the copies share what the router writes on a
    // handshake.
    proxy_ = proxy;
  }

  void attach_writer() {
    auto [wtx, wrx] = chan::make_channel<Frame>(kQueueCapacity);
    writer_rx_ = std::move(wrx);
    send({RouterMsg::SetWriter{std::move(wtx)}});
  }

  void send(RouterMsg msg) {
    block_on(rt_.executor(), [](RouterTx tx, RouterMsg m) -> asio::awaitable<void> {
      co_await tx.async_send(std::move(m), use_awaitable);
    }(*tx_, std::move(msg)));
  }

  void from_sidecar(const std::string& line) {
    auto frame = read_frame(line);
    ASSERT_TRUE(frame) << frame.error();
    send({RouterMsg::FromSidecar{std::move(frame.value())}});
  }

  // Waits for the next frame the router writes, oldest first. A frame left unread is returned by
  // the next call, so tests read even the frames they do not need.
  Frame written() {
    auto f = block_on(rt_.executor(), writer_rx_.async_receive(use_awaitable));
    EXPECT_TRUE(f.has_value());
    return f.value_or(Frame{});
  }

  // The router handles messages in order: once a later request is answered, everything sent
  // before it has been handled.
  void round_trip() {
    auto fut = request("sync", nullptr);
    // With a writer attached the request needs an answer, and the frame read here must be its own,
    // so earlier frames have to be read first. Without one the router fails the request, which
    // ends the wait just as well.
    if (writer_rx_) {
      const std::string id = written().id;
      from_sidecar(R"({"id":")" + id + R"(","kind":"response"})");
    }
    fut.get();
  }

  // Starts the request and returns at once, because the test must read the frame and answer it
  // before the result can be ready.
  std::future<Expected<json, ClientError>> request(std::string cmd, json params) {
    return asio::co_spawn(rt_.executor(), client_->request(std::move(cmd), std::move(params)),
                          asio::use_future);
  }

  Subscription subscribe(std::string cmd) {
    auto s = block_on(rt_.executor(), client_->subscribe(std::move(cmd), json::object()));
    EXPECT_TRUE(s.has_value());
    return std::move(s).value();
  }

  std::vector<Reply> drain(Subscription& s) {
    std::vector<Reply> items;
    while (auto item = block_on(rt_.executor(), s.next())) items.push_back(std::move(*item));
    return items;
  }

  // Declared first and so destroyed last, after the client and channel ends that the tasks on it
  // work with.
  runtime::Runtime rt_;
  std::optional<IpcClient> client_;
  std::optional<RouterTx> tx_;
  ProxyInfo proxy_;
  chan::Receiver<Frame> writer_rx_;
};

// Asks for the remote error without looking at the kind, so it fits only results that succeed or
// fail with a sidecar code.
std::string error_code(const Expected<json, ClientError>& r) {
  return r ? "ok" : r.error().remote_error().code;
}

}  // namespace

TEST_F(RouterTest, RequestWithoutWriterFailsAtOnceWithNoWriter) {
  auto r = request("ping", json::object()).get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ClientError::Kind::Remote);
  EXPECT_EQ(r.error().remote_error(), (IpcError{"sidecar.no_writer", {}, {}}));
  EXPECT_EQ(r.error().display(), "sidecar returned error: sidecar.no_writer");
}

TEST_F(RouterTest, ResponsesCompleteTheirRequests) {
  attach_writer();
  struct Case {
    std::string reply;  // with ID for the request id
    json value;
    std::string code;
  };
  // An absent payload and a null one both complete the request with null. In the last case the
  // error wins over the payload beside it.
  const std::vector<Case> cases = {
      {R"({"id":"ID","kind":"response","payload":{"ok":1}})", json{{"ok", 1}}, ""},
      {R"({"id":"ID","kind":"response"})", json(nullptr), ""},
      {R"({"id":"ID","kind":"response","payload":null})", json(nullptr), ""},
      {R"({"id":"ID","kind":"response","payload":1,"error":{"code":"db.x"}})", {}, "db.x"},
  };
  for (const auto& c : cases) {
    auto fut = request("db.connect", json{{"b", 1}, {"a", 2}});
    const Frame f = written();
    EXPECT_EQ(f.kind, "request");
    EXPECT_EQ(f.cmd, "db.connect");
    EXPECT_EQ(f.id.rfind("req-", 0), 0u);
    std::string out;
    write_frame(f, out);
    EXPECT_THAT(out, HasSubstr(R"("payload":{"a":2,"b":1})"));
    std::string reply = c.reply;
    reply.replace(reply.find("ID"), 2, f.id);
    from_sidecar(reply);
    auto r = fut.get();
    if (c.code.empty()) {
      ASSERT_TRUE(r) << reply;
      EXPECT_EQ(r.value(), c.value);
    } else {
      EXPECT_EQ(error_code(r), c.code);
    }
  }
}

TEST_F(RouterTest, OtherKindsOnARequestIdAreLoggedAndTheRequestKeepsWaiting) {
  LogCapture logs;
  attach_writer();
  auto fut = request("x", nullptr);
  const std::string id = written().id;
  // Neither the payload nor the end flag of a frame of the wrong kind may complete the request;
  // the response after it must.
  from_sidecar(R"({"id":")" + id + R"(","kind":"request","payload":1,"end":true})");
  from_sidecar(R"({"id":")" + id + R"(","kind":"response","payload":2})");
  EXPECT_EQ(fut.get().value(), json(2));
  from_sidecar(R"({"id":")" + id + R"(","kind":"response","payload":3})");
  from_sidecar(R"({"id":"sidecar-ready","kind":"response","payload":{"proxy_port":1}})");
  // No one waits for the last two frames, so this makes sure they were handled before the log is
  // read.
  round_trip();
  EXPECT_THAT(logs.lines(),
              Contains("warn app_lib::ipc: frame kind \"request\" does not match waiter kind for "
                       "id=\"" +
                       id + "\""));
  EXPECT_THAT(logs.lines(),
              Contains("warn app_lib::ipc: dropping orphan frame for id=\"" + id + "\""));
  EXPECT_THAT(logs.lines(),
              Contains("info app_lib::ipc: sidecar handshake: proxy_port=1 (pid=<absent>)"));
}

TEST_F(RouterTest, SubscriptionItemsErrorsAndEnd) {
  attach_writer();
  Subscription sub = subscribe("stream_test");
  const std::string id = written().id;
  EXPECT_EQ(id, sub.sender.id());
  EXPECT_EQ(id.rfind("sub-", 0), 0u);
  from_sidecar(R"({"id":")" + id + R"(","kind":"item","payload":1})");
  from_sidecar(R"({"id":")" + id + R"(","kind":"response","payload":2})");
  // An item without a payload, or with a null one, delivers nothing: neither this frame nor the
  // next appears below.
  from_sidecar(R"({"id":")" + id + R"(","kind":"item"})");
  from_sidecar(R"({"id":")" + id + R"(","kind":"item","payload":null})");
  // The error replaces the payload 9 and does not end the stream; item 3 still follows.
  from_sidecar(R"({"id":")" + id + R"(","kind":"item","error":{"code":"e.x"},"payload":9})");
  from_sidecar(R"({"id":")" + id + R"(","kind":"item","payload":3,"end":true})");
  from_sidecar(R"({"id":")" + id + R"(","kind":"item","payload":4})");  // orphan now
  EXPECT_THAT(drain(sub),
              ElementsAre(Reply(json(1)), Reply(json(2)), Reply(IpcError{"e.x"}), Reply(json(3))));
}

TEST_F(RouterTest, FullSubscriptionLosesItemsButStillEnds) {
  LogCapture logs;
  attach_writer();
  Subscription sub = subscribe("s");
  const std::string id = written().id;
  // Sends 101 items, 0 to 100, into a queue that keeps 100: the last one is dropped with a
  // warning, leaving 99 as the newest.
  for (int i = 0; i <= 100; ++i) {
    from_sidecar(R"({"id":")" + id + R"(","kind":"item","payload":)" + std::to_string(i) + "}");
  }
  round_trip();  // every item offered before the subscriber starts reading
  // The queue is still full here, and the subscriber must see the end all the same.
  from_sidecar(R"({"id":")" + id + R"(","kind":"item","end":true})");
  const auto items = drain(sub);
  ASSERT_EQ(items.size(), 100u);
  EXPECT_EQ(items.back(), Reply(json(99)));
  EXPECT_THAT(logs.lines(),
              Contains("warn app_lib::ipc: subscription backpressure on id=\"" + id + "\""));
}

TEST_F(RouterTest, AClosedWriterIsDetachedAtTheNextRegistration) {
  attach_writer();
  writer_rx_.reset();  // the writer task has ended
  // The router finds the queue closed when it registers this request; the next one meets a router
  // with no writer.
  EXPECT_EQ(error_code(request("a", 1).get()), "sidecar.no_writer");
  EXPECT_EQ(error_code(request("b", 1).get()), "sidecar.no_writer");
  attach_writer();
  auto fut = request("c", 1);
  const std::string id = written().id;
  from_sidecar(R"({"id":")" + id + R"(","kind":"response","payload":"c"})");
  EXPECT_EQ(fut.get().value(), json("c"));
}

TEST_F(RouterTest, NoWriterEndsASubscriptionWithTheErrorItem) {
  // subscribe succeeds even without a writer; the refusal arrives as the only item, and then the
  // stream ends.
  Subscription sub = subscribe("s");
  EXPECT_THAT(drain(sub), ElementsAre(Reply(IpcError{"sidecar.no_writer"})));
}

TEST_F(RouterTest, FailAllFailsEveryRouteAndKeepsTheWriter) {
  attach_writer();
  auto fut = request("a", 1);
  written();
  Subscription sub = subscribe("s");
  written();
  const IpcError lost{"sidecar.exited", std::nullopt,
                      json{{"context", {{"reason", "exit status: 1"}, {"stderr_tail", "x"}}}}};
  send({RouterMsg::FailAll{lost}});
  auto r = fut.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().remote_error(), lost);
  EXPECT_THAT(drain(sub), ElementsAre(Reply(lost)));
  send({RouterMsg::FailAll{lost}});  // empty table: nothing happens
  auto again = request("b", 2);
  const std::string id = written().id;
  from_sidecar(R"({"id":")" + id + R"(","kind":"response","payload":"b"})");
  EXPECT_EQ(again.get().value(), json("b"));
}

TEST_F(RouterTest, ClientMessagesAreWrittenEvenWithoutARoute) {
  attach_writer();
  Subscription sub = subscribe("s");
  const std::string id = written().id;
  auto ex = rt_.executor();
  EXPECT_TRUE(block_on(ex, sub.sender.send_frame(json{{"n", 1}})));
  EXPECT_EQ(written(), (Frame{id, "client_frame", std::nullopt, json{{"n", 1}}}));
  EXPECT_TRUE(block_on(ex, sub.sender.send_frame(nullptr)));
  EXPECT_EQ(written(), (Frame{id, "client_frame", std::nullopt, json(nullptr)}));
  EXPECT_TRUE(block_on(ex, sub.sender.end()));
  EXPECT_EQ(written(), (Frame{id, "client_end"}));
  // client_end closes only the client's side: items still arrive until the cancel.
  from_sidecar(R"({"id":")" + id + R"(","kind":"item","payload":1})");
  EXPECT_TRUE(block_on(ex, sub.sender.cancel()));
  EXPECT_EQ(written(), (Frame{id, "client_cancel"}));
  EXPECT_THAT(drain(sub), ElementsAre(Reply(json(1))));  // ends without an error item
  // The route is gone by now, yet a second cancel and a frame still go out.
  EXPECT_TRUE(block_on(ex, sub.sender.cancel()));
  EXPECT_EQ(written(), (Frame{id, "client_cancel"}));
  EXPECT_TRUE(block_on(ex, sub.sender.send_frame(2)));
  EXPECT_EQ(written(), (Frame{id, "client_frame", std::nullopt, json(2)}));
}

TEST_F(RouterTest, ReplacedOrCancelledWaitersFailAsSidecarGone) {
  attach_writer();
  auto [slot_tx, slot_rx] = chan::make_channel<Reply>(1);
  // The sender is moved into the route, so the receiver ends as soon as the router drops that
  // route.
  send({RouterMsg::Register{RouteEntry{RouteEntry::Waiter{std::move(slot_tx)}}, "req-same",
                            Frame{"req-same", "request"}}});
  written();
  auto [slot2_tx, slot2_rx] = chan::make_channel<Reply>(1);
  send({RouterMsg::Register{RouteEntry{RouteEntry::Waiter{std::move(slot2_tx)}}, "req-same",
                            Frame{"req-same", "request"}}});
  written();
  // The second registration under the same id replaced the first route, whose slot closes without
  // a reply.
  EXPECT_FALSE(block_on(rt_.executor(), slot_rx.async_receive(use_awaitable)).has_value());
  send({RouterMsg::Cancel{"req-same"}});
  EXPECT_FALSE(block_on(rt_.executor(), slot2_rx.async_receive(use_awaitable)).has_value());
}

TEST_F(RouterTest, HandshakesStoreOnlyValidPortsAndTheLastWins) {
  EXPECT_EQ(proxy_.port(), std::nullopt);
  // The rows depend on each other: a refused port leaves the one stored before, here 9002. The
  // number must be a JSON integer that fits 16 bits, so 8080.0 and 65536 are refused, while 0 is
  // stored. The kind plays no part.
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
      {R"({"id":"sidecar-ready","kind":"sidecar-ready","payload":{"proxy_port":9001,"pid":7}})",
       9001},
      {R"({"id":"sidecar-ready","kind":"x","payload":{"proxy_port":9002}})", 9002},
      {R"({"id":"sidecar-ready","kind":"k","payload":{"proxy_port":-1}})", 9002},
      {R"({"id":"sidecar-ready","kind":"k","payload":{"proxy_port":8080.0}})", 9002},
      {R"({"id":"sidecar-ready","kind":"k","payload":{"proxy_port":8080.5}})", 9002},
      {R"({"id":"sidecar-ready","kind":"k","payload":{"proxy_port":"8080"}})", 9002},
      {R"({"id":"sidecar-ready","kind":"k","payload":{"proxy_port":65536}})", 9002},
      {R"({"id":"sidecar-ready","kind":"k","payload":[8080]})", 9002},
      {R"({"id":"sidecar-ready","kind":"k"})", 9002},
      {R"({"id":"sidecar-ready","kind":"k","payload":{"proxy_port":0}})", 0},
  };
  for (const auto& [line, port] : cases) {
    from_sidecar(line);
    // No writer is attached, so the request inside fails by itself; its failure shows that the
    // handshake has been handled.
    round_trip();
    EXPECT_EQ(proxy_.port(), port) << line;
  }
}

TEST(RouterEnd, WhenEverySenderIsGoneWaitersFailAndTheTaskEnds) {
  runtime::Runtime rt(2);
  auto [client, handles, proxy] = spawn_router(rt.executor());
  auto [wtx, wrx] = chan::make_channel<Frame>(kQueueCapacity);
  auto send = [&](RouterMsg m) {
    block_on(rt.executor(), [](RouterTx tx, RouterMsg msg) -> asio::awaitable<void> {
      co_await tx.async_send(std::move(msg), use_awaitable);
    }(handles.tx, std::move(m)));
  };
  send({RouterMsg::SetWriter{std::move(wtx)}});
  auto [slot_tx, slot_rx] = chan::make_channel<Reply>(1);
  send({RouterMsg::Register{RouteEntry{RouteEntry::Waiter{std::move(slot_tx)}}, "req-1",
                            Frame{"req-1", "request"}}});
  runtime::TaskHandle task = handles.task;
  // Both senders have to go, this one and the client's below; while either lives the router keeps
  // waiting and wait would not return.
  handles.tx.reset();
  client = IpcClient(RouterTx{});
  task.wait();
  EXPECT_FALSE(block_on(rt.executor(), slot_rx.async_receive(use_awaitable)).has_value());
  // The writer was dropped with the router: its queue ends after the one frame.
  EXPECT_TRUE(block_on(rt.executor(), wrx.async_receive(use_awaitable)).has_value());
  EXPECT_FALSE(block_on(rt.executor(), wrx.async_receive(use_awaitable)).has_value());
}

TEST(RouterEnd, ClientOfAnEndedRouterGetsChannelClosed) {
  runtime::Runtime rt(1);
  auto [tx, rx] = chan::make_channel<RouterMsg>(kQueueCapacity);
  rx.reset();
  IpcClient client(tx);
  // The client's own sender is still alive, but with the receiver gone the send fails. That gives
  // ChannelClosed and not a remote error, and subscribe yields no subscription at all, unlike a
  // router that merely lacks a writer.
  auto r = block_on(rt.executor(), client.request("ping", nullptr));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ClientError::Kind::ChannelClosed);
  auto s = block_on(rt.executor(), client.subscribe("s", nullptr));
  EXPECT_FALSE(s);
  SubscriptionSender sender("sub-x", tx);
  EXPECT_FALSE(block_on(rt.executor(), sender.cancel()));
}
