#include "framework/event_batch.hpp"

#include <gtest/gtest.h>

namespace {

using framework::EventBatch;

TEST(EventBatch, OneDeliveryTakesEverythingQueuedSinceTheLastInOrder) {
  EventBatch batch;
  EXPECT_TRUE(batch.add("sub:1", R"({"i":0})"));
  EXPECT_FALSE(batch.add("sub:1", R"({"i":1})"));
  EXPECT_FALSE(batch.add("say \"hi\"", "null"));
  EXPECT_EQ(batch.take(),
            "(function (d) { if (!d) return; "
            R"(d("sub:1",{"i":0});d("sub:1",{"i":1});d("say \"hi\"",null);)"
            " })(window.__APP_BRIDGE_DISPATCH__);");
  // Emptied: the next event schedules the next delivery.
  EXPECT_TRUE(batch.add("sub:1", "2"));
  EXPECT_EQ(batch.take(),
            R"((function (d) { if (!d) return; d("sub:1",2); })(window.__APP_BRIDGE_DISPATCH__);)");
}

}  // namespace
