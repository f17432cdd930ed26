#include "commands/relay.hpp"

namespace commands {

namespace {
constexpr std::size_t kRelayBurst = 100;
}  // namespace

asio::awaitable<void> relay(ipc::Subscription sub, Emit emit, std::string event,
                            std::function<ipc::json(const ipc::IpcError&)> on_error,
                            bool stop_on_error) {
  std::optional<ipc::Reply> item = co_await sub.next();
  std::size_t taken = 0;
  while (item) {
    if (const auto* error = std::get_if<ipc::IpcError>(&*item)) {
      emit(event, on_error(*error));
      if (stop_on_error) co_return;
    } else {
      emit(event, std::get<ipc::json>(*item));
    }
    // What is already queued is taken without a wake-up each; after a channel's worth the
    // relay waits once, so other tasks of its runtime get their turn.
    item = ++taken < kRelayBurst ? sub.try_next() : std::nullopt;
    if (!item) {
      taken = 0;
      item = co_await sub.next();
    }
  }
}

}  // namespace commands
