// Frame write and read throughput for payloads of small objects and one long string.
#include <benchmark/benchmark.h>

#include "core/frame.hpp"

namespace {

// Rows are added until their compact JSON, plus one byte each for the separator, reaches `bytes`,
// so the total may overshoot by part of a row. For 1024 the loop stops after 29 rows with `size`
// at 1038; zero gives an empty array.
ipc::json small_objects(std::size_t bytes) {
  ipc::json items = ipc::json::array();
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    ipc::json row = {{"id", i}, {"name", "row " + std::to_string(i)}, {"ok", i % 2 == 0}};
    // Measured before the move below, which takes the row's contents away.
    size += row.dump().size() + 1;
    items.push_back(std::move(row));
  }
  return items;
}

ipc::Frame make_frame(std::size_t bytes, bool one_string) {
  ipc::json payload = one_string ? ipc::json(std::string(bytes, 'x')) : small_objects(bytes);
  return {"req-00000000-0000-4000-8000-000000000000", "response", std::nullopt, std::move(payload)};
}

void BM_Write(benchmark::State& state, std::size_t bytes, bool one_string) {
  const ipc::Frame frame = make_frame(bytes, one_string);
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so later iterations time the encoding more than the
    // growth of the buffer.
    out.clear();
    ipc::write_frame(frame, out);
    benchmark::DoNotOptimize(out.data());
  }
  // `out` still holds the last frame, so the rate counts the whole encoded frame, envelope
  // included, not just `bytes`.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// The line is encoded once before the loop, so only the reading is timed.
void BM_Read(benchmark::State& state, std::size_t bytes, bool one_string) {
  std::string line;
  ipc::write_frame(make_frame(bytes, one_string), line);
  for (auto _ : state) {
    auto frame = ipc::read_frame(line);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Write, objects_1KiB, 1 << 10, false);
BENCHMARK_CAPTURE(BM_Write, objects_64KiB, 64 << 10, false);
BENCHMARK_CAPTURE(BM_Write, objects_1MiB, 1 << 20, false);
BENCHMARK_CAPTURE(BM_Write, string_8MiB, 8 << 20, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, objects_1KiB, 1 << 10, false);
BENCHMARK_CAPTURE(BM_Read, objects_64KiB, 64 << 10, false);
BENCHMARK_CAPTURE(BM_Read, objects_1MiB, 1 << 20, false);
BENCHMARK_CAPTURE(BM_Read, string_8MiB, 8 << 20, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
