// URL parse throughput on the inputs of the URL Standard's shared test cases.
#include <benchmark/benchmark.h>

#include "../tests/support/url_test_data.hpp"
#include "links/url.hpp"

namespace {

// Entries of the test data that are not objects are skipped, so the URL count can be lower than
// the number of entries loaded.
std::vector<std::string> inputs() {
  std::vector<std::string> out;
  for (const auto& c : testsupport::load_url_test_data())
    if (c.is_object()) out.push_back(c["input"]);
  return out;
}

// Loads the inputs before the timed loop, so file reading stays out of the measurement. With
// with_href, each successful parse is also serialised; inputs that fail to parse still cost time
// and still count.
void BM_Parse(benchmark::State& state, bool with_href) {
  const std::vector<std::string> urls = inputs();
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto parsed = url::Url::parse(u);
      if (with_href && parsed) {
        std::string href = parsed.value().href();
        benchmark::DoNotOptimize(href.data());
      }
      benchmark::DoNotOptimize(parsed);
    }
  }
  // One iteration parses the whole list, so 10 iterations over 800 inputs report 8000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
}

// A single fixed link, so one iteration is one item.
void BM_ParseDeepLinkSized(benchmark::State& state) {
  const std::string link =
      "https://cloud.example.com/downloads/generations/7f3a9c2e-41b8-4d0f-9a61-2c5e8b7d1f04/"
      "bundle.zip?X-Amz-Expires=900&X-Amz-Signature=4f1c2d3e5a6b7c8d9e0f";
  for (auto _ : state) {
    auto parsed = url::Url::parse(link);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Parse, test_data, false);
BENCHMARK_CAPTURE(BM_Parse, test_data_with_href, true);
BENCHMARK(BM_ParseDeepLinkSized);
BENCHMARK_MAIN();
