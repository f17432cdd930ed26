// Levelled logging facade. No sink is installed by default, so records are only formatted
// once one is: VELQUOR_LOG=<level> adds a standard-error sink, tests install their own.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace logging {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

struct Record {
  Level level;
  std::string_view target;
  std::string message;
};

using Sink = std::function<void(const Record&)>;

// Replaces the sink; an empty function removes it. `max` is the most verbose level kept.
void set_sink(Sink sink, Level max = Level::Trace);
// Installs the standard-error sink when VELQUOR_LOG names a level.
void init_from_env();
bool enabled(Level level);
void write(Level level, std::string_view target, std::string message);
std::string_view level_name(Level level);
// A text in double quotes with JSON escapes, the way records show ids and kinds.
std::string quoted(std::string_view text);

inline constexpr std::string_view kApp = "app_lib";
inline constexpr std::string_view kIpc = "app_lib::ipc";
inline constexpr std::string_view kSidecar = "app_lib::sidecar";

}  // namespace logging

// The stream expression is only evaluated when a sink wants the record.
#define VQ_LOG(level, target, expr)                                     \
  do {                                                                  \
    if (::logging::enabled(level)) {                                    \
      std::ostringstream vq_log_stream_;                                \
      vq_log_stream_ << expr;                                           \
      ::logging::write(level, target, std::move(vq_log_stream_).str()); \
    }                                                                   \
  } while (0)

#define LOG_ERROR(target, expr) VQ_LOG(::logging::Level::Error, target, expr)
#define LOG_WARN(target, expr) VQ_LOG(::logging::Level::Warn, target, expr)
#define LOG_INFO(target, expr) VQ_LOG(::logging::Level::Info, target, expr)
#define LOG_DEBUG(target, expr) VQ_LOG(::logging::Level::Debug, target, expr)
