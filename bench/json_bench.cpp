// The strict JSON reader beside the JSON library's own parse, on workspace-state-shaped
// documents of about 1 MB and 1.5 KB: many small objects, each checked for a repeated key.
#include <base/json.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

std::string make_document(std::size_t size) {
  std::string out = R"({"active":[["Main",1],["Secondary","B"]],"slots":[)";
  for (int s = 0; out.size() < size; ++s) {
    if (s > 0) out += ',';
    out += fmt::format(
        R"({{"id":{},"weight":{}.25,"binding":{{"state":"Bound","window":{{"app":{{"pid":{},"launched_at":{}}},"window_id":{}}},"frame":{{"x":{},"y":{},"width":1280,"height":800}}}}}})",
        s, s % 7 + 1, 400 + s % 97, 1700000000000 + s, 10000 + s, s % 1920, s % 1080);
  }
  out += R"(],"previous":[[{"Preferred":"Studio Display"},3]],"floating":[]})";
  return out;
}

// arg 0: about 1 MB, 1: about 1.5 KB.
const std::string& document(std::int64_t small) {
  static const std::string large = make_document(1'000'000);
  static const std::string little = make_document(1'400);
  return small != 0 ? little : large;
}

void BM_StrictParse(benchmark::State& state) {
  const std::string& text = document(state.range(0));
  for (auto _ : state) {
    auto parsed = base::json::parse(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictParse)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictParse)->Arg(1)->Unit(benchmark::kMicrosecond);

// The yardstick: the library's parse into the same ordered tree, without the checks.
void BM_LibraryParse(benchmark::State& state) {
  const std::string& text = document(state.range(0));
  for (auto _ : state) {
    auto parsed = base::json::Json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibraryParse)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryParse)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
