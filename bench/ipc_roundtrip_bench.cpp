// Round trips through the IPC router and the real sidecar process: the latency of a 1 KiB
// "echo" with one caller (p50, p99), and requests per second with 64 concurrent callers.
// The argument is the number of threads of the runtime (0: one per hardware thread, as the
// program's own runtime has). The resource directory is $VELQUOR_RESOURCE_DIR or
// <build>/resources.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "sidecar/sidecar.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ipc::json;

std::filesystem::path resource_dir() {
  if (const char* dir = std::getenv("VELQUOR_RESOURCE_DIR")) return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "resources";
}

// A real sidecar, up and answering before the first measurement.
struct Sidecar {
  runtime::Runtime rt;
  std::optional<sidecar::Supervisor> sup;
  explicit Sidecar(unsigned threads) : rt(threads) {
    sup.emplace(sidecar::spawn(sidecar::resolve_paths(resource_dir()), rt.executor()));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!sup->proxy.port() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~Sidecar() {
    runtime::TaskHandle task = sup->task;
    sup.reset();
    task.wait();
  }
};

json kib_params() { return json{{"message", std::string(1024, 'x')}}; }

// `count` echo round trips in a row; each one's duration in microseconds goes to `micros`
// when given. Gives the number that failed.
asio::awaitable<int> caller(ipc::IpcClient client, int count, std::vector<double>* micros) {
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    std::string cmd = "echo";
    json params = kib_params();
    const auto start = Clock::now();
    Expected<json, ipc::ClientError> r = co_await client.request(std::move(cmd), std::move(params));
    if (micros) {
      micros->push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    failed += !r;
  }
  co_return failed;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_EchoLatencyOneCaller(benchmark::State& state) {
  Sidecar s(static_cast<unsigned>(state.range(0)));
  asio::co_spawn(s.rt.executor(), caller(s.sup->client, 500, nullptr), asio::use_future).get();
  std::vector<double> micros;
  int failed = 0;
  for (auto _ : state) {
    micros.clear();
    failed +=
        asio::co_spawn(s.rt.executor(), caller(s.sup->client, 20000, &micros), asio::use_future)
            .get();
  }
  if (failed) state.SkipWithError("requests failed");
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_EchoLatencyOneCaller)
    ->ArgsProduct({{1, 2, 4, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EchoThroughput64Callers(benchmark::State& state) {
  Sidecar s(static_cast<unsigned>(state.range(0)));
  asio::co_spawn(s.rt.executor(), caller(s.sup->client, 500, nullptr), asio::use_future).get();
  constexpr int kCallers = 64;
  constexpr int kEach = 1000;
  int failed = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::future<int>> running;
    const auto start = Clock::now();
    for (int c = 0; c < kCallers; ++c) {
      running.push_back(
          asio::co_spawn(s.rt.executor(), caller(s.sup->client, kEach, nullptr), asio::use_future));
    }
    for (auto& f : running) failed += f.get();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (failed) state.SkipWithError("requests failed");
  state.counters["req_per_s"] =
      static_cast<double>(kCallers) * kEach * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_EchoThroughput64Callers)
    ->ArgsProduct({{1, 2, 4, 0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
