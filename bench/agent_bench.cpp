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

// ---- The settings window's view: one build from the interface state, as every frame does ----
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <veda/runtime/cx.hpp>

namespace {

velloran_agent::Ui settings_ui(velloran_agent::Pane pane) {
  velloran_agent::Ui ui(velloran_agent::rules::Doc::parse(rules_file(200)));
  ui.in_playground = true;
  velloran::app::bridge::UiAgentSnapshot snapshot;
  snapshot.accessibility = true;
  snapshot.automatic = true;
  ui.snapshot = snapshot;
  ui.selected_pane = pane;
  return ui;
}

void settings_view(benchmark::State& state, velloran_agent::Pane pane) {
  velloran_agent::Ui ui = settings_ui(pane);
  veda::runtime::cx::CxCore cx;
  cx.scale = 2;
  for (auto _ : state) benchmark::DoNotOptimize(velloran_agent::view::view(ui, cx));
}
void BM_SettingsViewGeneral(benchmark::State& state) { settings_view(state, velloran_agent::Pane::General); }
void BM_SettingsViewLabs(benchmark::State& state) { settings_view(state, velloran_agent::Pane::Labs); }
BENCHMARK(BM_SettingsViewGeneral);
BENCHMARK(BM_SettingsViewLabs);

}  // namespace

BENCHMARK_MAIN();
