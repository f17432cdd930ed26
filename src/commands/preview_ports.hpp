// The loopback ports of live preview servers: the only ports the proxy may reach, so that a
// page cannot use it to talk to other loopback services (databases, the sidecar's listener).
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

class PreviewPorts {
 public:
  // A successful start's port; it stays live until a stop.
  void started(std::uint16_t port);
  void stopped(std::uint16_t port);
  // The running servers of the latest listing replace the listed ones before them.
  void listed(std::set<std::uint16_t> running);
  bool live(std::uint16_t port) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::uint16_t> started_;
  std::set<std::uint16_t> listed_;
};
