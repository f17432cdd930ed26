/*
 * Keeps a bounded queue of recent lines behind a mutex and hands out copies, so readers never hold
 * the lock while they use the text.
 */
#include "sidecar/stderr_tail.hpp"

namespace sidecar {

void StderrTail::append(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() >= kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> StderrTail::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

std::string StderrTail::text() const {
  std::string out;
  // `lines()` locks the mutex, which is not recursive, so it must not be held here.
  const std::vector<std::string> copy = lines();
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (i) out += '\n';
    out += copy[i];
  }
  return out;
}

}  // namespace sidecar
