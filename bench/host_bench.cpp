// The window host on the simulated loop with a recording GPU device: one loop turn over four
// settled windows (new events, upkeep, before-sleep and turn end, the control flow), and a
// Frame wake to a presented 920 × 660 frame. The painter lists no instances and the device
// records without drawing, so the renderer's own work stays out of the figure.
#include <veda/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/platform/display_link.hpp>
#include <veda/quit.hpp>
#include <veda/window/event_loop.hpp>
#include <veda/window/host/erased.hpp>
#include <veda/window/host/host.hpp>

#include <gpu/recording.hpp>
#include <platform/ui/sim.hpp>

#include <benchmark/benchmark.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Quiet {};

veda::app::App<Quiet> quiet_app(float width, float height) {
  veda::app::AppSpec<Quiet> s;
  s.name = "Quiet";
  s.size = {width, height};
  s.state = [] { return Quiet{}; };
  s.view = [](Quiet&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  return veda::app::App<Quiet>(std::move(s));
}

// The event loop's handler over `count` windows, resumed on a simulated loop.
class Desk {
 public:
  Desk(int count, float width, float height) {
    auto& s = veda::window::host::services();
    saved_ = s;
    s.instance = [instance = recording_.instance] { return instance; };
    s.painter = [](veda::runtime::RuntimeCore&, veda::runtime::driver::AppDriver&) { return false; };
    veda::platform::display_link::use(&loop_.vsync(), &loop_.clock());
    veda::quit::reset();
    std::vector<std::shared_ptr<veda::window::spec::AnyWindowSpec>> specs;
    for (int i = 0; i < count; ++i) {
      auto app = quiet_app(width, height);
      auto options = veda::window::spec::options_of(app);
      specs.push_back(std::make_shared<veda::window::spec::Erased<Quiet>>(std::move(app), "w" + std::to_string(i),
                                                                          options, i > 0));
    }
    windows_ = std::make_unique<veda::window::Windows>(
        veda::tooling::args::Args{}, loop_.proxy(),
        [specs](const std::vector<veda::window::spec::Display>&) mutable { return std::exchange(specs, {}); }, false);
    windows_->resumed(loop_);
    // Let every window settle: its first frame, the ready time, the display link's rest and
    // the light rest an idle window takes 10 s after its last frame, which wakes it once.
    for (int i = 0; i < 4; ++i) turn();
    loop_.virtual_clock().advance(std::chrono::seconds(2));
    for (int i = 0; i < 4; ++i) turn();
    loop_.virtual_clock().advance(std::chrono::seconds(10));
    for (int i = 0; i < 4; ++i) turn();
  }
  ~Desk() {
    windows_.reset();
    veda::platform::display_link::use(nullptr, nullptr);
    veda::window::host::services() = saved_;
  }

  void turn() {
    windows_->new_events(loop_, platform::ui::StartCause{platform::ui::StartCause::WaitCancelled{loop_.clock().now(), {}}});
    windows_->about_to_wait(loop_);
  }
  void frame(std::size_t host) { windows_->user_event(loop_, std::any(veda::window::WakeEvent{veda::window::WakeEvent::Frame{host}})); }
  veda::window::host::Host& host(std::size_t index) {
    return dynamic_cast<veda::window::host::Host&>(*windows_->hosts().at(index));
  }
  platform::ui::sim::SimLoop& loop() { return loop_; }

 private:
  gpu::recording::Recording recording_ = gpu::recording::create();
  veda::window::host::Services saved_;
  platform::ui::sim::SimLoop loop_;
  std::unique_ptr<veda::window::Windows> windows_;
};

void BM_TurnWithFourIdleHosts(benchmark::State& state) {
  Desk desk(4, 420, 400);
  const auto flow = desk.loop().control_flow();
  for (auto _ : state) desk.turn();
  if (desk.loop().control_flow() != flow || flow.kind != platform::ui::ControlFlow::Kind::Wait)
    state.SkipWithError("the settled desk did not wait");
}
BENCHMARK(BM_TurnWithFourIdleHosts);

void BM_FrameWakeToPresentedFrame(benchmark::State& state) {
  Desk desk(1, 920, 660);
  auto& host = desk.host(0);
  const auto* win = host.win();
  if (!win || win->config.width != 920 || win->config.height != 660) {
    state.SkipWithError("the window has no 920 x 660 surface");
    return;
  }
  const std::uint64_t before = host.drawn_frames();
  // The settled window's link stops after each frame; a wake two periods on draws at once.
  for (auto _ : state) {
    desk.loop().virtual_clock().advance(std::chrono::milliseconds(33));
    desk.frame(0);
  }
  if (host.drawn_frames() - before != static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("a Frame wake presented no frame");
  state.counters["frames"] = static_cast<double>(host.drawn_frames() - before);
}
BENCHMARK(BM_FrameWakeToPresentedFrame);

}  // namespace

BENCHMARK_MAIN();
