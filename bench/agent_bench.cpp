// The settings window reads the shortcuts and the rules from the document on every frame
// that shows them: both must stay well under a millisecond on a large file.
#include <velloran_agent/rules/doc.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

std::string rules_file(int count) {
  std::string text = "# Velloran configuration.\nversion = 1\n\n[shortcuts]\nmodifier = \"ctrl+alt\"\n\n"
                     "[shortcuts.bindings]\n\"ctrl+alt+p\" = \"float\"\n\"ctrl+alt+h\" = \"none\"\n";
  for (int i = 0; i < count; ++i) {
    text += fmt::format("\n# rule {}\n[[rules]]\nbundle_id = \"com.example.app{}\"\n", i, i);
    if (i % 3 == 0) text += fmt::format("title_contains = \"Window {}\"\n", i);
    if (i % 2 == 0) {
      text += fmt::format("action = \"route\"\nworkspace = {}\n", i % 10 + 1);
    } else {
      text += "action = \"float\"\n";
    }
  }
  return text;
}

void BM_DocRules200(benchmark::State& state) {
  const velloran_agent::rules::Doc doc = velloran_agent::rules::Doc::parse(rules_file(200));
  if (doc.error) state.SkipWithError(doc.error->c_str());
  for (auto _ : state) benchmark::DoNotOptimize(doc.rules());
}
BENCHMARK(BM_DocRules200);

void BM_DocShortcuts200(benchmark::State& state) {
  const velloran_agent::rules::Doc doc = velloran_agent::rules::Doc::parse(rules_file(200));
  if (doc.error) state.SkipWithError(doc.error->c_str());
  for (auto _ : state) benchmark::DoNotOptimize(doc.shortcuts());
}
BENCHMARK(BM_DocShortcuts200);

}  // namespace

BENCHMARK_MAIN();
