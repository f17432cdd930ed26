#include "framework/event_batch.hpp"

#include <nlohmann/json.hpp>

namespace framework {

bool EventBatch::add(std::string_view event, std::string_view payload) {
  std::string call = "d(" + nlohmann::json(event).dump() + ",";
  call.append(payload);
  call += ");";
  std::lock_guard lock(mutex_);
  const bool first = calls_.empty();
  calls_ += call;
  return first;
}

std::string EventBatch::take() {
  std::string calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(calls_);
  }
  return "(function (d) { if (!d) return; " + calls + " })(window.__APP_BRIDGE_DISPATCH__);";
}

}  // namespace framework
