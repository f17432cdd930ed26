// The newest standard-error lines of one sidecar process, for the errors of a lost sidecar.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sidecar {

class StderrTail {
 public:
  static constexpr std::size_t kCapacity = 256;

  // Drops the oldest line once the tail is full.
  void append(std::string line);
  std::vector<std::string> lines() const;
  // The lines, oldest first, joined by line feeds; empty when none was read.
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

}  // namespace sidecar
