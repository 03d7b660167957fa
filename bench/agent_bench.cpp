// The settings window reads the shortcuts and the rules from the document on every frame
// that shows them: both must stay well under a millisecond on a large file.
#include <velloran_agent/activity/pane.hpp>
#include <velloran_agent/map/map.hpp>
#include <velloran_agent/hud/overlay.hpp>
#include <velloran_agent/rules/doc.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/testkit/kit.hpp>
#include <veda_kit/acts.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <velloran/journal/writer.hpp>

#include <veda/el/tx.hpp>
#include <veda/runtime/cx.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The Activity pane re-reads and digests the journal whenever its file changes, on the main
// thread: one such poll must fit a 120 Hz frame for a 1 MiB journal.
namespace activity_bench {

namespace journal = velloran::journal;
using velloran::workspace::WorkspaceId;

// A journal of about `bytes` of mixed lines, the newest a few minutes old.
std::filesystem::path write_journal(std::size_t bytes) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("velloran_activity_bench_{}", bytes);
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / "journal.jsonl", std::ios::binary | std::ios::trunc);
  const std::uint64_t now = journal::unix_millis();
  std::size_t written = 0;
  for (std::uint32_t i = 0; written < bytes; ++i) {
    const std::uint64_t t = now - 3'600'000 + (i % 3'000'000);
    const std::string app = fmt::format("com.example.app{}", i % 40);
    journal::JournalEvent e;
    switch (i % 5) {
      case 0: e = journal::event::Recall{app, i, WorkspaceId::from_index(i % 10), i % 2 == 0}; break;
      case 1: {
        journal::Halvorn h{journal::HalvornKind::Misplaced, i, app, WorkspaceId::from_index(i % 10), {}, {}};
        e = journal::event::Halvorn{i % 2 ? journal::HalvornState::End : journal::HalvornState::Begin, h, 1200};
        break;
      }
      case 2: {
        journal::event::Diff d;
        journal::ArrangedWindow w{i, 400, app, velloran::geometry::Rect{0, 0, 800, 600}, WorkspaceId(), {}, false};
        d.changes.push_back({i, std::nullopt, w});
        e = d;
        break;
      }
      case 3: e = journal::event::Restore{"pause", 3, i % 7 == 0 ? 1u : 0u}; break;
      default: e = journal::event::WrongPlacement{app, i, journal::PlacementSource::Rule, WorkspaceId(),
                                                  WorkspaceId::from_index(3), 900};
    }
    const std::string line = journal::encode({t, std::move(e)}) + "\n";
    out << line;
    written += line.size();
  }
  return dir;
}

void BM_ActivityReread(benchmark::State& state) {
  const auto dir = write_journal(static_cast<std::size_t>(state.range(0)) << 20);
  ::setenv("VELLORAN_APPLICATION_SUPPORT", dir.c_str(), 1);
  velloran_agent::activity::ActivityPane pane;
  for (auto _ : state) {
    pane.stamp_known = false;  // as after an append
    benchmark::DoNotOptimize(pane.poll(true, false));
  }
  if (pane.error) state.SkipWithError(pane.error->c_str());
  state.counters["events"] = static_cast<double>(pane.report.events);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ActivityReread)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace activity_bench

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

// ---- The settings window's view build and commit alone (measure, layout solve and apply,
// no paint) on the Shortcuts pane with 40 bindings and 6 named workspaces, beside the General
// pane on the same file (goal: at most 2 ms CPU).
namespace settings_commit_bench {

struct Window : veda::testkit::Harness<velloran_agent::Ui> {
  explicit Window(velloran_agent::Pane pane)
      : Harness<velloran_agent::Ui>(settings_bench::window_state(pane), settings_bench::hooks(), 920, 660, 2) {
    instant_motion();
    step_until_idle(60);
  }
  std::unique_ptr<veda::runtime::driver::AppDriver> driver = app_driver();
  // What a frame does once a handler changed the state: the whole view again, then commit.
  void commit() {
    core.commit.rebuild = true;
    core.commit_tree(*driver, veda::el::Tx{});
  }
};

void build_and_commit(benchmark::State& state, velloran_agent::Pane pane) {
  Window w(pane);
  if (w.app().doc.error) state.SkipWithError(w.app().doc.error->c_str());
  const std::uint64_t before = w.core.commit.commits;
  for (auto _ : state) w.commit();
  if (w.core.commit.commits - before != static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("a round did not commit");
  state.counters["nodes"] = static_cast<double>(w.core.tree.nodes.size());
}

void BM_SettingsShortcutsPaneCommit(benchmark::State& state) {
  build_and_commit(state, velloran_agent::Pane::Shortcuts);
}
void BM_SettingsGeneralPaneCommit(benchmark::State& state) { build_and_commit(state, velloran_agent::Pane::General); }
BENCHMARK(BM_SettingsShortcutsPaneCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsGeneralPaneCommit)->Unit(benchmark::kMicrosecond);

}  // namespace settings_commit_bench

BENCHMARK_MAIN();
