// The shell's side of a stream relay: items of 200 bytes fed through the real router, as fast
// as it takes them or at a fixed rate, to a stream_open relay whose events are counted.
// Reports items per second reaching the emitter and how many the router had to drop.
#include <benchmark/benchmark.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <future>

#include "commands/streaming.hpp"
#include "core/ipc.hpp"

namespace {

using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

struct Relay {
  runtime::Runtime program{4};  // the router's runtime
  runtime::Runtime tasks{4};    // the command tasks' runtime, where the relay runs
  ipc::RouterTx tx;
  std::string id;
  std::atomic<long> items{0};
  std::promise<void> ended;

  Relay() {
    auto handles = ipc::spawn_router(program.executor());
    tx = std::get<1>(handles).tx;
    auto queue = chan::make_channel<ipc::Frame>(ipc::kQueueCapacity);
    writer = std::move(queue.second);
    send(ipc::RouterMsg{ipc::RouterMsg::SetWriter{std::move(queue.first)}});
    commands::Emit emit = [this](const std::string& event, const ipc::json& payload) {
      if (event.ends_with(":end")) {
        ended.set_value();
      } else {
        benchmark::DoNotOptimize(payload.dump());
        ++items;
      }
    };
    std::promise<std::string> opened;
    asio::co_spawn(
        tasks.executor(),
        streaming::stream_open(
            emit, ipc::IpcClient(tx), std::make_shared<StreamRegistry>(), "test.stream", nullptr,
            [&](CommandResult r) { opened.set_value(r.value().get<std::string>()); }),
        asio::use_future)
        .get();
    id = opened.get_future().get();
  }

  void send(ipc::RouterMsg msg) {
    asio::co_spawn(
        program.executor(),
        [](ipc::RouterTx t, ipc::RouterMsg m) -> asio::awaitable<void> {
          co_await t.async_send(std::move(m), use_awaitable);
        }(tx, std::move(msg)),
        asio::use_future)
        .get();
  }

  // Offers `count` items, `rate` a second (0: as fast as the router takes them), then the end.
  static asio::awaitable<void> feed(ipc::RouterTx tx, std::string id, long count, long rate) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const ipc::json item = {{"i", 0}, {"data", std::string(188, 'x')}};
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < count; ++i) {
      if (rate > 0 && i % 50 == 0) {
        timer.expires_at(start + std::chrono::microseconds(i * 1000000 / rate));
        co_await timer.async_wait(use_awaitable);
      }
      ipc::Frame frame{id, "stream", std::nullopt, item, std::nullopt, i + 1 == count};
      ipc::RouterMsg msg{ipc::RouterMsg::FromSidecar{std::move(frame)}};
      co_await tx.async_send(std::move(msg), use_awaitable);
    }
  }

  chan::Receiver<ipc::Frame> writer;
};

void BM_StreamRelay(benchmark::State& state) {
  const long count = state.range(0);
  const long rate = state.range(1);
  double seconds = 0;
  long lost = 0;
  for (auto _ : state) {
    Relay relay;
    const Clock::time_point t0 = Clock::now();
    asio::co_spawn(relay.program.executor(), Relay::feed(relay.tx, relay.id, count, rate),
                   asio::use_future)
        .get();
    relay.ended.get_future().wait();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    lost += count - relay.items.load();
  }
  state.counters["items_per_s"] =
      benchmark::Counter(static_cast<double>(count * state.iterations()) / seconds);
  state.counters["lost"] = benchmark::Counter(static_cast<double>(lost) / state.iterations());
}
BENCHMARK(BM_StreamRelay)
    ->ArgNames({"items", "rate"})
    ->Args({100000, 0})
    ->Args({100000, 20000})
    ->Args({100000, 50000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
