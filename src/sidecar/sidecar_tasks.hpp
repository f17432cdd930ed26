// The four tasks of one sidecar process: standard-output reader, standard-error reader,
// standard-input writer and heartbeat.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ipc.hpp"
#include "sidecar/sidecar_process.hpp"
#include "sidecar/stderr_tail.hpp"

namespace sidecar {

inline constexpr std::size_t kMaxLineBytes = 8 * 1024 * 1024;

// Cuts a byte stream into lines. Lines come out without their line feed; a carriage return
// before it is left for the caller, since it counts towards the stdout line limit.
class LineBuffer {
 public:
  void feed(std::string_view bytes) { buf_.append(bytes); }
  std::optional<std::string> take_line();
  // At the end of the stream: the last line when it had no line feed.
  std::optional<std::string> take_rest();
  // Bytes of the line not yet ended.
  std::size_t pending() const { return buf_.size() - start_; }

 private:
  std::string buf_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;
};

std::string_view strip_cr(std::string_view line);

struct HeartbeatTiming {
  std::chrono::milliseconds interval{5000};
  std::chrono::milliseconds timeout{5000};
  std::uint32_t max_failures = 3;
};

// Hands every frame line to the router; ends at the end of the stream, at a codec error (a
// line over `max_line` bytes or not UTF-8) or when the router is gone.
asio::awaitable<void> stdout_reader(Pipe out, ipc::RouterTx router,
                                    std::size_t max_line = kMaxLineBytes);

// Logs each line and keeps the newest ones in `tail`; bytes that are not UTF-8 become U+FFFD.
asio::awaitable<void> stderr_reader(Pipe err, std::shared_ptr<StderrTail> tail);

// Writes each frame as one line and flushes it before taking the next; ends when every sender
// is gone or a write fails.
asio::awaitable<void> stdin_writer(Pipe in, chan::Receiver<ipc::Frame> frames);

// A pause that ends early only when cancelled.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d);

// Pings the sidecar and ends after `max_failures` failed pings in a row.
asio::awaitable<void> heartbeat(ipc::IpcClient client, HeartbeatTiming timing = {});

}  // namespace sidecar
