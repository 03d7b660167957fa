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

// ---- The settings window's view on the Shortcuts pane: a rebuild and commit of the whole
// window (then layout and paint) with 40 bindings and 6 named workspaces, beside the same
// frame on the General pane.
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <veda/runtime/cx.hpp>
#include <veda/testkit/kit.hpp>

namespace settings_bench {

std::string shortcuts_file() {
  static constexpr const char* COMMANDS[] = {"float", "balance", "retile", "layout", "fullscreen", "pin",
                                             "focus left", "move-direction up", "back-and-forth", "resize grow"};
  std::string text = "version = 1\n\n[shortcuts]\nmodifier = \"ctrl+alt\"\n\n[shortcuts.bindings]\n";
  for (int i = 0; i < 40; ++i) {
    const char key = static_cast<char>('a' + i % 26);
    const char* mods = i < 26 ? "cmd+ctrl" : "cmd+alt+shift";
    if (i % 4 == 0) {
      text += fmt::format("\"{}+{}\" = \"switch {}\"\n", mods, key, i % 10 + 1);
    } else {
      text += fmt::format("\"{}+{}\" = \"{}\"\n", mods, key, COMMANDS[i % 10]);
    }
  }
  for (int i = 0; i < 6; ++i)
    text += fmt::format("\n[[rules]]\nbundle_id = \"com.example.app{}\"\naction = \"route\"\nworkspace = \"{}\"\n", i,
                        static_cast<char>('A' + i));
  return text;
}

veda::runtime::driver::RuntimeHooks<velloran_agent::Ui> hooks() {
  veda::runtime::driver::RuntimeHooks<velloran_agent::Ui> h;
  h.view = [](velloran_agent::Ui& ui, veda::runtime::cx::CxCore& cx) { return velloran_agent::view::view(ui, cx); };
  return h;
}

velloran_agent::Ui window_state(velloran_agent::Pane pane) {
  velloran_agent::Ui ui(velloran_agent::rules::Doc::parse(shortcuts_file()));
  ui.in_playground = true;
  ui.selected_pane = pane;
  return ui;
}

void frame(benchmark::State& state, velloran_agent::Pane pane) {
  veda::testkit::Harness<velloran_agent::Ui> kit{window_state(pane), hooks(), 920, 660, 2};
  if (kit.app().doc.error) state.SkipWithError(kit.app().doc.error->c_str());
  kit.step_until_idle(60);
  for (auto _ : state) {
    kit.core.commit.rebuild = true;
    benchmark::DoNotOptimize(kit.step());
  }
  state.counters["nodes"] = static_cast<double>(kit.core.tree.nodes.size());
}

void BM_SettingsShortcutsPaneFrame(benchmark::State& state) { frame(state, velloran_agent::Pane::Shortcuts); }
void BM_SettingsGeneralPaneFrame(benchmark::State& state) { frame(state, velloran_agent::Pane::General); }
BENCHMARK(BM_SettingsShortcutsPaneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsGeneralPaneFrame)->Unit(benchmark::kMicrosecond);

// The view build alone, without the commit.
void BM_SettingsShortcutsPaneView(benchmark::State& state) {
  velloran_agent::Ui ui = window_state(velloran_agent::Pane::Shortcuts);
  veda::runtime::cx::CxCore cx;
  cx.width = 920;
  cx.height = 660;
  cx.scale = 2;
  for (auto _ : state) benchmark::DoNotOptimize(velloran_agent::view::view(ui, cx));
}
BENCHMARK(BM_SettingsShortcutsPaneView)->Unit(benchmark::kMicrosecond);

}  // namespace settings_bench

BENCHMARK_MAIN();
