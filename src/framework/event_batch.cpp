/*
 * Collects page events as JavaScript calls and releases them in bounded scripts, with one delivery
 * under way at a time. The add that returns true obliges its caller to take and run a script;
 * delivered must follow once that script has ended, and its result says whether to take again.
 * Running totals of queued and handed-over events let after hold a callback until the page has
 * caught up. One mutex guards all of this state.
 */
#include "framework/event_batch.hpp"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace framework {

bool EventBatch::add(std::string_view event, std::string_view payload) {
  std::string call = "d(" + nlohmann::json(event).dump() + ",";
  // The payload goes into the script unquoted, so it has to be valid JSON text already.
  call.append(payload);
  call += ");";
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  ++queued_;
  // True only for the add that switches delivering_ on, so of several threads adding at once just
  // one starts the delivery.
  return !std::exchange(delivering_, true);
}

std::string EventBatch::take() {
  std::string script = "(function (d) { if (!d) return; ";
  {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (std::size_t n = 0; !calls_.empty() && n < kMaxEvents; ++n) {
      const std::string& call = calls_.front();
      // The first call is exempt from the size limit; otherwise an event larger than kMaxBytes
      // would block the queue for good.
      if (n > 0 && bytes + call.size() > kMaxBytes) break;
      bytes += call.size();
      script += call;
      calls_.pop_front();
      ++in_script_;
    }
  }
  script += " })(window.__APP_BRIDGE_DISPATCH__);";
  return script;
}

bool EventBatch::delivered() {
  std::vector<std::function<void()>> ready;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    handed_ += std::exchange(in_script_, 0);
    // Callers take their counts on other threads, so the waits need not be in count order.
    std::erase_if(waiting_, [&](auto& w) {
      if (w.first > handed_) return false;
      ready.push_back(std::move(w.second));
      return true;
    });
    // The flag is set under the same lock that sees the queue empty, so an add on another thread
    // either is found here or starts a delivery itself.
    more = delivering_ = !calls_.empty();
  }
  // Run after the lock is released, because a callback may come back to add or after, and the
  // mutex is not recursive.
  for (auto& then : ready) then();
  return more;
}

std::uint64_t EventBatch::queued() {
  std::lock_guard lock(mutex_);
  return queued_;
}

void EventBatch::after(std::uint64_t count, std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    // With 3 events handed over, a count of 5 waits until delivered brings the total to at least
    // 5. A count of 0 runs at once.
    if (count > handed_) {
      waiting_.emplace_back(count, std::move(then));
      return;
    }
  }
  then();
}

}  // namespace framework
