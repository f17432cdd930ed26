/*
 * Keeps live ports from two sources, numbered starts and the latest listing, behind one mutex. A
 * caller takes mark() before requesting a listing and hands it back with the answer.
 */
#include "commands/preview_ports.hpp"

std::uint64_t PreviewPorts::mark() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

void PreviewPorts::started(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  started_[port] = ++starts_;
}

void PreviewPorts::stopped(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  started_.erase(port);
  listed_.erase(port);
}

void PreviewPorts::listed(std::set<std::uint16_t> running, std::uint64_t mark) {
  std::lock_guard lock(mutex_);
  // After starts 1 and 2, a mark of 1 drops an unlisted start 1 and keeps start 2.
  std::erase_if(started_, [&](const auto& entry) {
    return entry.second <= mark && !running.contains(entry.first);
  });
  listed_ = std::move(running);
}

bool PreviewPorts::live(std::uint16_t port) const {
  std::lock_guard lock(mutex_);
  return started_.contains(port) || listed_.contains(port);
}
