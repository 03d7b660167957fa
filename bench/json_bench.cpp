// The strict JSON reader beside the JSON library's own parse, on a workspace-state-shaped
// document of about 1 MB: many small objects, each checked for a repeated key.
#include <base/json.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

std::string make_document() {
  std::string out = R"({"active":[["Main",1],["Secondary","B"]],"slots":[)";
  for (int s = 0; out.size() < 1'000'000; ++s) {
    if (s > 0) out += ',';
    out += fmt::format(
        R"({{"id":{},"weight":{}.25,"binding":{{"state":"Bound","window":{{"app":{{"pid":{},"launched_at":{}}},"window_id":{}}},"frame":{{"x":{},"y":{},"width":1280,"height":800}}}}}})",
        s, s % 7 + 1, 400 + s % 97, 1700000000000 + s, 10000 + s, s % 1920, s % 1080);
  }
  out += R"(],"previous":[[{"Preferred":"Studio Display"},3]],"floating":[]})";
  return out;
}

const std::string& document() {
  static const std::string text = make_document();
  return text;
}

void BM_StrictParse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = base::json::parse(document());
    if (!parsed) {
      state.SkipWithError(parsed.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_StrictParse)->Unit(benchmark::kMillisecond);

// The yardstick: the library's parse into the same ordered tree, without the checks.
void BM_LibraryParse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = base::json::Json::parse(document());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_LibraryParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
