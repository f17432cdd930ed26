/*
 * Keeps one sidecar process running behind the IPC router. spawn starts the router and the
 * supervise task; supervise loops over starting a child, handing it to run_process and pausing
 * before the next attempt. run_process connects the child's pipes to reader and writer tasks, then
 * waits for the first of exit, shutdown or heartbeat end, and tears everything down in that order
 * of kill, reap, drain and abort. The Shutdown object, shared by the supervisor's owner and its
 * task, interrupts both the running phase and the pause.
 */
#include "sidecar/sidecar.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_awaitable.hpp>
#include <variant>

#include "core/log.hpp"

namespace sidecar {

using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;
using ipc::json;

SidecarConfig resolve_paths(const std::filesystem::path& resource_dir) {
  SidecarConfig config;
  config.pythonpath = resource_dir / "build-resources";
  config.python = config.pythonpath / "python" / "bin" / "python3.14";
  return config;
}

Command sidecar_command(const SidecarConfig& config) {
  // PYTHONSAFEPATH keeps "-m" from putting the working directory first on the module path,
  // where any folder named "sidecar" would be started in place of ours.
  return Command{config.python,
                 {"-u", "-m", "sidecar"},
                 {{"PYTHONUNBUFFERED", "1"},
                  {"PYTHONIOENCODING", "utf-8"},
                  {"PYTHONPATH", config.pythonpath.string()},
                  {"PYTHONSAFEPATH", "1"}}};
}

Expected<ChildProcess, std::error_code> spawn_child(asio::any_io_executor ex,
                                                    const SidecarConfig& config) {
  return ChildProcess::start(std::move(ex), sidecar_command(config));
}

Shutdown::Shutdown() {
  std::pair<chan::Sender<std::monostate>, chan::Receiver<std::monostate>> ch =
      chan::make_channel<std::monostate>(1);
  tx_ = std::move(ch.first);
  rx_ = std::move(ch.second);
}

// Nothing is ever sent: dropping the one sender ends the channel for good.
void Shutdown::fire() {
  std::lock_guard lock(mutex_);
  tx_.reset();
}

// No value ever arrives, so the receive can complete only because the channel has ended; its
// result carries no information and is dropped.
asio::awaitable<void> Shutdown::wait() { co_await rx_.async_receive(use_awaitable); }

asio::awaitable<bool> wait_or_shutdown(std::chrono::milliseconds pause, Shutdown& shutdown) {
  auto fired = shutdown.wait();
  auto elapsed = sleep_for(pause);
  // The || operator finishes with the first operand to complete and cancels the other. The variant
  // index follows operand order, so 0 means the shutdown won and 1 means the pause ran out.
  std::variant<std::monostate, std::monostate> first =
      co_await (std::move(fired) || std::move(elapsed));
  co_return first.index() == 0;
}

namespace {

// How long the standard-error reader may go on after the process is gone, so that the last
// lines it wrote (a traceback, usually) are in the tail before it is copied.
constexpr std::chrono::milliseconds kStderrDrain{250};

// A task whose end can be awaited: `done` reports end of channel once the body is over,
// however it ended.
struct WatchedTask {
  runtime::TaskHandle task;
  chan::Receiver<std::monostate> done;
};

// The sender is a by-value parameter, so it lives as long as the coroutine frame. A normal end, an
// exception or the destruction of the frame all release it, which is what the receiver in
// WatchedTask notices.
asio::awaitable<void> run_until_end(asio::awaitable<void> body, chan::Sender<std::monostate> done) {
  (void)done;  // released with the frame
  co_await std::move(body);
}

WatchedTask spawn_watched(asio::any_io_executor ex, asio::awaitable<void> body) {
  std::pair<chan::Sender<std::monostate>, chan::Receiver<std::monostate>> ch =
      chan::make_channel<std::monostate>(1);
  runtime::TaskHandle task =
      runtime::spawn(ex, run_until_end(std::move(body), std::move(ch.first)));
  return WatchedTask{std::move(task), std::move(ch.second)};
}

asio::awaitable<void> ended(chan::Receiver<std::monostate>& done) {
  co_await done.async_receive(use_awaitable);
}

json context(json members) { return json{{"context", std::move(members)}}; }

ipc::RouterMsg fail_all(std::string code, json details) {
  return ipc::RouterMsg{
      ipc::RouterMsg::FailAll{ipc::IpcError{std::move(code), std::nullopt, std::move(details)}}};
}

ipc::RouterMsg set_writer(chan::Sender<ipc::Frame> writer) {
  return ipc::RouterMsg{ipc::RouterMsg::SetWriter{std::move(writer)}};
}

// Tells supervise whether to pause and start another process or to finish.
enum class Next { Restart, End };

// Attaches a started process, watches it and reports its loss. End when the supervisor must
// stop (shutdown, or the router is gone).
asio::awaitable<Next> run_process(asio::any_io_executor ex, const SidecarConfig& config,
                                  const ipc::IpcClient& client, const ipc::RouterTx& router,
                                  Shutdown& shutdown, ChildProcess& child,
                                  std::shared_ptr<StderrTail> tail) {
  // The router gets the sending end and stdin_writer the receiving end, so frames reach the
  // child's standard input through this queue.
  std::pair<chan::Sender<ipc::Frame>, chan::Receiver<ipc::Frame>> frames =
      chan::make_channel<ipc::Frame>(ipc::kQueueCapacity);
  runtime::TaskHandle out = runtime::spawn(ex, stdout_reader(child.take_stdout(), router));
  WatchedTask err = spawn_watched(ex, stderr_reader(child.take_stderr(), tail));
  runtime::TaskHandle in =
      runtime::spawn(ex, stdin_writer(child.take_stdin(), std::move(frames.second)));

  ipc::RouterMsg attach = set_writer(std::move(frames.first));
  const bool attached = co_await router.async_send(std::move(attach), use_awaitable);
  if (!attached) {
    // The send reports failure when the router is gone, and then no process can be of use. The
    // child is killed but not reaped here; its destructor does that in the background.
    child.kill_group();
    out.abort();
    err.task.abort();
    in.abort();
    co_return Next::End;
  }

  WatchedTask beat = spawn_watched(ex, heartbeat(client, config.heartbeat));

  auto exited = child.wait_exit();
  auto stop = shutdown.wait();
  auto beat_over = ended(beat.done);
  // The index names the cause: 0 for the process's exit, with its description as text, 1 for
  // shutdown, 2 for the end of the heartbeat task.
  std::variant<std::string, std::monostate, std::monostate> outcome =
      co_await (std::move(exited) || std::move(stop) || std::move(beat_over));

  // Needed even when the process has already exited, because processes it started may still run in
  // its group. It must come before reap, after which the group id may be reused and kill_group
  // does nothing.
  child.kill_group();
  co_await child.reap(config.reap_timeout);
  // A shutdown reports no stderr tail, so only the other two outcomes wait for the reader. The
  // limit matters because a descendant that left the group can hold the pipe open, and the reader
  // would then never see its end.
  if (outcome.index() != 1) {
    auto drained = ended(err.done);
    auto drain_limit = sleep_for(kStderrDrain);
    co_await (std::move(drained) || std::move(drain_limit));
  }
  out.abort();
  err.task.abort();
  in.abort();
  beat.task.abort();
  const std::string tail_text = tail->text();

  if (outcome.index() == 1) {
    LOG_INFO(logging::kSidecar, "sidecar supervisor exiting on shutdown");
    co_return Next::End;
  }
  ipc::RouterMsg failure;
  if (outcome.index() == 0) {
    const std::string& reason = std::get<0>(outcome);
    LOG_WARN(logging::kSidecar, "sidecar exited: " << reason << "; stderr tail:\n" << tail_text);
    failure = fail_all("sidecar.exited", context({{"reason", reason}, {"stderr_tail", tail_text}}));
  } else {
    LOG_WARN(logging::kSidecar, "sidecar heartbeat failed; stderr tail:\n" << tail_text);
    failure = fail_all("sidecar.heartbeat_failed", context({{"stderr_tail", tail_text}}));
  }
  // Sent before supervise pauses, so waiting requests fail at once and not after the backoff.
  co_await router.async_send(std::move(failure), use_awaitable);
  co_return Next::Restart;
}

}  // namespace

asio::awaitable<void> supervise(asio::any_io_executor ex, SidecarConfig config,
                                ipc::IpcClient client, ipc::RouterTx router,
                                std::shared_ptr<Shutdown> shutdown) {
  std::chrono::milliseconds backoff = config.backoff_initial;
  for (;;) {
    // A new tail for each attempt keeps one process's last lines out of the next one's report. It
    // is shared because the stderr reader task holds it too.
    auto tail = std::make_shared<StderrTail>();
    Expected<ChildProcess, std::error_code> started = spawn_child(ex, config);
    if (started) {
      // Any successful start resets the pause, even if the process dies at once, so a sidecar that
      // keeps starting and crashing is retried after backoff_initial each time.
      backoff = config.backoff_initial;
      const Next next =
          co_await run_process(ex, config, client, router, *shutdown, started.value(), tail);
      if (next == Next::End) co_return;
    } else {
      const std::string text = started.error().message();
      LOG_ERROR(logging::kSidecar, "sidecar spawn failed: " << text);
      ipc::RouterMsg failure = fail_all("sidecar.spawn_failed", context({{"error", text}}));
      co_await router.async_send(std::move(failure), use_awaitable);
    }
    const bool stop = co_await wait_or_shutdown(backoff, *shutdown);
    if (stop) co_return;
    // With the default values, repeated start failures pause for 1000, 2000, 4000, 8000 and 16000
    // ms, then 30000 ms, since 32000 is over the maximum.
    backoff = std::min(backoff * 2, config.backoff_max);
  }
}

Supervisor spawn(SidecarConfig config, asio::any_io_executor ex) {
  std::tuple<ipc::IpcClient, ipc::RouterHandles, ipc::ProxyInfo> router = ipc::spawn_router(ex);
  auto shutdown = std::make_shared<Shutdown>();
  runtime::TaskHandle task = runtime::spawn(
      ex, supervise(ex, std::move(config), std::get<0>(router), std::get<1>(router).tx, shutdown));
  return Supervisor(std::get<0>(router), std::get<2>(router), std::move(shutdown), std::move(task));
}

}  // namespace sidecar
