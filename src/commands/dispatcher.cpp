#include "commands/dispatcher.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "commands/command_table.hpp"
#include "framework/app.hpp"
#include "framework/command_args.hpp"
#include "links/deep_link_state.hpp"
#include "links/url_opening.hpp"
#include "sidecar/diagnostics.hpp"

namespace dispatch {

namespace {

namespace args = framework::args;
using framework::Invoke;

// Early return of the first failed read; the name is bound to the value read.
#define READ_OR_FAIL(var, expr)                                      \
  auto var##_read = (expr);                                          \
  if (!var##_read) return unexpected(std::move(var##_read.error())); \
  auto var = std::move(*var##_read)

#define CO_READ_OR_FAIL(var, expr)                                      \
  auto var##_read = (expr);                                             \
  if (!var##_read) co_return unexpected(std::move(var##_read.error())); \
  auto var = std::move(*var##_read)

asio::awaitable<CommandResult> cmd_ping(Invoke& inv) {
  CO_READ_OR_FAIL(client, state<ipc::IpcClient>(inv, "client"));
  CO_READ_OR_FAIL(message, args::opt_text(inv, "message"));
  // This copy lives in the coroutine's frame, so it lasts until the awaited call has finished.
  ipc::IpcClient c = *client;
  auto call = ping(c, std::move(message));
  co_return co_await std::move(call);
}

asio::awaitable<CommandResult> cmd_stream_test(Invoke& inv) {
  CO_READ_OR_FAIL(client, state<ipc::IpcClient>(inv, "client"));
  CO_READ_OR_FAIL(count, args::opt_u32(inv, "count"));
  ipc::IpcClient c = *client;
  auto call = stream_test(c, count);
  co_return co_await std::move(call);
}

CommandResult cmd_open_external_url(Invoke& inv) {
  READ_OR_FAIL(url, args::text(inv, "url"));
  return open_external_url(std::move(url));
}

CommandResult cmd_deep_link_consume_pending(Invoke& inv) {
  READ_OR_FAIL(buffer, state<PendingConfirmRun>(inv, "buffer"));
  return deep_link_consume_pending(*buffer);
}

CommandResult cmd_deep_link_consume_refusal(Invoke& inv) {
  READ_OR_FAIL(buffer, state<PendingConfirmRun>(inv, "buffer"));
  return deep_link_consume_refusal(*buffer);
}

CommandResult cmd_app_quit(Invoke& inv) {
  std::shared_ptr<const framework::App> app = inv.app;
  if (!app) return unexpected(framework::state_missing(inv.name, "app"));
  // The callback owns the application pointer, so it stays valid even if it is called after this
  // handler returns.
  return app_quit([app](int status) { app->exit(status); });
}

#undef READ_OR_FAIL
#undef CO_READ_OR_FAIL

constexpr Command kCommands[] = {
    {"ping", Runs::Task, nullptr, cmd_ping},
    {"stream_test", Runs::Task, nullptr, cmd_stream_test},
    {"open_external_url", Runs::Inline, cmd_open_external_url, nullptr},
    {"deep_link_consume_pending", Runs::Inline, cmd_deep_link_consume_pending, nullptr},
    {"deep_link_consume_refusal", Runs::Inline, cmd_deep_link_consume_refusal, nullptr},
    {"app_quit", Runs::Inline, cmd_app_quit, nullptr},
};

// Takes the invocation by value, which places it in the coroutine frame; the handler's reference
// to it then stays valid across every suspension.
asio::awaitable<void> run_task(Invoke inv, TaskFn fn) {
  CommandResult outcome;
  try {
    outcome = co_await fn(inv);
  } catch (const std::exception& e) {
    // A standard exception becomes an error outcome, so the caller still gets a reply.
    outcome = unexpected(std::string(e.what()));
  }
  inv.reply.send(outcome);
}

}  // namespace

// The commands of the shell core; the area commands have a table of their own.
std::span<const Command> commands() { return kCommands; }

// Names are compared exactly, and a name present in both tables resolves to the one in kCommands.
// Returns null when neither has it.
const Command* find(std::string_view name) {
  for (const auto& c : kCommands) {
    if (c.name == name) return &c;
  }
  for (const auto& c : area_commands()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace dispatch

bool dispatch_command(framework::Invoke& inv) {
  const dispatch::Command* cmd = dispatch::find(inv.name);
  // Nothing has been moved or sent yet, so the caller can still pass the invocation elsewhere.
  if (!cmd) return false;
  if (cmd->runs == dispatch::Runs::Inline) {
    inv.reply.send(cmd->run_inline(inv));
    return true;
  }
  // The executor is fetched first because the next line moves inv away. With asio::detached nobody
  // waits for the task, so true means only that it was started.
  auto ex = inv.app->task_executor();
  asio::co_spawn(ex, dispatch::run_task(std::move(inv), cmd->run_task), asio::detached);
  return true;
}
