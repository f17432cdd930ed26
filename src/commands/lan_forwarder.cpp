#include "commands/lan_forwarder.hpp"

#include <pthread.h>

#include <array>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <future>
#include <vector>

namespace {

using asio::ip::tcp;

// One client connection and its connection to the server, copied both ways. All handlers run
// on the forwarders' one thread.
struct Session : std::enable_shared_from_this<Session> {
  Session(tcp::socket c, asio::io_context& ctx) : client(std::move(c)), upstream(ctx) {}

  void start() {
    asio::error_code ignored;
    client.set_option(tcp::no_delay(true), ignored);
    upstream.set_option(tcp::no_delay(true), ignored);
    pump(client, upstream, to_upstream);
    pump(upstream, client, to_client);
  }

  // Reads one chunk of up to 65536 bytes and writes it out in full before reading again, so the
  // buffer is not overwritten during a write and a slow receiver slows the sender. The captured
  // self keeps the referenced sockets and buffer alive.
  void pump(tcp::socket& from, tcp::socket& to, std::array<char, 65536>& buf) {
    from.async_read_some(asio::buffer(buf), [self = shared_from_this(), &from, &to, &buf](
                                                asio::error_code ec, std::size_t n) {
      if (ec) {
        // End of file is passed on as a half-close; anything else ends both sides.
        asio::error_code ignored;
        // The count starts at 2. The first end of file lowers it to 1 and the other direction
        // keeps flowing; the second lowers it to 0 and closes both sockets.
        if (ec == asio::error::eof && --self->open_directions > 0) {
          to.shutdown(tcp::socket::shutdown_send, ignored);
        } else {
          self->close();
        }
        return;
      }
      asio::async_write(to, asio::buffer(buf.data(), n),
                        [self, &from, &to, &buf](asio::error_code wec, std::size_t) {
                          if (wec) {
                            self->close();
                          } else {
                            self->pump(from, to, buf);
                          }
                        });
    });
  }

  void close() {
    asio::error_code ignored;
    client.close(ignored);
    upstream.close(ignored);
  }

  tcp::socket client;
  tcp::socket upstream;
  int open_directions = 2;
  std::array<char, 65536> to_upstream{};
  std::array<char, 65536> to_client{};
};

}  // namespace

struct LanForwarders::Listener : std::enable_shared_from_this<Listener> {
  Listener(asio::io_context& c, std::string ip, std::uint16_t p, Gate g)
      : ctx(c), acceptor(c), retry(c), lan_ip(std::move(ip)), port(p), gate(std::move(g)) {}

  void accept() {
    acceptor.async_accept([self = shared_from_this()](asio::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly rather than spin.
        self->retry.expires_after(std::chrono::milliseconds(50));
        self->retry.async_wait([self](asio::error_code wec) {
          if (!wec) self->accept();
        });
        return;
      }
      if (self->gate()) {
        self->connect(std::move(socket));
      } else {
        asio::error_code ignored;
        socket.close(ignored);
      }
      self->accept();
    });
  }

  void connect(tcp::socket socket) {
    auto session = std::make_shared<Session>(std::move(socket), ctx);
    // Sessions are kept alive by their own handlers and only watched here; pruning on each new
    // client stops the list from growing with finished ones.
    std::erase_if(sessions, [](const std::weak_ptr<Session>& s) { return s.expired(); });
    sessions.push_back(session);
    const tcp::endpoint target(asio::ip::address_v4::loopback(), port);
    session->upstream.async_connect(target, [session](asio::error_code ec) {
      if (ec) {
        session->close();
      } else {
        // Reading from the client starts only once the server side is connected, so no bytes are
        // taken without somewhere to write them.
        session->start();
      }
    });
  }

  void close() {
    asio::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    for (const std::weak_ptr<Session>& weak : sessions) {
      if (auto s = weak.lock()) s->close();
    }
    sessions.clear();
  }

  asio::io_context& ctx;
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  std::string lan_ip;
  std::uint16_t port;
  Gate gate;
  std::vector<std::weak_ptr<Session>> sessions;
};

// The work guard keeps run() from returning while no forwarder is open.
LanForwarders::LanForwarders() : guard_(asio::make_work_guard(ctx_)) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "lan-forwarder");
    ctx_.run();
  });
}

LanForwarders::~LanForwarders() {
  std::unordered_map<std::string, std::shared_ptr<Listener>, keyed_hash::Hasher, std::equal_to<>>
      all;
  {
    std::lock_guard lock(mutex_);
    all.swap(open_);
  }
  // This must come before the context is stopped, since run_here waits for a handler that the
  // thread still has to run.
  run_here([&all] {
    for (auto& entry : all) entry.second->close();
  });
  guard_.reset();
  ctx_.stop();
  thread_.join();
}

// Blocking until fn has run is what lets callers capture locals by reference. Calling this from
// the forwarders' own thread would deadlock, as the wait would block the handler it waits for.
void LanForwarders::run_here(std::function<void()> fn) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  asio::post(ctx_, [&fn, &done] {
    fn();
    done.set_value();
  });
  finished.wait();
}

Expected<std::monostate, std::string> LanForwarders::open(const std::string& key,
                                                          const std::string& lan_ip,
                                                          std::uint16_t port, Gate gate) {
  {
    std::lock_guard lock(mutex_);
    auto it = open_.find(key);
    if (it != open_.end() && it->second->lan_ip == lan_ip && it->second->port == port) {
      return std::monostate{};
    }
  }
  // The key's earlier forwarder may hold this very address.
  close(key);
  const std::string where = lan_ip + ":" + std::to_string(port);
  asio::error_code ec;
  const asio::ip::address_v4 address = asio::ip::make_address_v4(lan_ip, ec);
  if (ec) return unexpected("The LAN address " + lan_ip + " is not an IPv4 address.");
  auto listener = std::make_shared<Listener>(ctx_, lan_ip, port, std::move(gate));
  const tcp::endpoint endpoint(address, port);
  tcp::acceptor& acceptor = listener->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return unexpected("Could not open " + where + " on the local network: " + ec.message() + ".");
  }
  {
    std::lock_guard lock(mutex_);
    open_.insert_or_assign(key, listener);
  }
  run_here([listener] { listener->accept(); });
  return std::monostate{};
}

void LanForwarders::close(std::string_view key) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard lock(mutex_);
    auto it = open_.find(key);
    if (it == open_.end()) return;
    listener = std::move(it->second);
    open_.erase(it);
  }
  // Returns only after the sockets are closed, which lets open bind the same address straight
  // afterwards.
  run_here([listener] { listener->close(); });
}

std::vector<std::string> LanForwarders::close_where(
    const std::function<bool(std::string_view key, const Listener&)>& doomed) {
  std::vector<std::string> keys;
  std::vector<std::shared_ptr<Listener>> closing;
  {
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end();) {
      if (doomed(it->first, *it->second)) {
        keys.push_back(it->first);
        closing.push_back(std::move(it->second));
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (!closing.empty()) {
    run_here([&closing] {
      for (auto& l : closing) l->close();
    });
  }
  return keys;
}

std::vector<std::string> LanForwarders::close_port(std::uint16_t port) {
  return close_where([port](std::string_view, const Listener& l) { return l.port == port; });
}

std::vector<std::string> LanForwarders::close_unless(
    const std::function<bool(std::string_view key, std::uint16_t port)>& keep) {
  return close_where(
      [&keep](std::string_view key, const Listener& l) { return !keep(key, l.port); });
}
