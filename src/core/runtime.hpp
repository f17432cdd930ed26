// A multi-threaded task runtime (an io_context run by worker threads) and abortable tasks.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime {

// The program's own runtime carries the router, the supervisor and the sidecar's stream tasks:
// little parallel work, and each extra worker adds cross-thread wake-ups to every round trip
// (measured: 1 KiB echo p50 ~120 us with 2 workers, ~280 us with one per hardware thread).
inline constexpr unsigned kProgramThreads = 2;

class Runtime {
 public:
  // Zero threads means one per hardware thread.
  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return ctx_.get_executor(); }
  asio::io_context& context() { return ctx_; }

 private:
  asio::io_context ctx_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Handle of a spawned task: abort() cancels it at its next suspension point; finished() and
// wait() observe its end. Dropping the handle does not stop the task.
class TaskHandle {
 public:
  TaskHandle() = default;
  void abort() const;
  bool finished() const;
  // Blocks the calling thread (never a runtime thread) until the task has ended.
  void wait() const;
  explicit operator bool() const { return state_ != nullptr; }

  struct State {
    explicit State(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}
    asio::strand<asio::any_io_executor> strand;
    asio::cancellation_signal signal;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  explicit TaskHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}

 private:
  std::shared_ptr<State> state_;
};

// Runs the coroutine on a strand of `ex`. An exception that escapes a task ends only that task.
template <class Fn>
TaskHandle spawn(asio::any_io_executor ex, Fn&& make_awaitable) {
  auto state = std::make_shared<TaskHandle::State>(asio::make_strand(ex));
  asio::co_spawn(state->strand, std::forward<Fn>(make_awaitable),
                 asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr) {
                   std::lock_guard lock(state->mutex);
                   state->done = true;
                   state->cv.notify_all();
                 }));
  return TaskHandle(state);
}

}  // namespace runtime
