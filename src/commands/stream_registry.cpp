/*
 * Guards the map with one mutex; lookups return a copy of the sender, so callers send after the
 * lock is released.
 */
#include "commands/stream_registry.hpp"

void StreamRegistry::insert(ipc::SubscriptionSender sender) {
  // Read before the sender is moved from below.
  std::string id = sender.id();
  std::lock_guard lock(mutex_);
  streams_.insert_or_assign(std::move(id), std::move(sender));
}

std::optional<ipc::SubscriptionSender> StreamRegistry::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return std::nullopt;
  return it->second;
}

std::optional<ipc::SubscriptionSender> StreamRegistry::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return std::nullopt;
  // Moved out first, because erase() destroys the element.
  std::optional<ipc::SubscriptionSender> out(std::move(it->second));
  streams_.erase(it);
  return out;
}

std::size_t StreamRegistry::size() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}
