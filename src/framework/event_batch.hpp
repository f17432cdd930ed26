// Events for the page, gathered between two turns of the main loop and delivered by one script
// evaluation: one evaluation per event costs the main loop more than the page's listeners do.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace framework {

class EventBatch {
 public:
  // Queues one event (its payload as JSON text). True when the batch was empty: the caller then
  // schedules one delivery, which takes everything queued until it runs.
  bool add(std::string_view event, std::string_view payload);
  // The script that hands every queued event, in order, to the page's dispatcher; the batch is
  // empty afterwards.
  std::string take();

 private:
  std::mutex mutex_;
  std::string calls_;
};

}  // namespace framework
