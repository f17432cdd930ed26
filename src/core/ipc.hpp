// The IPC router and its client: one task owns the table of waiting requests and open
// subscriptions and the writer queue of the current sidecar.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "core/channel.hpp"
#include "core/expected.hpp"
#include "core/frame.hpp"
#include "core/runtime.hpp"

namespace ipc {

inline constexpr std::size_t kQueueCapacity = 100;

// One result of a request, or one item of a subscription.
using Reply = std::variant<json, IpcError>;

class ClientError {
 public:
  enum class Kind { SidecarGone, Remote, ChannelClosed };

  static ClientError sidecar_gone() { return ClientError(Kind::SidecarGone, {}); }
  static ClientError remote(IpcError e) { return ClientError(Kind::Remote, std::move(e)); }
  static ClientError channel_closed() { return ClientError(Kind::ChannelClosed, {}); }

  Kind kind() const { return kind_; }
  const IpcError& remote_error() const { return error_; }
  // "sidecar returned error: <code>" or one of the two fixed sentences.
  std::string display() const;
  // The failure text that commands hand to the web UI.
  std::string to_ui_error() const;

 private:
  ClientError(Kind k, IpcError e) : kind_(k), error_(std::move(e)) {}
  Kind kind_;
  IpcError error_;
};

struct RouteEntry {
  struct Waiter {
    chan::Sender<Reply> slot;  // one-shot: capacity 1, dropped unsent means the sidecar is gone
  };
  struct Stream {
    chan::Sender<Reply> items;
  };
  std::variant<Waiter, Stream> value;
};

struct RouterMsg {
  struct Register {
    RouteEntry entry;
    std::string id;
    Frame frame;
  };
  struct FromSidecar {
    Frame frame;
  };
  struct SetWriter {
    chan::Sender<Frame> writer;
  };
  struct FailAll {
    IpcError error;
  };
  struct ClientFrame {
    std::string id;
    json payload;
  };
  struct ClientEnd {
    std::string id;
  };
  struct Cancel {
    std::string id;
  };
  std::variant<Register, FromSidecar, SetWriter, FailAll, ClientFrame, ClientEnd, Cancel> value;
};

using RouterTx = chan::Sender<RouterMsg>;

// The sidecar's local proxy port, absent until the first handshake. Copies share the cell.
class ProxyInfo {
 public:
  ProxyInfo() : cell_(std::make_shared<Cell>()) {}
  std::optional<std::uint16_t> port() const;
  void set_port(std::uint16_t port) const;

 private:
  struct Cell {
    std::mutex mutex;
    std::optional<std::uint16_t> port;
  };
  std::shared_ptr<Cell> cell_;
};

using Sent = Expected<std::monostate, ClientError>;

class SubscriptionSender {
 public:
  SubscriptionSender() = default;
  SubscriptionSender(std::string id, RouterTx tx) : id_(std::move(id)), tx_(std::move(tx)) {}
  const std::string& id() const { return id_; }
  asio::awaitable<Sent> send_frame(json payload);
  asio::awaitable<Sent> end();
  asio::awaitable<Sent> cancel();

 private:
  asio::awaitable<Sent> queue(RouterMsg msg);
  std::string id_;
  RouterTx tx_;
};

struct Subscription {
  SubscriptionSender sender;
  chan::Receiver<Reply> rx;

  // The next item, or nullopt at the end of the stream.
  asio::awaitable<std::optional<Reply>> next();
  // An item already queued, without waiting; nullopt when none is (the stream may go on).
  std::optional<Reply> try_next() { return rx.try_receive(); }
};

class IpcClient {
 public:
  explicit IpcClient(RouterTx tx) : tx_(std::move(tx)) {}
  asio::awaitable<Expected<json, ClientError>> request(std::string cmd, json params) const;
  asio::awaitable<Expected<Subscription, ClientError>> subscribe(std::string cmd,
                                                                 json params) const;
  const RouterTx& tx() const { return tx_; }

 private:
  RouterTx tx_;
};

struct RouterHandles {
  RouterTx tx;
  runtime::TaskHandle task;
};

// Starts the router task on `ex` (the program's own runtime).
std::tuple<IpcClient, RouterHandles, ProxyInfo> spawn_router(asio::any_io_executor ex);

asio::awaitable<void> router_loop(chan::Receiver<RouterMsg> rx, ProxyInfo proxy);

}  // namespace ipc
