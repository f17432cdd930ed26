/*
 * Opens a subscription, puts its sender in the registry, hands the id to the page and then spawns
 * a relay that turns items into events. The send, end and cancel commands fetch the sender by id
 * and run one operation on it through a common helper. The registry is the state they share with
 * the relay, which drops the entry once the stream has ended.
 */
#include "commands/streaming.hpp"

#include <asio/this_coro.hpp>

#include "core/runtime.hpp"

namespace streaming {

using ipc::json;

json stream_error_payload(const ipc::IpcError& error) {
  json inner = json::object();
  inner["code"] = error.code;
  // Absent details are written as null here, whereas ClientError::to_ui_error leaves the key out.
  inner["details"] = error.details ? *error.details : json();
  if (error.reason) inner["reason"] = *error.reason;
  return json{{"error", std::move(inner)}};
}

namespace {

std::string no_such(const std::string& id) { return "no such subscription: " + id; }

CommandResult sent_result(const ipc::Sent& sent) {
  if (!sent) return unexpected(sent.error().display());
  return json();
}

}  // namespace

asio::awaitable<void> stream_forwarder(commands::Emit emit, ipc::Subscription sub,
                                       std::string item_event, std::string end_event,
                                       std::string id, std::shared_ptr<StreamRegistry> registry) {
  std::function<json(const ipc::IpcError&)> render = &stream_error_payload;
  co_await commands::relay(std::move(sub), emit, std::move(item_event), std::move(render), false);
  emit(end_event, json());
  // After a cancel the entry is already gone, and remove() then finds nothing.
  registry->remove(id);
}

asio::awaitable<void> stream_open(commands::Emit emit, ipc::IpcClient client,
                                  std::shared_ptr<StreamRegistry> registry, std::string cmd,
                                  json payload, Deliver deliver) {
  Expected<ipc::Subscription, ipc::ClientError> opened =
      co_await client.subscribe(std::move(cmd), std::move(payload));
  if (!opened) {
    // A failed subscribe leaves the registry untouched and starts no relay.
    deliver(unexpected(opened.error().display()));
    co_return;
  }
  ipc::Subscription sub = std::move(opened.value());
  std::string id = sub.sender.id();
  std::string item_event = "sub:" + id;
  std::string end_event = item_event + ":end";
  // Registered before the id is delivered, so a frame that the page sends at once finds its
  // stream. The sender is copied because sub itself goes to the relay.
  registry->insert(sub.sender);
  deliver(json(id));
  asio::any_io_executor ex = co_await asio::this_coro::executor;
  runtime::spawn(ex, [emit = std::move(emit), sub = std::move(sub), item_event, end_event, id,
                      registry]() mutable {
    // The lambda is not a coroutine itself: it moves its captures into parameters that the
    // coroutine frame owns, so the relay does not need the lambda to stay alive.
    return stream_forwarder(std::move(emit), std::move(sub), std::move(item_event),
                            std::move(end_event), std::move(id), std::move(registry));
  });
}

namespace {

using SendOp = std::function<asio::awaitable<ipc::Sent>(ipc::SubscriptionSender&)>;

// One message to the router through the stream's sender, when the stream is open.
asio::awaitable<CommandResult> through(std::optional<ipc::SubscriptionSender> sender,
                                       std::string sub_id, SendOp op) {
  if (!sender) co_return unexpected(no_such(sub_id));
  ipc::Sent sent = co_await op(*sender);
  co_return sent_result(sent);
}

}  // namespace

asio::awaitable<CommandResult> stream_send_frame(std::shared_ptr<StreamRegistry> registry,
                                                 std::string sub_id, json payload) {
  SendOp op = [payload = std::move(payload)](ipc::SubscriptionSender& s) mutable {
    return s.send_frame(std::move(payload));
  };
  // The lookup runs at the call, not when the result is awaited, and must precede the move of
  // sub_id below.
  std::optional<ipc::SubscriptionSender> sender = registry->find(sub_id);
  return through(std::move(sender), std::move(sub_id), std::move(op));
}

asio::awaitable<CommandResult> stream_end(std::shared_ptr<StreamRegistry> registry,
                                          std::string sub_id) {
  SendOp op = [](ipc::SubscriptionSender& s) { return s.end(); };
  std::optional<ipc::SubscriptionSender> sender = registry->find(sub_id);
  return through(std::move(sender), std::move(sub_id), std::move(op));
}

asio::awaitable<CommandResult> stream_cancel(std::shared_ptr<StreamRegistry> registry,
                                             std::string sub_id) {
  SendOp op = [](ipc::SubscriptionSender& s) { return s.cancel(); };
  // The entry stays removed even when the cancel cannot be sent, so a second cancel reports no
  // such subscription.
  std::optional<ipc::SubscriptionSender> sender = registry->remove(sub_id);
  return through(std::move(sender), std::move(sub_id), std::move(op));
}

}  // namespace streaming
