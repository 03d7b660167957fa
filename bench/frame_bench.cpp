// One frame of a settled 920 × 660 window drawing 10,000 instances (a view of 100 × 100 small
// boxes, painted by the runtime), on the simulated loop with a recording GPU: a quiet timer
// frame whose step changed nothing (no acquire, no encoding), beside a full frame of the same
// window.
#include <veda/host/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/host.hpp>

#include <flexgrid/style.hpp>

#include <benchmark/benchmark.h>
#include <gpu/recording.hpp>
#include <platform/ui/sim.hpp>

#include <any>
#include <chrono>

namespace {

using veda::window::host::Host;
using platform::ui::sim::SimLoop;

constexpr int COLUMNS = 100, ROWS = 100;
constexpr std::size_t INSTANCES = COLUMNS * ROWS;
constexpr auto FRAME_GAP = std::chrono::milliseconds(17);

struct Still {};

// One filled 8 × 5 box per instance, 9 × 6 apart.
veda::el::El box_grid() {
  veda::el::El root;
  root.children.reserve(INSTANCES);
  for (int i = 0; i < COLUMNS * ROWS; ++i) {
    auto box = veda::el::El().absolute(static_cast<float>(i % COLUMNS) * 9, static_cast<float>(i / COLUMNS) * 6);
    box.style.set_width(flexgrid::Dim::length(8));
    box.style.set_height(flexgrid::Dim::length(5));
    box.visual.background = {0.2f, 0.3f, 0.4f, 1};
    root.push_child(std::move(box));
  }
  return root;
}

veda::app::App<Still> still_app() {
  veda::app::AppSpec<Still> s;
  s.name = "Still";
  s.size = {920, 660};
  s.state = [] { return Still{}; };
  s.view = [](Still&, veda::runtime::cx::CxCore&) { return box_grid(); };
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

// The window must draw what it claims, and a quiet frame must draw nothing.
bool checked(benchmark::State& state, std::uint64_t drawn) {
  const std::size_t instances = host().app().rt().instances.size();
  state.counters["instances"] = static_cast<double>(instances);
  if (instances != INSTANCES) {
    state.SkipWithError("the window does not draw its 10,000 instances");
    return false;
  }
  if (drawn != 0) {
    state.SkipWithError("a quiet frame drew");
    return false;
  }
  return true;
}

void BM_QuietFrame(benchmark::State& state) {
  const auto before = host().drawn_frames();
  if (!checked(state, 0)) return;
  for (auto _ : state) timer_frame(true);
  const auto drawn = host().drawn_frames() - before;
  state.counters["drawn_per_frame"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
  (void)checked(state, drawn);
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
  const auto t0 = loop->clock().now();
  loop->at(t0 + std::chrono::seconds(1), [](SimLoop& l) {
    benchmark::RunSpecifiedBenchmarks();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = still_app().try_run();
  benchmark::Shutdown();
  return ran ? 0 : 1;
}
