/*
 * Exercises the IPC client in two ways: ping awaits a single answer, while stream_test subscribes
 * and gathers items until the stream ends. Both turn a ClientError into its display text.
 */
#include "sidecar/diagnostics.hpp"

using ipc::json;

namespace {

json message_params(std::optional<std::string> message) {
  return json{{"message", message ? std::move(*message) : std::string()}};
}

// Only an absent count becomes 5; a given 0 is sent as 0.
json count_params(std::optional<std::uint32_t> count) { return json{{"count", count.value_or(5)}}; }

}  // namespace

asio::awaitable<CommandResult> ping(ipc::IpcClient client, std::optional<std::string> message) {
  std::string cmd = "echo";
  json params = message_params(std::move(message));
  Expected<json, ipc::ClientError> answer =
      co_await client.request(std::move(cmd), std::move(params));
  if (!answer) co_return unexpected(answer.error().display());
  // Indent -1 keeps the text on one line, and wrapping it in json makes it a string value. The
  // strict handler throws on invalid UTF-8 instead of replacing it.
  co_return json(answer.value().dump(-1, ' ', false, json::error_handler_t::strict));
}

asio::awaitable<CommandResult> stream_test(ipc::IpcClient client,
                                           std::optional<std::uint32_t> count) {
  std::string cmd = "stream_test";
  json params = count_params(count);
  Expected<ipc::Subscription, ipc::ClientError> opened =
      co_await client.subscribe(std::move(cmd), std::move(params));
  if (!opened) co_return unexpected(opened.error().display());
  ipc::Subscription& sub = opened.value();
  json items = json::array();
  for (;;) {
    std::optional<ipc::Reply> item = co_await sub.next();
    if (!item) break;
    // Returning here drops the items gathered so far.
    if (item->index() == 1) co_return unexpected(std::get<ipc::IpcError>(*item).code);
    items.push_back(std::get<json>(std::move(*item)));
  }
  co_return items;
}
