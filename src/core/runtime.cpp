#include "core/runtime.hpp"

namespace runtime {

Runtime::Runtime(unsigned threads) : guard_(asio::make_work_guard(ctx_)) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { ctx_.run(); });
}

Runtime::~Runtime() {
  guard_.reset();
  ctx_.stop();
  for (auto& t : threads_) t.join();
}

void TaskHandle::abort() const {
  if (!state_) return;
  // The signal is not thread-safe: emit it on the task's own strand. A finished task's signal
  // points into its freed coroutine frame, so only a running task is signalled; the strand
  // orders this against the task's end, whose completion runs on the same strand.
  asio::post(state_->strand, [s = state_] {
    {
      std::lock_guard lock(s->mutex);
      if (s->done) return;
    }
    s->signal.emit(asio::cancellation_type::terminal);
  });
}

bool TaskHandle::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

void TaskHandle::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->done; });
}

}  // namespace runtime
