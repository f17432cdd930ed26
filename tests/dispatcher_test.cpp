/*
 * Sends named commands through dispatch_command and checks whether each was taken and what it
 * replied. Every call gets a new sink, and all sinks append to one list, so a reply is identified
 * by its place in order of arrival. Commands that reply before dispatch returns can be checked at
 * the end of that list; those that reply from a task on the runtime must be waited for by number.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/ipc.hpp"
#include "core/runtime.hpp"
#include "framework/app.hpp"
#include "links/deep_link_state.hpp"

using framework::Invoke;
using framework::json;

namespace {

// Collects replies from any thread.
struct Replies {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<bool, json>> got;

  // Counts from 1: wait_for(2) returns got[1]. After ten seconds without enough replies it returns
  // a failure holding "no reply", so the comparison fails and the test does not hang.
  std::pair<bool, json> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
    return got.size() >= n ? got[n - 1] : std::make_pair(false, json("no reply"));
  }
};

class Sink : public framework::ReplySink {
 public:
  explicit Sink(Replies& r) : r_(r) {}
  void send(bool ok, std::string value) override {
    std::lock_guard lock(r_.mutex);
    r_.got.emplace_back(ok, json::parse(value));
    r_.cv.notify_all();
  }

 private:
  Replies& r_;
};

class DispatcherTest : public testing::Test {
 protected:
  DispatcherTest() : app_(std::make_shared<framework::App>(framework::AppContext{})) {}

  // Dispatches and reports whether the dispatcher took the call.
  bool call(std::string name, json args = json::object()) {
    Invoke inv;
    inv.name = std::move(name);
    inv.args = std::move(args);
    inv.reply = framework::Reply(std::make_shared<Sink>(replies_), inv.name);
    inv.app = app_;
    const bool handled = dispatch_command(inv);
    // Recorded only for a refused call: the dispatcher must then leave the reply in place, neither
    // used nor moved out.
    if (!handled) untouched_ = static_cast<bool>(inv.reply);
    return handled;
  }

  std::pair<bool, json> reply(std::size_t n) { return replies_.wait_for(n); }

  runtime::Runtime rt_{2};  // outlives the application state that points into it
  std::shared_ptr<framework::App> app_;
  Replies replies_;
  bool untouched_ = false;
};

}  // namespace

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"Ping", "ping ", "db.connect", "", "plugin:app|name"}) {
    EXPECT_FALSE(call(name)) << name;
    EXPECT_TRUE(untouched_) << name;
  }
}

TEST_F(DispatcherTest, InlineCommandsReplyBeforeReturning) {
  app_->manage(std::make_shared<PendingConfirmRun>());
  // An argument the command does not know is ignored.
  ASSERT_TRUE(call("deep_link_consume_pending", {{"unrelated", 1}}));
  // Reading the list without waiting or locking works only because the reply was sent before call
  // returned.
  EXPECT_EQ(replies_.got.back(), std::make_pair(true, json(nullptr)));
  ASSERT_TRUE(call("deep_link_consume_pending"));
  EXPECT_EQ(replies_.got.back(), std::make_pair(true, json(nullptr)));

  ASSERT_TRUE(call("open_external_url", {{"url", "ftp://example.com"}}));
  EXPECT_EQ(replies_.got.back(),
            std::make_pair(false, json("refusing to open non-http(s) URL: ftp://example.com")));
  ASSERT_TRUE(call("open_external_url"));
  EXPECT_EQ(
      replies_.got.back(),
      std::make_pair(false, json("command open_external_url: missing required argument `url`")));
}

TEST_F(DispatcherTest, MissingStateIsARejection) {
  ASSERT_TRUE(call("deep_link_consume_pending"));
  EXPECT_EQ(
      replies_.got.back(),
      std::make_pair(false,
                     json("command deep_link_consume_pending: state `buffer` is not registered")));
  ASSERT_TRUE(call("ping"));
  EXPECT_EQ(reply(2),
            std::make_pair(false, json("command ping: state `client` is not registered")));
}

TEST_F(DispatcherTest, TaskCommandsReadTheirArgumentsInTheTask) {
  auto router = ipc::spawn_router(rt_.executor());
  app_->manage(std::make_shared<ipc::IpcClient>(std::get<0>(router)));

  // The dispatcher takes the call even though its argument is bad; the fault arrives as the reply.
  ASSERT_TRUE(call("ping", {{"message", 5}}));
  EXPECT_EQ(
      reply(1),
      std::make_pair(false,
                     json("command ping: argument `message` must be a string, found an integer")));
  ASSERT_TRUE(call("stream_test", {{"count", -1}}));
  EXPECT_EQ(reply(2).second,
            "command stream_test: argument `count` must be an integer from 0 to 4294967295, found "
            "an integer");

  // No sidecar is attached: the router fails each call at once, and both callers get an answer.
  ASSERT_TRUE(call("ping", {{"message", "a"}}));
  ASSERT_TRUE(call("ping"));
  // The two calls may finish in either order, which does not matter as both expect the same
  // answer.
  EXPECT_EQ(reply(3), std::make_pair(false, json("sidecar returned error: sidecar.no_writer")));
  EXPECT_EQ(reply(4), std::make_pair(false, json("sidecar returned error: sidecar.no_writer")));
  // The application still holds a client, and with it a sender that would keep the router waiting
  // for messages.
  std::get<1>(router).task.abort();
}
