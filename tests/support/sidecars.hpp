// Test helpers for real sidecar processes: the real sidecar laid out as the shell finds it in
// its resource directory, scripted fake sidecars, and waits with deadlines.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "async.hpp"
#include "core/ipc.hpp"
#include "sidecar/sidecar.hpp"

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "velquor-sidecar-XXXXXX").string();
  const char* dir = ::mkdtemp(pattern.data());
  EXPECT_NE(dir, nullptr);
  return fs::path(pattern);
}

// A folder removed with everything in it when the test ends.
struct TempDir {
  fs::path path = make_temp_dir();
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// <dir>/build-resources/{python/bin/python3.14 -> /usr/bin/python3, sidecar -> the package}.
struct RealResources : TempDir {
  RealResources() {
    const fs::path br = path / "build-resources";
    fs::create_directories(br / "python" / "bin");
    fs::create_symlink("/usr/bin/python3", br / "python" / "bin" / "python3.14");
    fs::create_symlink(fs::path(VELQUOR_SOURCE_DIR) / "sidecar", br / "sidecar");
  }
  sidecar::SidecarConfig config() const { return sidecar::resolve_paths(path); }
};

// One of tests/fake_sidecars/*.py, run with the sidecar's own command line: PYTHONPATH names
// a folder where it is the package `sidecar`, next to the helper module and its params.
struct FakeSidecar : TempDir {
  explicit FakeSidecar(const std::string& script,
                       const nlohmann::json& params = nlohmann::json::object()) {
    const fs::path src = fs::path(VELQUOR_SOURCE_DIR) / "tests" / "fake_sidecars";
    fs::create_directories(path / "sidecar");
    fs::create_symlink(src / (script + ".py"), path / "sidecar" / "__main__.py");
    std::ofstream(path / "sidecar" / "__init__.py");
    fs::create_symlink(src / "fake.py", path / "fake.py");
    std::ofstream(path / "params.json") << params.dump();
  }
  sidecar::SidecarConfig config() const {
    sidecar::SidecarConfig c;
    c.python = "/usr/bin/python3";
    c.pythonpath = path;
    return c;
  }
};

// Short pauses, for tests that do not check the real timings.
inline sidecar::SidecarConfig fast(sidecar::SidecarConfig c) {
  c.backoff_initial = 100ms;
  c.backoff_max = 400ms;
  c.reap_timeout = 1s;
  return c;
}

// Short pauses and a heartbeat that gives up within half a second.
inline sidecar::SidecarConfig fast_heartbeat(sidecar::SidecarConfig c) {
  c = fast(std::move(c));
  c.heartbeat = sidecar::HeartbeatTiming{50ms, 100ms, 3};
  return c;
}

// Polls `done` until it holds or the deadline passes; gives the last answer.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

inline std::optional<std::uint16_t> wait_port(const ipc::ProxyInfo& proxy,
                                              std::optional<std::uint16_t> other_than = {},
                                              std::chrono::milliseconds limit = 10s) {
  std::optional<std::uint16_t> port;
  eventually(
      [&] {
        port = proxy.port();
        return port && port != other_than;
      },
      limit);
  return port;
}

// The first captured record containing `text`, waiting for it.
inline std::optional<std::string> wait_log(LogCapture& logs, const std::string& text,
                                           std::chrono::milliseconds limit = 10s) {
  std::optional<std::string> found;
  eventually(
      [&] {
        for (const auto& line : logs.lines()) {
          if (line.find(text) != std::string::npos) {
            found = line;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

}  // namespace testsupport
