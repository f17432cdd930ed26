// Router throughput: requests through the real router, answered by an in-process writer that
// echoes each request back as its response. Also an 8 MiB string response read and routed.
#include <benchmark/benchmark.h>

#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <functional>

#include "core/ipc.hpp"

namespace {

using asio::use_awaitable;

// Closes a loop around the router without a child process: a request from `client` reaches the
// router, which writes it to the queue handed over in SetWriter; `echo` takes it from there, has
// `respond` build a line, parses that and sends it back through `tx` as if a sidecar had spoken.
// `rt` is declared first, so it is destroyed after the client and the sender.
struct Setup {
  runtime::Runtime rt{runtime::kProgramThreads};
  std::optional<ipc::IpcClient> client;
  ipc::RouterTx tx;

  using Respond = std::function<std::string(const ipc::Frame&)>;

  // `respond` turns each written request frame into the sidecar's response line.
  explicit Setup(Respond respond) {
    auto handles = ipc::spawn_router(rt.executor());
    client.emplace(std::get<0>(handles));
    tx = std::get<1>(handles).tx;
    auto queue = chan::make_channel<ipc::Frame>(ipc::kQueueCapacity);
    // Waits until the router's channel has taken the writer, so this message is queued ahead of
    // any request made after construction.
    send_now(ipc::RouterMsg{ipc::RouterMsg::SetWriter{std::move(queue.first)}});
    runtime::spawn(rt.executor(), echo(std::move(queue.second), tx, respond));
  }

  // Blocks the calling thread until the send completes, so call it from outside the runtime, whose
  // threads have to run the coroutine.
  void send_now(ipc::RouterMsg msg) {
    asio::co_spawn(
        rt.executor(),
        [](ipc::RouterTx t, ipc::RouterMsg m) -> asio::awaitable<void> {
          co_await t.async_send(std::move(m), use_awaitable);
        }(tx, std::move(msg)),
        asio::use_future)
        .get();
  }

  // Parameters are taken by value because the coroutine outlives the constructor that starts it.
  // An empty receive ends the loop.
  static asio::awaitable<void> echo(chan::Receiver<ipc::Frame> rx, ipc::RouterTx tx,
                                    Respond respond) {
    for (;;) {
      std::optional<ipc::Frame> frame = co_await rx.async_receive(use_awaitable);
      if (!frame) co_return;
      auto reply = ipc::read_frame(respond(*frame));
      ipc::RouterMsg msg{ipc::RouterMsg::FromSidecar{std::move(reply.value())}};
      co_await tx.async_send(std::move(msg), use_awaitable);
    }
  }
};

// Keeps the request's id, which ties the response to its caller.
std::string echo_line(const ipc::Frame& f) {
  ipc::Frame reply{f.id, "response", std::nullopt, f.payload};
  std::string line;
  ipc::write_frame(reply, line);
  return line;
}

// Sends the next request only after the last answer, so each caller has one in flight. `client`
// and `left` are references and must outlive the coroutine.
asio::awaitable<void> caller(const ipc::IpcClient& client, int count, std::atomic<int>& left) {
  for (int i = 0; i < count; ++i) {
    std::string method = "echo";
    ipc::json params = {{"n", i}};
    auto r = co_await client.request(std::move(method), std::move(params));
    benchmark::DoNotOptimize(r);
  }
  left.fetch_sub(1);
}

void BM_RouterRequests(benchmark::State& state) {
  Setup s(echo_line);
  const int callers = static_cast<int>(state.range(0));
  constexpr int kPerCaller = 200;
  for (auto _ : state) {
    std::atomic<int> left{callers};
    std::vector<std::future<void>> done;
    for (int c = 0; c < callers; ++c) {
      done.push_back(
          asio::co_spawn(s.rt.executor(), caller(*s.client, kPerCaller, left), asio::use_future));
    }
    // Waits for every caller before `left` goes out of scope, and rethrows what a caller threw.
    for (auto& d : done) d.get();
  }
  // With 64 callers, one iteration counts 64 * 200 = 12800 requests.
  state.SetItemsProcessed(state.iterations() * callers * kPerCaller);
}

void BM_RouteLargeString(benchmark::State& state) {
  // The sidecar's answer: an 8 MiB string, read from its line and routed to the caller.
  std::string tail;
  ipc::write_frame({"", "response", std::nullopt, ipc::json(std::string(8 << 20, 'x'))}, tail);
  // Cuts the empty id off the front, leaving the text from `,"kind"` on, so the large string is
  // encoded just once.
  tail.erase(0, tail.find(",\"kind\""));
  // Puts the request's id in front of the prepared tail. The lambda refers to `tail`, which is
  // declared before `s` and so destroyed after it.
  Setup s([&](const ipc::Frame& f) { return "{\"id\":\"" + f.id + "\"" + tail; });
  for (auto _ : state) {
    auto r =
        asio::co_spawn(s.rt.executor(), s.client->request("big", nullptr), asio::use_future).get();
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

// Wall time, because the work runs on the runtime's threads while the benchmark's own thread
// mostly waits.
BENCHMARK(BM_RouterRequests)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteLargeString)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
