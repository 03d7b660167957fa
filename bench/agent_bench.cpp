// The settings window reads the shortcuts and the rules from the document on every frame
// that shows them: both must stay well under a millisecond on a large file.
#include <velloran_agent/hud/overlay.hpp>
#include <velloran_agent/rules/doc.hpp>

#include <veda/el/tx.hpp>
#include <veda/runtime/cx.hpp>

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

// One HUD overlay build for a display of ten workspaces of three windows each, in both styles
// (the view function's own work; layout and paint are the framework's).
velloran::app::UiHudDisplay hud_ten_workspaces() {
  velloran::app::UiHudDisplay d;
  d.uuid = "main";
  for (std::uint8_t n = 1; n <= 10; ++n) {
    velloran::app::UiHudWorkspace w;
    w.workspace = velloran::workspace::WorkspaceId::make(n).value();
    for (std::int32_t k = 0; k < 3; ++k) {
      velloran::app::UiHudTile t;
      t.bundle_id = fmt::format("com.example.app{}", (n + k) % 7);
      t.slot = std::uint64_t{n} * 100 + static_cast<std::uint64_t>(k);
      t.frame = {k * 500, 0, 500, 1100};
      w.tiles.push_back(std::move(t));
    }
    d.order.push_back(w.workspace);
    d.workspaces.push_back(std::move(w));
  }
  d.active = velloran::workspace::WorkspaceId::make(7).value();
  return d;
}

void BM_HudOverlayView10(benchmark::State& state) {
  velloran_agent::hud::HudOverlay o(true, static_cast<std::uint8_t>(state.range(0)), 0, nullptr);
  veda::el::Tx tx;
  o.show_event(hud_ten_workspaces(), {}, std::nullopt, {}, {}, false, tx);
  o.flow.entering = false;
  veda::runtime::cx::CxCore cx;
  cx.scale = 2;
  for (auto _ : state) benchmark::DoNotOptimize(velloran_agent::hud::overlay_view(o, cx));
}
BENCHMARK(BM_HudOverlayView10)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
