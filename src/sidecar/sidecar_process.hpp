// A child process with its three standard streams piped, in a process group of its own.
#pragma once

#include <sys/types.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/expected.hpp"

namespace sidecar {

using Pipe = asio::posix::stream_descriptor;

struct Command {
  std::filesystem::path program;  // run directly: no shell, no search along PATH
  std::vector<std::string> args;
  // Set on top of the shell's own environment, replacing inherited values.
  std::vector<std::pair<std::string, std::string>> env;
};

// Owns the process until it is reaped. Releasing a process that was not reaped kills its
// group and reaps it in the background. Only this process is ever waited for, by its id.
class ChildProcess {
 public:
  static Expected<ChildProcess, std::error_code> start(asio::any_io_executor ex,
                                                       const Command& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t id() const { return pid_; }
  Pipe take_stdin() { return std::move(*stdin_); }
  Pipe take_stdout() { return std::move(*stdout_); }
  Pipe take_stderr() { return std::move(*stderr_); }

  // Waits for the end of the process without reaping it, and describes how it ended:
  // "exit status: 1", "signal: 9 (SIGKILL)", or the text of a failed wait.
  asio::awaitable<std::string> wait_exit();

  // SIGKILL to the process's whole group, so that what it started goes with it. The group
  // is safe to signal until the process is reaped, since its id stays taken until then.
  void kill_group();

  // Waits at most `timeout` for the end and reaps the process; true once it is reaped.
  asio::awaitable<bool> reap(std::chrono::milliseconds timeout);

 private:
  ChildProcess(pid_t pid, Pipe pidfd, Pipe in, Pipe out, Pipe err);
  asio::awaitable<void> ended();

  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<Pipe> pidfd_;
  std::optional<Pipe> stdin_;
  std::optional<Pipe> stdout_;
  std::optional<Pipe> stderr_;
};

}  // namespace sidecar
