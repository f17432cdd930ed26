// The command dispatcher: the one entry point of the program's own commands. It matches the
// invoked name against its table and runs the handler at once (inline) or as a task on the
// framework's command runtime; every handled call is replied to exactly once.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <span>
#include <string_view>

#include "core/command_error.hpp"
#include "framework/app.hpp"
#include "framework/invoke.hpp"

// True when the name is in the table (the handler has run, or its task has started); false,
// leaving the invocation untouched, otherwise.
bool dispatch_command(framework::Invoke& inv);

namespace dispatch {

enum class Runs { Inline, Task };

// A command reads its state and arguments from the invocation in table order; the first
// failure is its outcome.
using InlineFn = CommandResult (*)(framework::Invoke& inv);
using TaskFn = asio::awaitable<CommandResult> (*)(framework::Invoke& inv);

struct Command {
  std::string_view name;
  Runs runs;
  InlineFn run_inline;
  TaskFn run_task;
};

std::span<const Command> commands();
const Command* find(std::string_view name);

// Application state of type T, registered at setup, as the state argument `key`.
template <class T>
Expected<std::shared_ptr<T>, std::string> state(const framework::Invoke& inv,
                                                std::string_view key) {
  std::shared_ptr<T> value = inv.app ? inv.app->state<T>() : nullptr;
  if (!value) return unexpected(framework::state_missing(inv.name, key));
  return value;
}

}  // namespace dispatch
