/*
 * Client coroutines turn requests, subscriptions and stream messages into RouterMsg values on one
 * bounded queue, and a single router coroutine takes them off one at a time. The router keeps a
 * table from id to reply channel, passes outgoing frames to the current writer and hands each
 * incoming frame to the channel its id names. Only that coroutine touches the table and the
 * writer, so neither has a lock; the proxy port is also read from outside and has its own mutex. A
 * route must be registered before its replies can be delivered.
 */
#include "core/ipc.hpp"

#include <asio/use_awaitable.hpp>
#include <unordered_map>

#include "core/log.hpp"

namespace ipc {

using asio::use_awaitable;

std::string ClientError::display() const {
  switch (kind_) {
    case Kind::SidecarGone:
      return "sidecar shut down before response arrived";
    case Kind::Remote:
      return "sidecar returned error: " + error_.display();
    case Kind::ChannelClosed:
      return "ipc channel closed";
  }
  return {};
}

// Returns a copy made under the lock, so the result stays valid if the router sets a new port
// right after.
std::optional<std::uint16_t> ProxyInfo::port() const {
  std::lock_guard lock(cell_->mutex);
  return cell_->port;
}

// Const because only the shared cell changes, not this handle.
void ProxyInfo::set_port(std::uint16_t port) const {
  std::lock_guard lock(cell_->mutex);
  cell_->port = port;
}

// Success means only that the router's queue took the message; without a writer the router later
// drops it. The awaitable uses tx_, so this object must outlive it.
asio::awaitable<Sent> SubscriptionSender::queue(RouterMsg msg) {
  const bool ok = co_await tx_.async_send(std::move(msg), use_awaitable);
  if (!ok) co_return unexpected(ClientError::channel_closed());
  co_return std::monostate{};
}

asio::awaitable<Sent> SubscriptionSender::send_frame(json payload) {
  return queue({RouterMsg::ClientFrame{id_, std::move(payload)}});
}

// Leaves the route in place, so items still arrive until the sidecar's own end frame.
asio::awaitable<Sent> SubscriptionSender::end() { return queue({RouterMsg::ClientEnd{id_}}); }

asio::awaitable<Sent> SubscriptionSender::cancel() { return queue({RouterMsg::Cancel{id_}}); }

asio::awaitable<std::optional<Reply>> Subscription::next() {
  co_return co_await rx.async_receive(use_awaitable);
}

namespace {

// Built outside the coroutines: GCC 12 destroys braced temporaries inside co_await twice.
RouterMsg make_register(RouteEntry entry, const std::string& id, std::string cmd, json params) {
  // The same id keys the route and goes out in the frame, which is how the reply finds its way
  // back.
  return RouterMsg{RouterMsg::Register{std::move(entry), id,
                                       Frame{id, "request", std::move(cmd), std::move(params)}}};
}

}  // namespace

asio::awaitable<Expected<json, ClientError>> IpcClient::request(std::string cmd,
                                                                json params) const {
  const std::string id = new_request_id();
  // One slot is enough: on_frame erases a waiter's route right after its single reply.
  std::pair<chan::Sender<Reply>, chan::Receiver<Reply>> slot = chan::make_channel<Reply>(1);
  // The sending end moves into the message, so dropping the route closes the channel and wakes the
  // receive below with nullopt.
  RouterMsg msg = make_register(RouteEntry{RouteEntry::Waiter{std::move(slot.first)}}, id,
                                std::move(cmd), std::move(params));
  const bool queued = co_await tx_.async_send(std::move(msg), use_awaitable);
  if (!queued) co_return unexpected(ClientError::channel_closed());
  std::optional<Reply> reply = co_await slot.second.async_receive(use_awaitable);
  if (!reply) co_return unexpected(ClientError::sidecar_gone());
  // Index 1 is IpcError, by the order of alternatives in Reply.
  if (reply->index() == 1) co_return unexpected(ClientError::remote(std::get<1>(*reply)));
  co_return std::get<json>(std::move(*reply));
}

// Returns once the registration is queued, without waiting for the sidecar. A missing writer
// therefore shows up as a first item holding the sidecar.no_writer error, not as a failed
// subscribe.
asio::awaitable<Expected<Subscription, ClientError>> IpcClient::subscribe(std::string cmd,
                                                                          json params) const {
  std::string id = new_subscription_id();
  std::pair<chan::Sender<Reply>, chan::Receiver<Reply>> items =
      chan::make_channel<Reply>(kQueueCapacity);
  RouterMsg msg = make_register(RouteEntry{RouteEntry::Stream{std::move(items.first)}}, id,
                                std::move(cmd), std::move(params));
  const bool queued = co_await tx_.async_send(std::move(msg), use_awaitable);
  if (!queued) co_return unexpected(ClientError::channel_closed());
  co_return Subscription{SubscriptionSender(std::move(id), tx_), std::move(items.second)};
}

namespace {

// Fails a route that is taken out of the table: the waiter gets the error, a stream is
// offered it without waiting and then ends as the entry is dropped.
void fail_entry(RouteEntry& entry, const IpcError& error) {
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, RouteEntry::Waiter>) {
          e.slot.try_send(Reply(error));
        } else {
          e.items.try_send(Reply(error));
        }
      },
      entry.value);
}

// Yields a port only for an integer proxy_port in 0..65535: 8080 passes, while 70000, -1 or "8080"
// as a string give nullopt.
std::optional<std::uint16_t> handshake_port(const Frame& frame) {
  if (!frame.payload || !frame.payload->is_object()) return std::nullopt;
  auto it = frame.payload->find("proxy_port");
  if (it == frame.payload->end()) return std::nullopt;
  // Tested first because is_number_integer() is also true for unsigned values. The range check
  // precedes the cast, which would wrap 65536 to 0.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= 65535) return static_cast<std::uint16_t>(v);
  } else if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v >= 0 && v <= 65535) return static_cast<std::uint16_t>(v);
  }
  return std::nullopt;
}

// Handles one message to its end before the next, so the table cannot change while a send to the
// writer is suspended. The price is that a slow writer holds up everything queued behind it.
class Router {
 public:
  explicit Router(ProxyInfo proxy) : proxy_(std::move(proxy)) {}

  // Plain statements around each co_await: GCC 12 mishandles co_await inside conditions and
  // in the scope of condition variables.
  asio::awaitable<void> handle(RouterMsg msg) {
    // The case numbers follow the order of alternatives in RouterMsg::value; a change there must
    // be repeated here.
    switch (msg.value.index()) {
      case 0:
        co_await on_register(std::get<RouterMsg::Register>(msg.value));
        break;
      case 1:
        on_frame(std::get<RouterMsg::FromSidecar>(msg.value).frame);
        break;
      case 2:
        // Routes registered under the previous writer stay in the table; failing them takes a
        // separate FailAll.
        writer_ = std::move(std::get<RouterMsg::SetWriter>(msg.value).writer);
        break;
      case 3:
        fail_all(std::get<RouterMsg::FailAll>(msg.value).error);
        break;
      case 4: {
        auto& m = std::get<RouterMsg::ClientFrame>(msg.value);
        co_await write(m.id, "client_frame", std::move(m.payload));
        break;
      }
      case 5:
        co_await write(std::get<RouterMsg::ClientEnd>(msg.value).id, "client_end", std::nullopt);
        break;
      case 6: {
        // Copied because the id is needed again for the erase after the write.
        const std::string id = std::get<RouterMsg::Cancel>(msg.value).id;
        co_await write(id, "client_cancel", std::nullopt);
        routes_.erase(id);
        break;
      }
    }
  }

  // At the router's end every waiter fails as gone and every stream ends.
  void close() {
    writer_.reset();
    routes_.clear();
  }

 private:
  void fail_all(const IpcError& error) {
    // The table is emptied before any entry is failed; clear() makes the moved-from map surely
    // empty.
    auto routes = std::move(routes_);
    routes_.clear();
    for (auto& [id, entry] : routes) fail_entry(entry, error);
  }

  asio::awaitable<void> on_register(RouterMsg::Register& m) {
    // A repeated id replaces the older entry, whose channel sender is dropped with it.
    routes_.insert_or_assign(m.id, std::move(m.entry));
    if (writer_) {
      const bool written = co_await writer_.async_send(std::move(m.frame), use_awaitable);
      if (written) co_return;
      // A failed send means this writer is finished; resetting it makes later registrations fail
      // at once.
      writer_.reset();
    }
    // Taken out of the table first, so the entry is destroyed, and its channel sender with it,
    // once the error has been offered.
    auto node = routes_.extract(m.id);
    if (!node.empty()) fail_entry(node.mapped(), IpcError{"sidecar.no_writer", {}, {}});
  }

  // Client messages are written even without a route; without a writer they are dropped.
  asio::awaitable<void> write(std::string id, const char* kind, std::optional<json> payload) {
    if (!writer_) co_return;
    Frame frame{std::move(id), kind, std::nullopt, std::move(payload)};
    co_await writer_.async_send(std::move(frame), use_awaitable);
  }

  // Delivers with try_send and never waits, so a slow subscriber cannot stall the other routes.
  void on_frame(Frame& frame) {
    if (frame.id == kHandshakeId) {
      if (auto port = handshake_port(frame)) {
        proxy_.set_port(*port);
        LOG_INFO(logging::kIpc,
                 "sidecar handshake: proxy_port=" << *port << " (pid="
                                                  << (frame.payload->contains("pid")
                                                          ? (*frame.payload)["pid"].dump()
                                                          : std::string("<absent>"))
                                                  << ")");
      }
      return;
    }
    auto it = routes_.find(frame.id);
    if (it == routes_.end()) {
      LOG_WARN(logging::kIpc, "dropping orphan frame for id=" << logging::quoted(frame.id));
      return;
    }
    if (auto* waiter = std::get_if<RouteEntry::Waiter>(&it->second.value)) {
      if (frame.kind != "response") {
        LOG_WARN(logging::kIpc, "frame kind " << logging::quoted(frame.kind)
                                              << " does not match waiter kind for id="
                                              << logging::quoted(frame.id));
        // The route stays, so the waiter can still get a proper response later.
        return;
      }
      // An error wins over a payload, and a response with neither counts as JSON null.
      Reply reply = frame.error     ? Reply(std::move(*frame.error))
                    : frame.payload ? Reply(std::move(*frame.payload))
                                    : Reply(json(nullptr));
      waiter->slot.try_send(std::move(reply));
      routes_.erase(it);
      return;
    }
    auto& stream = std::get<RouteEntry::Stream>(it->second.value);
    std::optional<Reply> item;
    if (frame.error) {
      item.emplace(std::move(*frame.error));
    } else if (frame.payload) {
      item.emplace(std::move(*frame.payload));
    }
    // An item that does not fit is lost, but the stream stays open for later ones.
    if (item && stream.items.try_send(std::move(*item)) != chan::TrySend::Ok) {
      LOG_WARN(logging::kIpc, "subscription backpressure on id=" << logging::quoted(frame.id));
    }
    // Comes after the delivery because an end frame may carry the last item.
    if (frame.end) routes_.erase(it);
  }

  ProxyInfo proxy_;
  std::unordered_map<std::string, RouteEntry> routes_;
  chan::Sender<Frame> writer_;
};

}  // namespace

asio::awaitable<void> router_loop(chan::Receiver<RouterMsg> rx, ProxyInfo proxy) {
  Router router(std::move(proxy));
  for (;;) {
    std::optional<RouterMsg> msg = co_await rx.async_receive(use_awaitable);
    if (!msg) break;
    // Awaited here rather than spawned, which keeps messages in queue order.
    co_await router.handle(std::move(*msg));
  }
  router.close();
}

std::tuple<IpcClient, RouterHandles, ProxyInfo> spawn_router(asio::any_io_executor ex) {
  auto [tx, rx] = chan::make_channel<RouterMsg>(kQueueCapacity);
  ProxyInfo proxy;
  // The router gets a copy of proxy that shares its cell with the one returned, so the caller sees
  // the handshake port.
  auto task = runtime::spawn(ex, router_loop(std::move(rx), proxy));
  return {IpcClient(tx), RouterHandles{tx, std::move(task)}, proxy};
}

}  // namespace ipc
