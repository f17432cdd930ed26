// Test helpers: run a coroutine to completion from the test thread, and capture log records.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/runtime.hpp"

// Blocks the calling thread until the coroutine ends, so it must not run on the only thread that
// serves ex. An exception thrown in the coroutine comes out of get() here.
template <class T>
T block_on(asio::any_io_executor ex, asio::awaitable<T> aw) {
  return asio::co_spawn(ex, std::move(aw), asio::use_future).get();
}

inline void block_on(asio::any_io_executor ex, asio::awaitable<void> aw) {
  asio::co_spawn(ex, std::move(aw), asio::use_future).get();
}

class LogCapture {
 public:
  LogCapture() {
    // The sink holds this, so the object must stay alive until the destructor installs an empty
    // sink.
    logging::set_sink([this](const logging::Record& r) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(logging::level_name(r.level)) + " " + std::string(r.target) +
                       ": " + r.message);
    });
  }
  ~LogCapture() { logging::set_sink({}); }
  std::vector<std::string> lines() {
    // Gives a copy, because other threads may log meanwhile.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};
