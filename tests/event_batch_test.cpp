/*
 * Checks the batching of page events into scripts, with the test in the role of the page. The
 * first add on an idle batch returns true, which asks the caller to start a delivery; take then
 * yields a script, and delivered reports that the page has run it. While delivered returns true,
 * more events wait and take must be called again. Callbacks given to after run once the events
 * counted by their mark have been delivered.
 */
#include "framework/event_batch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using framework::EventBatch;

constexpr std::string_view kHead = "(function (d) { if (!d) return; ";
constexpr std::string_view kTail = " })(window.__APP_BRIDGE_DISPATCH__);";

// The payloads of the calls in one delivery script (all of event "sub:1"), in their order.
std::vector<std::string> payloads(const std::string& script) {
  EXPECT_TRUE(script.starts_with(kHead) && script.ends_with(kTail)) << script.substr(0, 200);
  constexpr std::string_view open = "d(\"sub:1\",";
  std::vector<std::string> out;
  for (std::size_t at = script.find(open); at != std::string::npos; at = script.find(open, at)) {
    at += open.size();
    // The payload ends at the first ");", so payloads checked this way must not contain that pair.
    const std::size_t end = script.find(");", at);
    out.push_back(script.substr(at, end - at));
  }
  return out;
}

TEST(EventBatch, OneDeliveryAtATimeTakesWhatQueuedMeanwhileInOrder) {
  EventBatch batch;
  EXPECT_TRUE(batch.add("sub:1", R"({"i":0})"));
  EXPECT_FALSE(batch.add("sub:1", R"({"i":1})"));
  EXPECT_FALSE(batch.add("say \"hi\"", "null"));
  EXPECT_EQ(batch.take(), std::string(kHead) + R"(d("sub:1",{"i":0});d("sub:1",{"i":1});)" +
                              R"(d("say \"hi\"",null);)" + std::string(kTail));
  // Until the page has run that script, a new event waits for the delivery under way.
  EXPECT_FALSE(batch.add("sub:1", "2"));
  EXPECT_TRUE(batch.delivered());
  EXPECT_EQ(payloads(batch.take()), std::vector<std::string>{"2"});
  EXPECT_FALSE(batch.delivered());
  // Idle again: the next event starts a delivery.
  EXPECT_TRUE(batch.add("sub:1", "3"));
}

TEST(EventBatch, ABacklogGoesOutInBoundedScriptsLosingNothing) {
  struct Case {
    const char* name;
    std::size_t events;
    std::size_t payload_bytes;
    std::size_t per_script;  // events in each full script
  };
  // The call around a payload takes 12 bytes, so each large event counts 10012 bytes towards the
  // cap.
  const std::size_t by_bytes =
      EventBatch::kMaxBytes / (std::string_view(R"(d("sub:1",);)").size() + 10000);
  // The first case makes two full scripts and one of 7 events, the second three full ones and one
  // of a single event. In the third each event alone exceeds the cap and must still go out, one
  // per script.
  for (const Case& c :
       {Case{"many small", 2 * EventBatch::kMaxEvents + 7, 1, EventBatch::kMaxEvents},
        Case{"large", 3 * by_bytes + 1, 10000, by_bytes},
        Case{"each over the byte cap", 3, EventBatch::kMaxBytes + 1, 1}}) {
    SCOPED_TRACE(c.name);
    EventBatch batch;
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < c.events; ++i) {
      std::string payload = std::to_string(i);
      // With a size of 1 this cuts the number to its first digit, so event 12 carries "1".
      payload.resize(c.payload_bytes, ' ');
      batch.add("sub:1", payload);
      sent.push_back(payload);
    }
    std::vector<std::string> received;
    bool more = true;
    while (more) {
      const std::vector<std::string> got = payloads(batch.take());
      EXPECT_LE(got.size(), c.per_script);
      // Only a script that could still be full is held to the exact count; the last one may be
      // shorter.
      if (received.size() + c.per_script <= c.events) {
        EXPECT_EQ(got.size(), c.per_script);
      }
      received.insert(received.end(), got.begin(), got.end());
      more = batch.delivered();
    }
    EXPECT_EQ(received, sent);
  }
}

TEST(EventBatch, WhatWaitsForEventsRunsOnceThePageHasRunThem) {
  EventBatch batch;
  std::vector<std::string> runs;
  const auto record = [&](std::string what) { return [&runs, what] { runs.push_back(what); }; };

  batch.after(batch.queued(), record("before any event"));
  EXPECT_EQ(runs, std::vector<std::string>{"before any event"});

  batch.add("sub:1", "1");
  batch.take();  // under way, not yet run by the page
  batch.add("sub:1", "2");
  const std::uint64_t both = batch.queued();
  batch.add("sub:1", "3");
  const std::uint64_t all = batch.queued();
  // Registered in reverse order of their marks: both become due with the same delivery and then
  // run in the order of registration.
  batch.after(all, record("after 3"));
  batch.after(both, record("after 2"));
  EXPECT_EQ(runs.size(), 1u);

  // The first script held event 1 only; events 2 and 3 go out together in the next.
  EXPECT_TRUE(batch.delivered());
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_EQ(payloads(batch.take()), (std::vector<std::string>{"2", "3"}));
  EXPECT_FALSE(batch.delivered());
  EXPECT_EQ(runs, (std::vector<std::string>{"before any event", "after 3", "after 2"}));

  batch.after(batch.queued(), record("idle"));
  EXPECT_EQ(runs.back(), "idle");
}

}  // namespace
