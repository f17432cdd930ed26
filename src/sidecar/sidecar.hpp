// The sidecar supervisor: starts the sidecar process, attaches its streams to the IPC router,
// watches it, and replaces it after a pause when it exits, stops answering or cannot start.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/ipc.hpp"
#include "core/runtime.hpp"
#include "sidecar/sidecar_process.hpp"
#include "sidecar/sidecar_tasks.hpp"

namespace sidecar {

struct SidecarConfig {
  std::filesystem::path python;
  std::filesystem::path pythonpath;
  // Pause after a lost process or a failed start; doubles after each pause, up to the maximum,
  // and goes back to the first value once a process starts.
  std::chrono::milliseconds backoff_initial{1000};
  std::chrono::milliseconds backoff_max{30000};
  HeartbeatTiming heartbeat{};
  // How long a killed process is waited for before it is left to the background reaper.
  std::chrono::milliseconds reap_timeout{5000};
};

// <resource dir>/build-resources/python/bin/python3.14 with the module root
// <resource dir>/build-resources. Looks at nothing on disk.
SidecarConfig resolve_paths(const std::filesystem::path& resource_dir);

// The command line and environment of the sidecar process.
Command sidecar_command(const SidecarConfig& config);

Expected<ChildProcess, std::error_code> spawn_child(asio::any_io_executor ex,
                                                    const SidecarConfig& config);

// A one-time notification that stays fired: a wait that starts after fire() ends at once, so a
// shutdown is never missed while the supervisor is busy starting or reaping a process.
// One waiter at a time (the supervisor task).
class Shutdown {
 public:
  Shutdown();
  void fire();
  asio::awaitable<void> wait();

 private:
  std::mutex mutex_;
  chan::Sender<std::monostate> tx_;
  chan::Receiver<std::monostate> rx_;
};

// True when the shutdown fired, false when the pause ran out.
asio::awaitable<bool> wait_or_shutdown(std::chrono::milliseconds pause, Shutdown& shutdown);

asio::awaitable<void> supervise(asio::any_io_executor ex, SidecarConfig config,
                                ipc::IpcClient client, ipc::RouterTx router,
                                std::shared_ptr<Shutdown> shutdown);

// Dropping it fires the shutdown: the supervisor then kills the running sidecar (and its
// process group), reaps it and ends, without failing the waiting requests.
struct Supervisor {
  ipc::IpcClient client;
  ipc::ProxyInfo proxy;
  std::shared_ptr<Shutdown> shutdown;
  runtime::TaskHandle task;

  Supervisor(ipc::IpcClient c, ipc::ProxyInfo p, std::shared_ptr<Shutdown> s, runtime::TaskHandle t)
      : client(std::move(c)), proxy(std::move(p)), shutdown(std::move(s)), task(std::move(t)) {}
  Supervisor(Supervisor&&) = default;
  Supervisor& operator=(Supervisor&&) = delete;
  ~Supervisor() {
    if (shutdown) shutdown->fire();
  }
};

// Starts the router and the supervisor task on `ex` (the program's own runtime). No process
// has started yet when it returns.
Supervisor spawn(SidecarConfig config, asio::any_io_executor ex);

}  // namespace sidecar
