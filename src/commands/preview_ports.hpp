// The loopback ports of live preview servers: the only ports the proxy may reach, so that a
// page cannot use it to talk to other loopback services (databases, the sidecar's listener).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

class PreviewPorts {
 public:
  // Marks where a listing request starts: starts after it are newer than its answer.
  std::uint64_t mark() const;
  // A successful start's port.
  void started(std::uint16_t port);
  void stopped(std::uint16_t port);
  // The running servers of a listing requested at `mark`: they are live, and a port started
  // before that mark that the listing does not show running is no longer.
  void listed(std::set<std::uint16_t> running, std::uint64_t mark);
  bool live(std::uint16_t port) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t starts_ = 0;
  std::map<std::uint16_t, std::uint64_t> started_;  // port -> its start's number
  std::set<std::uint16_t> listed_;
};
