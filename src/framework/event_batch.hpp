// Events for the page, handed over by script evaluations one at a time and in order. The next
// evaluation starts only once the page has run the last one, so a fast stream cannot queue
// evaluations faster than the page runs them (each costs the page a task of its own), and what
// queues meanwhile goes in the next one, a bounded share at a time so that none becomes a long
// task of the page. Replies to the page's calls wait for the events queued before them, so that
// a call that answers at the end of its events is answered after the page has seen them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace framework {

class EventBatch {
 public:
  static constexpr std::size_t kMaxEvents = 1000;
  static constexpr std::size_t kMaxBytes = 512 * 1024;

  // Queues one event (its payload as JSON text). True when no delivery is under way: the caller
  // then starts one.
  bool add(std::string_view event, std::string_view payload);
  // The script that hands the oldest queued events, in order, to the page's dispatcher: at most
  // kMaxEvents of them, and no more than kMaxBytes of calls unless the first alone is larger.
  std::string take();
  // The page has run the last script: runs what waited for its events (`after`). True when
  // events are waiting: the caller takes and delivers them. False leaves no delivery under way,
  // so the next add starts one.
  bool delivered();

  // How many events have been queued so far.
  std::uint64_t queued();
  // Runs `then` once the page has run the first `count` events queued: at once when it has,
  // else from the `delivered` that hands over the last of them. Main thread only.
  void after(std::uint64_t count, std::function<void()> then);

 private:
  std::mutex mutex_;
  std::deque<std::string> calls_;
  bool delivering_ = false;
  std::uint64_t queued_ = 0;
  std::uint64_t handed_ = 0;   // events in scripts the page has run
  std::size_t in_script_ = 0;  // events in the script under way
  std::deque<std::pair<std::uint64_t, std::function<void()>>> waiting_;
};

}  // namespace framework
