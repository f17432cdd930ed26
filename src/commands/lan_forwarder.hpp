// LAN exposure of preview servers: a TCP forwarder from <lan ip>:<port> to 127.0.0.1:<port>,
// opened only once the user has agreed. Preview servers themselves bind the loopback only.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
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

  // Listens on `lan_ip`:`port` for the server registered under `key`, replacing the key's
  // earlier forwarder. Fails with a sentence for the user when the address cannot be bound.
  Expected<std::monostate, std::string> open(const std::string& key, const std::string& lan_ip,
                                             std::uint16_t port);
  // Stops listening and cuts the connections of the key's forwarder, if it has one.
  void close(std::string_view key);
  // Closes the forwarders to `port` (a server newly started there is local-only); gives their keys.
  std::vector<std::string> close_port(std::uint16_t port);
  // Marks where a listing request starts: forwarders opened after it outlive its answer.
  std::uint64_t mark() const;
  // Closes the forwarders opened before `mark` whose port the listing does not name: their
  // server is gone, and a later program on that port must not be exposed. Gives their keys.
  std::vector<std::string> close_unlisted(const std::set<std::uint16_t>& listed,
                                          std::uint64_t mark);

  struct Listener;

 private:
  // Runs `fn` on the forwarders' own thread and waits for it.
  void run_here(std::function<void()> fn);
  std::vector<std::string> close_where(const std::function<bool(const Listener&)>& doomed);

  asio::io_context ctx_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::uint64_t opens_ = 0;
  std::unordered_map<std::string, std::shared_ptr<Listener>, keyed_hash::Hasher, std::equal_to<>>
      open_;
};
