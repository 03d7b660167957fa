// The onboarding tour's costs on the headless fixture.
#include <benchmark/benchmark.h>

#include <velloran_agent/ui.hpp>

#include <velloran_apps/apps.hpp>
#include <velloran_stage/stage.hpp>

#include <veda/el/tx.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <functional>

// ---- Practice desktop: the stage rebuilt and committed after a practised chord ----
namespace practice_bench {

namespace demo = velloran_stage::demo;

struct StageApp {
  velloran_apps::Catalog catalog;
  demo::Demo demo;
};

veda::runtime::driver::RuntimeHooks<StageApp> hooks() {
  veda::runtime::driver::RuntimeHooks<StageApp> h;
  h.view = [](StageApp& app, veda::runtime::cx::CxCore& cx) {
    return velloran_stage::stage(app.catalog, veda_theme_sablecot::kit(cx.dark), app.demo, cx.reduce_motion,
                                 1 / cx.scale);
  };
  return h;
}

// One frame after each change: the view's build, its commit and the frame's paint.
void frames_after(benchmark::State& state, const std::function<void(demo::Demo&)>& change) {
  veda::testkit::Harness<StageApp> kit(StageApp{}, hooks(), 464, 290, 2);
  kit.step_until_idle(600);
  for (auto _ : state) {
    kit.handle().update([&change](StageApp& app, veda::el::Tx&) { change(app.demo); });
    kit.pump();
    kit.step();
  }
}

void BM_StageAfterWorkspaceSwitch(benchmark::State& state) {
  frames_after(state, [](demo::Demo& d) { d.active = 1 - d.active; });
}
BENCHMARK(BM_StageAfterWorkspaceSwitch)->Unit(benchmark::kMicrosecond);

void BM_StageAfterModeChange(benchmark::State& state) {
  frames_after(state, [](demo::Demo& d) {
    d.workspaces[0].mode = d.workspaces[0].mode == demo::Mode::Floated ? demo::Mode::Tiled : demo::Mode::Floated;
  });
}
BENCHMARK(BM_StageAfterModeChange)->Unit(benchmark::kMicrosecond);

}  // namespace practice_bench

// ---- One practice chord on the try page of the playground's fixture: the chord handler, then
// the settings window's view rebuilt with the tour's overlay (prompt card and practice desktop)
// and committed (goal: a quarter of a 120 Hz frame, 2.08 ms); beside it the same chord's whole
// frame with the paint build.
#include <velloran_agent/onboarding/onboarding.hpp>
#include <velloran_agent/onboarding/scenes.hpp>
#include <velloran_agent/playground/playground.hpp>
#include <velloran_agent/view.hpp>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace practice_chord_bench {

namespace onboarding = velloran_agent::onboarding;
using velloran_agent::Ui;

veda::runtime::driver::RuntimeHooks<Ui> hooks() {
  veda::runtime::driver::RuntimeHooks<Ui> h;
  h.view = [](Ui& ui, veda::runtime::cx::CxCore& cx) { return velloran_agent::view::view(ui, cx); };
  return h;
}

Ui try_page() {
  Ui ui = velloran_agent::playground::blank_fixture();
  const auto scene = std::find_if(onboarding::SCENES.begin(), onboarding::SCENES.end(),
                                  [](const auto& s) { return s.name == std::string_view("onboarding-try-it"); });
  if (scene != onboarding::SCENES.end()) scene->setup(ui);
  return ui;
}

struct Window : veda::testkit::Harness<Ui> {
  Window() : Harness<Ui>(try_page(), hooks(), 920, 660, 2) {
    instant_motion();
    step_until_idle(600);
  }
  std::unique_ptr<veda::runtime::driver::AppDriver> driver = app_driver();

  bool on_try() { return app().tour && app().tour->flow.step == onboarding::flow::Step::Try; }

  // The chord the prompt asks for, as the key listener's queued update runs it; after the last
  // prompt the practice starts over, so every round advances the script.
  void press() {
    run_in_tx([this](veda::el::Tx& tx) {
      onboarding::try_it::Play& play = app().tour->play;
      if (play.demo.stage >= onboarding::demo::DONE_STAGE) play.reset();
      return onboarding::pressed(app(), onboarding::demo::expected_action(play.demo.stage), tx);
    });
  }
  // The commit of the next frame; the wake-ups the chord asked for are left to frames.
  void commit() { core.commit_tree(*driver, std::exchange(core.frame.pending, veda::el::Tx{})); }
};

void BM_PracticeChordCommit(benchmark::State& state) {
  Window w;
  if (!w.on_try()) state.SkipWithError("the fixture is not on the try page");
  const std::uint64_t before = w.core.commit.commits;
  for (auto _ : state) {
    w.press();
    w.commit();
  }
  if (w.core.commit.commits - before != static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("a chord did not commit");
  state.counters["nodes"] = static_cast<double>(w.core.tree.nodes.size());
}
BENCHMARK(BM_PracticeChordCommit)->Unit(benchmark::kMicrosecond);

void BM_PracticeChordFrame(benchmark::State& state) {
  Window w;
  if (!w.on_try()) state.SkipWithError("the fixture is not on the try page");
  for (auto _ : state) {
    w.press();
    benchmark::DoNotOptimize(w.step());
  }
}
BENCHMARK(BM_PracticeChordFrame)->Unit(benchmark::kMicrosecond);

}  // namespace practice_chord_bench

BENCHMARK_MAIN();
