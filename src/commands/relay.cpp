#include "commands/relay.hpp"

namespace commands {

asio::awaitable<void> relay(ipc::Subscription sub, Emit emit, std::string event,
                            std::function<ipc::json(const ipc::IpcError&)> on_error,
                            bool stop_on_error) {
  for (;;) {
    std::optional<ipc::Reply> item = co_await sub.next();
    if (!item) co_return;
    if (const auto* error = std::get_if<ipc::IpcError>(&*item)) {
      emit(event, on_error(*error));
      if (stop_on_error) co_return;
    } else {
      emit(event, std::get<ipc::json>(*item));
    }
  }
}

}  // namespace commands
