// The preview servers that run, as the sidecar's latest snapshot names them: the only
// (key, port) pairs a LAN forwarder may stay open for or connect a client to.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

class LiveServers {
 public:
  // Takes {"version", "servers": [{"server_key", "port"}]} unless the table holds a newer
  // snapshot; false for an older or malformed one.
  bool apply(const nlohmann::json& snapshot);
  // The sidecar is gone, and its servers with it. Snapshots it sent before stay outdated.
  void clear();
  bool running(std::string_view key, std::uint16_t port) const;

  // Held while forwarders are checked against the table and opened or closed, so that a
  // forwarder is never opened on a snapshot that a newer one has replaced.
  std::mutex& exposure() { return exposure_; }
  // True once only: its caller starts the watch of the sidecar's snapshots.
  bool begin_watch() { return !watching_.exchange(true); }

 private:
  mutable std::mutex mutex_;
  std::mutex exposure_;
  std::atomic<bool> watching_{false};
  std::uint64_t version_ = 0;
  bool any_ = false;  // whether a snapshot was taken yet
  std::map<std::string, std::uint16_t, std::less<>> servers_;
};
