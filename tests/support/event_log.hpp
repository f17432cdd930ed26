// Records the events a command emits, and anything else the test notes, in one ordered log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/relay.hpp"

namespace testsupport {

class EventLog {
 public:
  struct Entry {
    std::string name;
    ipc::json payload;
  };

  commands::Emit emitter() {
    return [this](const std::string& event, const ipc::json& payload) { add(event, payload); };
  }

  void add(std::string name, ipc::json payload = nullptr) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(name), std::move(payload)});
    cv_.notify_all();
  }

  // Waits (up to ten seconds) until `count` entries are there.
  std::vector<Entry> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return entries_.size() >= count; });
    return entries_;
  }

  std::vector<Entry> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
};

}  // namespace testsupport
