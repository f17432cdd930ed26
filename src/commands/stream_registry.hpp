// The open streams of the stream commands: subscription id -> the sender through which client
// frames, the half-close and the cancel reach the sidecar. Shared by the commands and the relay
// tasks; each operation holds the lock for one map access and never while sending.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ipc.hpp"
#include "core/keyed_hash.hpp"

class StreamRegistry {
 public:
  // Replaces an entry under the same id.
  void insert(ipc::SubscriptionSender sender);
  std::optional<ipc::SubscriptionSender> find(std::string_view id) const;
  std::optional<ipc::SubscriptionSender> remove(std::string_view id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ipc::SubscriptionSender, keyed_hash::Hasher, std::equal_to<>>
      streams_;
};
