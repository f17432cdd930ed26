/*
 * These coroutines carry data between a child process's pipes and the rest of the program, and
 * check that the child still answers. Bytes from stdout are cut into lines, checked, parsed and
 * sent to the router. Bytes from stderr are cut the same way and end up in the log and the shared
 * tail, while frames taken from a channel go out as lines on stdin. A pipe error ends its task by
 * a plain return, so whoever started the task learns of it from the task's end and not from an
 * exception.
 */
#include "sidecar/sidecar_tasks.hpp"

#include <array>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/log.hpp"
#include "core/utf8.hpp"

namespace sidecar {

using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

// `scanned_` remembers how far the search has got, so a long line arriving in many chunks is not
// searched again from its start. Fed "ab", this finds nothing and sets `scanned_` to 2. Fed "c\nd"
// next, it searches from 2, finds the line feed at 3 and returns "abc". `start_` is then 4, more
// than half of 5, so the buffer shrinks to "d" and both offsets return to 0.
std::optional<std::string> LineBuffer::take_line() {
  const std::size_t lf = buf_.find('\n', scanned_);
  if (lf == std::string::npos) {
    scanned_ = buf_.size();
    return std::nullopt;
  }
  std::string line = buf_.substr(start_, lf - start_);
  start_ = scanned_ = lf + 1;
  // Drop consumed bytes once they outweigh what is left, so the buffer stays small.
  if (start_ > buf_.size() / 2) {
    buf_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  return line;
}

std::optional<std::string> LineBuffer::take_rest() {
  // A stream that ended in a line feed has nothing pending, so no extra empty line comes out.
  if (pending() == 0) return std::nullopt;
  std::string rest = buf_.substr(start_);
  buf_.clear();
  start_ = scanned_ = 0;
  return rest;
}

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

enum class LineOutcome { Next, Stop };

std::string too_long(std::size_t max_line) {
  return "line longer than " + std::to_string(max_line) + " bytes";
}

ipc::RouterMsg from_sidecar(ipc::Frame frame) {
  return ipc::RouterMsg{ipc::RouterMsg::FromSidecar{std::move(frame)}};
}

// Parses one stdout line and queues its frame; Stop on a codec error or a gone router.
asio::awaitable<LineOutcome> route_line(const std::string& raw, const ipc::RouterTx& router,
                                        std::size_t max_line) {
  // The raw line is measured: with a limit of 5, "hello\r" has 6 bytes and ends the reader,
  // although its text alone would fit.
  if (raw.size() > max_line) {
    LOG_WARN(logging::kSidecar, "sidecar stdout codec error: " << too_long(max_line));
    co_return LineOutcome::Stop;
  }
  const std::string_view line = strip_cr(raw);
  if (!utf8::valid(line)) {
    LOG_WARN(logging::kSidecar, "sidecar stdout codec error: line is not valid UTF-8");
    co_return LineOutcome::Stop;
  }
  Expected<ipc::Frame, std::string> frame = ipc::read_frame(line);
  if (!frame) {
    LOG_WARN(logging::kSidecar, "sidecar frame parse error: " << frame.error() << ": "
                                                              << utf8::prefix_chars(line, 200));
    // A line that is valid text but not a frame costs only itself; the next line starts at a known
    // place, so reading can go on.
    co_return LineOutcome::Next;
  }
  ipc::RouterMsg msg = from_sidecar(std::move(frame).value());
  // No further line is taken until this send completes, so frames reach the router in stream order
  // and a slow router slows the reading.
  const bool queued = co_await router.async_send(std::move(msg), use_awaitable);
  co_return queued ? LineOutcome::Next : LineOutcome::Stop;
}

bool aborted(const std::error_code& ec) { return ec == asio::error::operation_aborted; }

}  // namespace

asio::awaitable<void> stdout_reader(Pipe out, ipc::RouterTx router, std::size_t max_line) {
  LineBuffer lines;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    std::optional<std::string> line = lines.take_line();
    if (!line) {
      // All complete lines have been taken by now, so `pending()` measures one unfinished line.
      // Checking before each read keeps that line from growing past the limit by more than one
      // chunk.
      if (lines.pending() > max_line) {
        LOG_WARN(logging::kSidecar, "sidecar stdout codec error: " << too_long(max_line));
        co_return;
      }
      std::error_code ec;
      auto token = asio::redirect_error(use_awaitable, ec);
      const std::size_t n = co_await out.async_read_some(asio::buffer(chunk), token);
      if (ec == asio::error::eof) {
        line = lines.take_rest();
        if (!line) co_return;
        // The outcome does not matter here, since the reader ends either way.
        co_await route_line(*line, router, max_line);
        co_return;
      }
      if (ec) {
        // Cancelling the task also arrives as an error; it is an ordinary end and is not logged.
        if (!aborted(ec))
          LOG_WARN(logging::kSidecar, "sidecar stdout codec error: " << ec.message());
        co_return;
      }
      lines.feed(std::string_view(chunk.data(), n));
      continue;
    }
    const LineOutcome outcome = co_await route_line(*line, router, max_line);
    if (outcome == LineOutcome::Stop) co_return;
  }
}

namespace {

void keep_stderr_line(std::string_view raw, StderrTail& tail) {
  std::string line = utf8::decode_lossy(strip_cr(raw));
  LOG_DEBUG(logging::kSidecar, "sidecar stderr: " << line);
  tail.append(std::move(line));
}

}  // namespace

asio::awaitable<void> stderr_reader(Pipe err, std::shared_ptr<StderrTail> tail) {
  LineBuffer lines;
  std::array<char, 8192> chunk;
  for (;;) {
    std::error_code ec;
    auto token = asio::redirect_error(use_awaitable, ec);
    const std::size_t n = co_await err.async_read_some(asio::buffer(chunk), token);
    if (ec) {
      if (ec == asio::error::eof) {
        std::optional<std::string> rest = lines.take_rest();
        if (rest) keep_stderr_line(*rest, *tail);
      }
      co_return;
    }
    lines.feed(std::string_view(chunk.data(), n));
    while (std::optional<std::string> line = lines.take_line()) keep_stderr_line(*line, *tail);
  }
}

asio::awaitable<void> stdin_writer(Pipe in, chan::Receiver<ipc::Frame> frames) {
  std::string text;
  for (;;) {
    std::optional<ipc::Frame> frame = co_await frames.async_receive(use_awaitable);
    if (!frame) co_return;
    // Cleared at the top of the round, so nothing left by the previous frame, even one that failed
    // to serialize, runs into this one.
    text.clear();
    std::string error;
    if (!ipc::write_frame(*frame, text, &error)) {
      LOG_ERROR(logging::kSidecar, "outgoing frame serialization failed: " << error);
      continue;
    }
    text += '\n';
    std::error_code ec;
    auto token = asio::redirect_error(use_awaitable, ec);
    // `text` lives in the coroutine frame and is not touched until the write completes, as the
    // buffer only refers to it.
    co_await asio::async_write(in, asio::buffer(text), token);
    if (ec) {
      if (!aborted(ec)) LOG_WARN(logging::kSidecar, "sidecar stdin write failed: " << ec.message());
      co_return;
    }
  }
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, d);
  co_await timer.async_wait(use_awaitable);
}

namespace {

// The answer, or monostate when the deadline passed first.
asio::awaitable<std::variant<Expected<ipc::json, ipc::ClientError>, std::monostate>> ping(
    const ipc::IpcClient& client, std::chrono::milliseconds timeout) {
  std::string cmd = "ping";
  ipc::json params = ipc::json::object();
  auto call = client.request(std::move(cmd), std::move(params));
  auto deadline = sleep_for(timeout);
  // Whichever finishes first cancels the other. Index 0 of the result is the answer, index 1 the
  // deadline.
  co_return co_await (std::move(call) || std::move(deadline));
}

}  // namespace

asio::awaitable<void> heartbeat(ipc::IpcClient client, HeartbeatTiming timing) {
  // Counts failures since the last good ping; an error answer weighs the same as a timeout. With
  // the default timing, a child that never answers is given up after three rounds of 5 s pause and
  // 5 s timeout, about 30 s.
  std::uint32_t failed = 0;
  for (;;) {
    co_await sleep_for(timing.interval);
    std::variant<Expected<ipc::json, ipc::ClientError>, std::monostate> outcome =
        co_await ping(client, timing.timeout);
    if (outcome.index() == 1) {
      LOG_WARN(logging::kSidecar, "heartbeat timeout");
      ++failed;
    } else if (!std::get<0>(outcome)) {
      LOG_WARN(logging::kSidecar, "heartbeat error: " << std::get<0>(outcome).error().display());
      ++failed;
    } else {
      failed = 0;
    }
    if (failed >= timing.max_failures) co_return;
  }
}

}  // namespace sidecar
