// The onboarding tour's costs on the headless fixture.
#include <benchmark/benchmark.h>

#include <velloran_agent/onboarding/stage/stage.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/el/tx.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <functional>

// ---- Practice desktop: the stage rebuilt and committed after a practised chord ----
namespace practice_bench {

namespace demo = velloran_agent::onboarding::demo;

struct StageApp {
  velloran_agent::Ui ui;
  demo::Demo demo;
};

veda::runtime::driver::RuntimeHooks<StageApp> hooks() {
  veda::runtime::driver::RuntimeHooks<StageApp> h;
  h.view = [](StageApp& app, veda::runtime::cx::CxCore& cx) {
    return velloran_agent::onboarding::stage::stage(app.ui, veda_theme_sablecot::kit(cx.dark), app.demo,
                                                     cx.reduce_motion, 1 / cx.scale);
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

BENCHMARK_MAIN();
