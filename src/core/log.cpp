/*
 * Keeps one process-wide sink and a level limit, and passes log records to the sink. enabled()
 * compares against the limit without taking the mutex; write() does not check the level itself, so
 * callers must ask first.
 */
#include "core/log.hpp"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace logging {
namespace {

std::atomic<int> g_max{0};  // 0: no sink
std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;

}  // namespace

void set_sink(Sink sink, Level max) {
  std::lock_guard lock(g_mutex);
  if (sink) {
    g_sink = std::make_shared<const Sink>(std::move(sink));
    g_max = static_cast<int>(max);
  } else {
    g_sink.reset();
    g_max = 0;
  }
}

// The name must match level_name() exactly; an unset or unknown value leaves the current sink
// alone.
void init_from_env() {
  const char* value = std::getenv("VELQUOR_LOG");
  if (value == nullptr) return;
  const std::string_view wanted(value);
  for (int l = static_cast<int>(Level::Error); l <= static_cast<int>(Level::Trace); ++l) {
    if (wanted == level_name(static_cast<Level>(l))) {
      set_sink(
          [](const Record& r) {
            std::cerr << level_name(r.level) << ' ' << r.target << ": " << r.message << '\n';
          },
          static_cast<Level>(l));
      return;
    }
  }
}

bool enabled(Level level) {
  return static_cast<int>(level) <= g_max.load(std::memory_order_relaxed);
}

void write(Level level, std::string_view target, std::string message) {
  std::shared_ptr<const Sink> sink;
  {
    // Holds the mutex only to copy the pointer. The sink may then log or call set_sink() without
    // deadlock, and a replaced sink lives until this call returns.
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) (*sink)(Record{level, target, std::move(message)});
}

std::string quoted(std::string_view text) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default would throw.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warn:
      return "warn";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
    case Level::Trace:
      return "trace";
  }
  return "?";
}

}  // namespace logging
