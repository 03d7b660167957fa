// A heads-up display update: posted through the overlay's handle, synced, stepped, rendered
// at 860 × 140 on a scale-2 display and handed to the overlay's present worker, on the
// simulated loop with the stock Vulkan device. Main-thread CPU time per update, and the
// worker's share measured separately as the wait for its present.
//
// The worker's present ends at the submit: the device renders the frame later, about 15 ms on a
// software device. The offscreen surface does not hold an acquire back as a swap chain does, so
// unthrottled iterations would pile up thousands of frames, each keeping its own texture, and
// the quit would wait for all of them. The device may fall behind by a few dozen frames; past
// that, and at the end of each benchmark, the loop waits for it outside the measured span.
#include <veda/host/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/host/overlay/host.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/render/device.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/host.hpp>

#include <benchmark/benchmark.h>
#include <gpu/device.hpp>
#include <platform/ui/sim.hpp>

#include <any>
#include <chrono>
#include <ctime>

namespace {

namespace ov = veda::overlay;
using platform::ui::sim::SimLoop;

struct Main {};
struct Hud {
  int news = 0;
};

constexpr auto FRAME_GAP = std::chrono::milliseconds(17);

SimLoop* sim = nullptr;
ov::OverlayHandle<Hud>* handle = nullptr;

ov::OverlayHost& hud() {
  for (const auto& h : veda::window::event_loop::running()->hosts())
    if (auto* o = dynamic_cast<ov::OverlayHost*>(h.get())) return *o;
  std::abort();
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One update: posted, synced, drawn; the frame leaves on the worker.
void update_once(ov::OverlayHost& h, int i) {
  sim->virtual_clock().advance(FRAME_GAP);
  handle->update([i](Hud& s, veda::el::Tx&) { s.news = i; });
  const base::Instant now = sim->clock().now();
  h.new_events(*sim, {platform::ui::StartCause::ResumeTimeReached{now, now}});
  h.user_event(*sim, veda::window::WakeEvent::app(0));
  (void)h.about_to_wait(*sim);
}

void wait_worker(ov::OverlayHost& h) {
  if (auto* live = h.core().surface.live(); live && live->worker) (void)live->worker->wait();
}

// Every frame presented and rendered, their objects given back.
void wait_idle(ov::OverlayHost& h) {
  wait_worker(h);
  if (h.core().gpu) (void)h.core().gpu->device->poll({.wait = true});
}

// Before update i: the previous present, and once every BACKLOG updates the device.
constexpr int BACKLOG = 32;
void keep_up(ov::OverlayHost& h, int i) {
  if (i % BACKLOG == 0)
    wait_idle(h);
  else
    wait_worker(h);
}

void BM_HudUpdateMainThread(benchmark::State& state) {
  auto& h = hud();
  const auto before = h.core().presents;
  int i = 0;
  for (auto _ : state) {
    keep_up(h, i);  // outside the measured span
    const double t0 = thread_cpu_seconds();
    update_once(h, ++i);
    state.SetIterationTime(thread_cpu_seconds() - t0);
  }
  wait_idle(h);
  state.counters["presents_per_update"] =
      static_cast<double>(h.core().presents - before) / static_cast<double>(state.iterations());
}

void BM_HudWorkerPresent(benchmark::State& state) {
  auto& h = hud();
  int i = 0;
  for (auto _ : state) {
    keep_up(h, i);
    update_once(h, ++i);
    const auto t0 = std::chrono::steady_clock::now();
    wait_worker(h);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  wait_idle(h);
}

BENCHMARK(BM_HudUpdateMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HudWorkerPresent)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  platform::ui::Monitor m = SimLoop::default_monitor();
  m.screen.frame = {0, 0, 1440, 900};
  m.screen.visible_frame = m.screen.frame;
  m.screen.backing_scale = 2;
  m.width_px = 2880;
  m.height_px = 1800;
  auto loop = std::make_unique<SimLoop>(std::vector<platform::ui::Monitor>{m});
  sim = loop.get();
  // Unlinked: frames are paced by the 16.667 ms timer, which each update waits out.
  loop->vsync().fail_create = platform::ui::CV_ERROR;
  veda::platform::display_link::reset_failures();
  veda::window::event_loop::platform_source() = [&]() -> std::expected<veda::window::event_loop::Platform, std::string> {
    veda::window::event_loop::Platform p;
    p.loop = loop.get();
    p.vsync_ref = &loop->vsync();
    return p;
  };
  veda::app::AppSpec<Main> s;
  s.name = "Main";
  s.size = {200, 120};
  s.state = [] { return Main{}; };
  s.view = [](Main&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  veda::app::App<Main> app(std::move(s));
  ov::OverlayConfig<Hud> c;
  c.title = "HUD";
  c.state = [] { return Hud{}; };
  // A card with the news line, as the HUD shows it.
  c.view = [](Hud& hud, veda::runtime::cx::CxCore&) {
    veda::el::El card = veda::el::El().radius(12).border({0.3f, 0.3f, 0.35f, 1}, 1);
    card.visual.background = {0.1f, 0.1f, 0.12f, 0.9f};
    card.style.flow = 1;
    veda::el::El line = veda::el::text("Workspace " + std::to_string(hud.news % 36 + 1) + " · 3 windows");
    line.text.make_mut().style.size = 15;
    card.push_child(std::move(line));
    return card;
  };
  c.layout.requested_size = {860, 140};
  c.layout.size = {860, 140};
  c.layout.margin = 12;
  c.release_delay = std::chrono::seconds(1);
  auto h = ov::add(app, std::move(c));
  handle = &h;
  h.core().fade_in(std::chrono::milliseconds(0));
  const auto t0 = loop->clock().now();
  loop->at(t0 + std::chrono::seconds(1), [](SimLoop& l) {
    benchmark::RunSpecifiedBenchmarks();
    l.proxy()->send(std::any(veda::window::WakeEvent{veda::window::WakeEvent::Quit{0}}));
  });
  auto ran = std::move(app).try_run();
  benchmark::Shutdown();
  return ran ? 0 : 1;
}
