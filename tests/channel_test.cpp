#include "core/channel.hpp"

#include <gtest/gtest.h>

#include <asio/use_future.hpp>

namespace {

TEST(Channel, TryReceiveTakesWhatIsThereNowInOrderAndReleasesAWaitingSender) {
  auto [tx, rx] = chan::make_channel<int>(1);
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  ASSERT_EQ(tx.try_send(1), chan::TrySend::Ok);
  // The buffer is full: this send waits until the first item is taken.
  std::future<bool> sent = tx.async_send(2, asio::use_future);
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_TRUE(sent.get());
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  EXPECT_EQ(tx.try_send(3), chan::TrySend::Ok);
  EXPECT_EQ(rx.try_receive(), 3);
}

}  // namespace
