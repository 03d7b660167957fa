// Parse and print a hand-written-looking configuration of about 2,000 lines.
#include <tomledit/document.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

std::string make_document() {
  std::string out = "# Generated configuration.\nversion = 1\n\n";
  int lines = 3;
  for (int t = 0; lines < 2000; ++t) {
    out += fmt::format("# Section {} describes one group.\n[section_{}]\n", t, t);
    out += fmt::format("name = \"group {}\"   # the display name\n", t);
    out += fmt::format("enabled = {}\nweight = {}.5\ncount = 1_{:03}\n", t % 2 == 0, t, t % 1000);
    out += fmt::format("tags = [ \"a{}\", \"b\", 'c' ]\n", t);
    out += fmt::format("point = {{ x = {}, y = {} }}\nnested.key = \"v\"\n\n", t, -t);
    out += fmt::format("[[section_{}.rules]]\napp = \"com.example.App{}\"\nworkspace = {}\n\n", t, t, t % 10 + 1);
    lines += 14;
  }
  return out;
}

const std::string& document() {
  static const std::string text = make_document();
  return text;
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = tomledit::Document::parse(document());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);

void BM_Print(benchmark::State& state) {
  auto doc = tomledit::Document::parse(document());
  if (!doc || doc->to_string() != document()) state.SkipWithError("round trip failed");
  for (auto _ : state) {
    std::string text = doc->to_string();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Print)->Unit(benchmark::kMicrosecond);

void BM_ParseAndPrint(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = tomledit::Document::parse(document())->to_string();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ParseAndPrint)->Unit(benchmark::kMicrosecond);

void BM_PrintAfterOneEdit(benchmark::State& state) {
  auto doc = tomledit::Document::parse(document());
  doc->set({"section_70", "name"}, "renamed");
  for (auto _ : state) {
    std::string text = doc->to_string();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PrintAfterOneEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
