#include "commands/preview_ports.hpp"

void PreviewPorts::started(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  started_.insert(port);
}

void PreviewPorts::stopped(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  started_.erase(port);
  listed_.erase(port);
}

void PreviewPorts::listed(std::set<std::uint16_t> running) {
  std::lock_guard lock(mutex_);
  listed_ = std::move(running);
}

bool PreviewPorts::live(std::uint16_t port) const {
  std::lock_guard lock(mutex_);
  return started_.contains(port) || listed_.contains(port);
}
