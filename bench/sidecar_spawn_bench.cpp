// Start-up and restart of the real sidecar as the shell runs it from its resource directory:
// from sidecar::spawn to the handshake, and from a sidecar's death to the next handshake.
// The resource directory is $VELQUOR_RESOURCE_DIR or <build>/resources.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "sidecar/sidecar.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path resource_dir() {
  if (const char* dir = std::getenv("VELQUOR_RESOURCE_DIR")) return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "resources";
}

// The router logs every handshake with the sidecar's pid; the bench listens for those records.
class Handshakes {
 public:
  Handshakes() {
    logging::set_sink(
        [this](const logging::Record& r) {
          if (r.message.rfind("sidecar handshake:", 0) != 0) return;
          const auto at = r.message.find("(pid=") + 5;
          std::lock_guard lock(mutex_);
          pids_.push_back(r.message.substr(at, r.message.find(')', at) - at));
          cv_.notify_all();
        },
        logging::Level::Info);
  }
  ~Handshakes() { logging::set_sink({}); }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return pids_.size();
  }

  // Waits for handshake number `n` (counting from 1) and gives its pid.
  std::string wait(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return pids_.size() >= n; })) {
      return {};
    }
    return pids_[n - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> pids_;
};

// Drops the Supervisor and waits until its sidecar is gone.
void stop(std::optional<sidecar::Supervisor>& sup) {
  runtime::TaskHandle task = sup->task;
  sup.reset();
  task.wait();
}

// One timed run per repetition; the median of the repetitions is the figure.
void timed_once(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseManualTime()->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

void BM_SpawnToHandshake(benchmark::State& state) {
  runtime::Runtime rt(4);
  Handshakes handshakes;
  const sidecar::SidecarConfig config = sidecar::resolve_paths(resource_dir());
  for (auto _ : state) {
    const std::size_t seen = handshakes.count();
    const auto start = Clock::now();
    std::optional<sidecar::Supervisor> sup(sidecar::spawn(config, rt.executor()));
    if (handshakes.wait(seen + 1).empty()) {
      state.SkipWithError("no handshake");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    stop(sup);
  }
}
BENCHMARK(BM_SpawnToHandshake)->Repetitions(20)->Apply(timed_once);

void BM_DeathToNextHandshake(benchmark::State& state) {
  runtime::Runtime rt(4);
  Handshakes handshakes;
  std::optional<sidecar::Supervisor> sup(
      sidecar::spawn(sidecar::resolve_paths(resource_dir()), rt.executor()));
  for (auto _ : state) {
    const std::string pid = handshakes.wait(1);
    if (pid.empty()) {
      state.SkipWithError("no handshake");
      break;
    }
    const auto killed = Clock::now();
    ::kill(std::stoi(pid), SIGKILL);
    if (handshakes.wait(2).empty()) {
      state.SkipWithError("no handshake after the loss");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - killed).count());
  }
  stop(sup);
}
BENCHMARK(BM_DeathToNextHandshake)->Repetitions(10)->Apply(timed_once);

}  // namespace

BENCHMARK_MAIN();
