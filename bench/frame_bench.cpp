// One frame of a settled 920 × 660 window drawing 10,000 instances, on the simulated loop
// with a recording GPU: a quiet timer frame whose step changed nothing (no acquire, no
// encoding), beside a full frame of the same window.
#include <veda/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/platform/display_link.hpp>
#include <veda/window/event_loop.hpp>
#include <veda/window/host/host.hpp>

#include <benchmark/benchmark.h>
#include <gpu/recording.hpp>
#include <platform/ui/sim.hpp>

#include <any>
#include <chrono>

namespace {

using veda::window::host::Host;
using platform::ui::sim::SimLoop;

constexpr std::size_t INSTANCES = 10'000;
constexpr auto FRAME_GAP = std::chrono::milliseconds(17);

struct Still {};

veda::app::App<Still> still_app() {
  veda::app::AppSpec<Still> s;
  s.name = "Still";
  s.size = {920, 660};
  s.state = [] { return Still{}; };
  s.view = [](Still&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  return veda::app::App<Still>(std::move(s));
}

SimLoop* sim = nullptr;

Host& host() { return dynamic_cast<Host&>(*veda::window::event_loop::running()->hosts().at(0)); }

// A timer wake that changes nothing falls due: the host raises its timer frame, then draws.
void timer_frame(bool quiet) {
  sim->virtual_clock().advance(FRAME_GAP);
  auto& h = host();
  auto& core = h.app().rt_mut();
  core.frame.add_wake(core.now_clock());
  const base::Instant now = sim->clock().now();
  h.new_events(*sim, {platform::ui::StartCause::ResumeTimeReached{now, now}});
  if (quiet) h.paint(*sim);
  else h.draw(*sim, true);
}

void BM_QuietFrame(benchmark::State& state) {
  const auto before = host().drawn_frames();
  for (auto _ : state) timer_frame(true);
  state.counters["drawn_per_frame"] =
      static_cast<double>(host().drawn_frames() - before) / static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<double>(host().app().rt().instances.size());
}

void BM_FullFrame(benchmark::State& state) {
  const auto before = host().drawn_frames();
  for (auto _ : state) timer_frame(false);
  state.counters["drawn_per_frame"] =
      static_cast<double>(host().drawn_frames() - before) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_QuietFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto recording = gpu::recording::create();
  auto loop = std::make_unique<SimLoop>();
  sim = loop.get();
  veda::platform::display_link::reset_failures();
  veda::window::event_loop::platform_source() = [&]() -> std::expected<veda::window::event_loop::Platform, std::string> {
    veda::window::event_loop::Platform p;
    p.loop = loop.get();
    p.vsync_ref = &loop->vsync();
    return p;
  };
  auto& services = veda::window::host::services();
  services.instance = [instance = recording.instance] { return instance; };
  // The same 10,000 instances every frame: what a settled window paints.
  services.painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
    if (core.instances.size() != INSTANCES) {
      veda::render::instance::Instance box;
      box.rect = {0, 0, 8, 8};
      box.fill = {0.2f, 0.3f, 0.4f, 1};
      core.instances.assign(INSTANCES, box);
      for (std::size_t i = 0; i < INSTANCES; ++i)
        core.instances[i].rect = {static_cast<float>(i % 100) * 9, static_cast<float>(i / 100) * 6, 8, 5};
    }
    return false;
  };
  const auto t0 = loop->clock().now();
  loop->at(t0 + std::chrono::seconds(1), [](SimLoop& l) {
    benchmark::RunSpecifiedBenchmarks();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = still_app().try_run();
  benchmark::Shutdown();
  return ran ? 0 : 1;
}
