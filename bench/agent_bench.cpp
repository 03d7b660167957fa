// The settings window reads the shortcuts and the rules from the document on every frame
// that shows them: both must stay well under a millisecond on a large file.
#include <velloran_agent/map/map.hpp>
#include <velloran_agent/rules/doc.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/testkit/kit.hpp>
#include <veda_kit/acts.hpp>
#include <veda_theme_sablecot/theme.hpp>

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

// The Rules pane with 120 rules over 16 columns: building its element tree, and one frame that
// rebuilds and commits it after a change of state (goal: at most 2 ms CPU together).
namespace rules_pane_bench {

std::string pane_file() {
  static constexpr const char* COLUMNS[] = {"1", "2", "3", "4", "5", "6", "7", "8",
                                            "9", "10", "A", "B", "C", "D", "E", "F"};
  std::string text = "version = 1\n";
  for (int i = 0; i < 120; ++i) {
    text += fmt::format("\n[[rules]]\nbundle_id = \"com.example.app{}\"\n", i);
    if (i % 4 == 0) text += fmt::format("title_contains = \"Window {}\"\n", i);
    if (i % 10 == 9) {
      text += i % 20 == 9 ? "action = \"float\"\n" : "action = \"pin\"\n";
    } else {
      text += fmt::format("action = \"route\"\nworkspace = \"{}\"\n", COLUMNS[i % 16]);
    }
  }
  return text;
}

velloran_agent::Ui pane_state() {
  velloran_agent::Ui ui(velloran_agent::rules::Doc::parse(pane_file()));
  ui.in_playground = true;
  ui.selected_pane = velloran_agent::Pane::Rules;
  ui.running_ids = {"com.apple.Stickies", "com.apple.calculator"};
  return ui;
}

void BM_RulesPaneBuild(benchmark::State& state) {
  velloran_agent::Ui ui = pane_state();
  if (ui.doc.error) state.SkipWithError(ui.doc.error->c_str());
  const veda_kit::Kit& kit = veda_theme_sablecot::kit(false);
  for (auto _ : state) {
    std::vector<veda::el::El> layers;
    benchmark::DoNotOptimize(velloran_agent::map::pane(ui, kit, layers, 0.5f));
  }
}
BENCHMARK(BM_RulesPaneBuild)->Unit(benchmark::kMicrosecond);

void BM_RulesPaneFrame(benchmark::State& state) {
  veda::runtime::driver::RuntimeHooks<velloran_agent::Ui> hooks;
  hooks.view = [](velloran_agent::Ui& ui, veda::runtime::cx::CxCore&) {
    std::vector<veda::el::El> layers;
    veda::el::El pane = velloran_agent::map::pane(ui, veda_theme_sablecot::kit(false), layers, 0.5f);
    return veda_kit::root(std::move(pane), std::move(layers));
  };
  veda::testkit::Harness<velloran_agent::Ui> kit(pane_state(), std::move(hooks), 920, 660, 2);
  kit.instant_motion();
  kit.step_until_idle(60);
  const auto handle = kit.handle();
  const auto commits = kit.core.commit.commits;
  bool flip = false;
  for (auto _ : state) {
    // A press that opens no menu: the state changes, the document does not.
    flip = !flip;
    handle.update([flip](velloran_agent::Ui& ui, veda::el::Tx&) {
      if (flip) {
        ui.map_menu = velloran_agent::map::MapMenu::default_chip(99);
      } else {
        ui.map_menu.reset();
      }
    });
    kit.pump();
    benchmark::DoNotOptimize(kit.step());
  }
  state.counters["commits_per_frame"] =
      static_cast<double>(kit.core.commit.commits - commits) / static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(kit.core.tree.nodes.size());
}
BENCHMARK(BM_RulesPaneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace rules_pane_bench

BENCHMARK_MAIN();
