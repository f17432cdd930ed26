#include "framework/event_batch.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace framework {

bool EventBatch::add(std::string_view event, std::string_view payload) {
  std::string call = "d(" + nlohmann::json(event).dump() + ",";
  call.append(payload);
  call += ");";
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  return !std::exchange(delivering_, true);
}

std::string EventBatch::take() {
  std::string script = "(function (d) { if (!d) return; ";
  {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (std::size_t n = 0; !calls_.empty() && n < kMaxEvents; ++n) {
      const std::string& call = calls_.front();
      if (n > 0 && bytes + call.size() > kMaxBytes) break;
      bytes += call.size();
      script += call;
      calls_.pop_front();
    }
  }
  script += " })(window.__APP_BRIDGE_DISPATCH__);";
  return script;
}

bool EventBatch::delivered() {
  std::lock_guard lock(mutex_);
  delivering_ = !calls_.empty();
  return delivering_;
}

}  // namespace framework
