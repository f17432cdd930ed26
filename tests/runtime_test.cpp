/*
 * Checks that aborting a spawned task ends it even while it waits on a timer, and that abort may
 * be repeated after the end.
 */
#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

TEST(TaskHandle, AbortStopsAWaitingTaskAndIsHarmlessAfterTheEnd) {
  runtime::Runtime rt(2);
  auto waiting = runtime::spawn(rt.executor(), []() -> asio::awaitable<void> {
    // An hour outlasts the test, so wait() can return only through the abort.
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
  });
  waiting.abort();
  waiting.wait();
  EXPECT_TRUE(waiting.finished());

  auto quick = runtime::spawn(rt.executor(), []() -> asio::awaitable<void> { co_return; });
  quick.wait();
  for (int i = 0; i < 100; ++i) quick.abort();  // the task's frame is gone: nothing to signal
  waiting.abort();
}
