// LAN exposure of preview servers: a TCP forwarder from <lan ip>:<port> to 127.0.0.1:<port>,
// opened only once the user has agreed. Preview servers themselves bind the loopback only.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/expected.hpp"
#include "core/keyed_hash.hpp"

class LanForwarders {
 public:
  LanForwarders();
  // Closes every forwarder and the connections through them.
  ~LanForwarders();
  LanForwarders(const LanForwarders&) = delete;
  LanForwarders& operator=(const LanForwarders&) = delete;

  // Asked at each client connection: false refuses it (the server is no longer live).
  using Gate = std::function<bool()>;

  // Listens on `lan_ip`:`port` for the server registered under `key`, replacing the key's
  // earlier forwarder; each client is connected to the server only if `gate` allows it. Fails
  // with a sentence for the user when the address cannot be bound.
  Expected<std::monostate, std::string> open(const std::string& key, const std::string& lan_ip,
                                             std::uint16_t port, Gate gate);
  // Stops listening and cuts the connections of the key's forwarder, if it has one.
  void close(std::string_view key);
  // Closes the forwarders to `port` (a server newly started there is local-only); gives their keys.
  std::vector<std::string> close_port(std::uint16_t port);
  // Closes the forwarders for which `keep(key, port)` is false; gives their keys.
  std::vector<std::string> close_unless(
      const std::function<bool(std::string_view key, std::uint16_t port)>& keep);

  struct Listener;

 private:
  // Runs `fn` on the forwarders' own thread and waits for it.
  void run_here(std::function<void()> fn);
  std::vector<std::string> close_where(
      const std::function<bool(std::string_view key, const Listener&)>& doomed);

  asio::io_context ctx_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Listener>, keyed_hash::Hasher, std::equal_to<>>
      open_;
};
