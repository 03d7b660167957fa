// The window host on the simulated loop with a recording GPU device: one loop turn over four
// settled windows (new events, upkeep, before-sleep and turn end, the control flow), and an app
// change to a presented 920 × 660 frame: the update queued through the app's handle, its wake,
// the drain's redraw request and, when the last frame is too recent to draw at once, the
// display link's Frame wake that draws it. The painter lists no instances and the device
// records without drawing, so the renderer's own work stays out of the figure.
#include <veda/host/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/el/quit.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/host/host.hpp>

#include <gpu/recording.hpp>
#include <platform/ui/sim.hpp>

#include <benchmark/benchmark.h>

#include <any>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Quiet {
  std::uint64_t changes = 0;
};

veda::app::App<Quiet> quiet_app(float width, float height) {
  veda::app::AppSpec<Quiet> s;
  s.name = "Quiet";
  s.size = {width, height};
  s.state = [] { return Quiet{}; };
  s.view = [](Quiet&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  return veda::app::App<Quiet>(std::move(s));
}

// The loop's proxy: what the hosts' wakers post waits here until the desk delivers it.
class Posts final : public platform::ui::Proxy {
 public:
  bool send(std::any event) const override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    return true;
  }
  // Swaps the posted events into `out` (emptied first), so both buffers keep their storage.
  void take(std::vector<std::any>& out) const {
    out.clear();
    std::lock_guard lock(mutex_);
    std::swap(out, events_);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::any> events_;
};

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
      handles_.push_back(app.handle());
      auto options = veda::window::spec::options_of(app);
      specs.push_back(std::make_shared<veda::window::spec::Erased<Quiet>>(std::move(app), "w" + std::to_string(i),
                                                                          options, i > 0));
    }
    windows_ = std::make_unique<veda::window::Windows>(
        veda::tooling::args::Args{}, posts_,
        [specs](const std::vector<veda::window::spec::Display>&) mutable { return std::exchange(specs, {}); }, false);
    windows_->resumed(loop_);
    sim_windows_ = loop_.windows();
    // Let every window settle: its first frame, the ready time, the display link's rest and
    // the light rest an idle window takes 10 s after its last frame, which wakes it once.
    for (int i = 0; i < 4; ++i) pump();
    loop_.virtual_clock().advance(std::chrono::seconds(2));
    for (int i = 0; i < 4; ++i) pump();
    loop_.virtual_clock().advance(std::chrono::seconds(10));
    for (int i = 0; i < 4; ++i) pump();
  }
  ~Desk() {
    windows_.reset();
    veda::platform::display_link::use(nullptr, nullptr);
    veda::window::host::services() = saved_;
  }

  // The handler's part of a turn with nothing to deliver.
  void turn() {
    start_turn();
    windows_->about_to_wait(loop_);
  }
  // A whole turn as the simulated loop makes it: the vsync ticks that fell due, the start of
  // the turn, the posted wake events in order, the windows' redraw requests, the wait.
  void pump() {
    loop_.vsync().run_due(loop_.clock().now());
    start_turn();
    for (posts_->take(delivered_); !delivered_.empty(); posts_->take(delivered_))
      for (auto& event : delivered_) deliver(std::move(event));
    const platform::ui::WindowEvent redraw{.kind = platform::ui::WindowEvent::Kind::RedrawRequested};
    for (const auto& w : sim_windows_)
      if (w->take_redraw()) windows_->window_event(loop_, w->id(), redraw);
    windows_->about_to_wait(loop_);
  }
  // Sleeps as the loop would, to its deadline or the next vsync tick, whichever comes first.
  void wait() {
    std::optional<base::Instant> wake = loop_.vsync().next_tick();
    const auto flow = loop_.control_flow();
    if (flow.kind == platform::ui::ControlFlow::Kind::WaitUntil && (!wake || flow.until < *wake)) wake = flow.until;
    const base::Instant now = loop_.clock().now();
    if (wake && *wake > now) loop_.virtual_clock().advance(wake->saturating_since(now));
  }

  veda::window::host::Host& host(std::size_t index) {
    return dynamic_cast<veda::window::host::Host&>(*windows_->hosts().at(index));
  }
  const veda::app::AppHandle<Quiet>& handle(std::size_t index) const { return handles_.at(index); }
  platform::ui::sim::SimLoop& loop() { return loop_; }
  // Frames drawn while a Frame wake was delivered.
  std::uint64_t frame_wake_frames() const { return frame_wake_frames_; }

 private:
  void start_turn() {
    const platform::ui::StartCause::WaitCancelled cancelled{loop_.clock().now(), {}};
    windows_->new_events(loop_, platform::ui::StartCause{cancelled});
  }
  void deliver(std::any event) {
    const auto* wake = std::any_cast<veda::window::WakeEvent>(&event);
    const auto* frame = wake ? std::get_if<veda::window::WakeEvent::Frame>(&wake->v) : nullptr;
    if (!frame) {
      windows_->user_event(loop_, std::move(event));
      return;
    }
    const auto& hosts = windows_->hosts();
    auto* host = frame->host < hosts.size() ? dynamic_cast<veda::window::host::Host*>(hosts[frame->host].get())
                                            : nullptr;
    const std::uint64_t before = host ? host->drawn_frames() : 0;
    windows_->user_event(loop_, std::move(event));
    if (host) frame_wake_frames_ += host->drawn_frames() - before;
  }

  gpu::recording::Recording recording_ = gpu::recording::create();
  veda::window::host::Services saved_;
  platform::ui::sim::SimLoop loop_;
  std::shared_ptr<Posts> posts_ = std::make_shared<Posts>();
  std::vector<std::any> delivered_;
  std::vector<veda::app::AppHandle<Quiet>> handles_;
  std::vector<std::shared_ptr<platform::ui::sim::SimWindow>> sim_windows_;
  std::unique_ptr<veda::window::Windows> windows_;
  std::uint64_t frame_wake_frames_ = 0;
};

void BM_TurnWithFourIdleHosts(benchmark::State& state) {
  Desk desk(4, 420, 400);
  const auto flow = desk.loop().control_flow();
  for (auto _ : state) desk.turn();
  if (desk.loop().control_flow() != flow || flow.kind != platform::ui::ControlFlow::Kind::Wait)
    state.SkipWithError("the settled desk did not wait");
}
BENCHMARK(BM_TurnWithFourIdleHosts);

// One app change as another thread makes it, then the loop's turns until a frame presented
// (the loop sleeps until the link's tick, whose Frame wake draws a paced frame); the frames
// it drew.
std::uint64_t change_to_frame(Desk& desk, veda::window::host::Host& host) {
  const std::uint64_t before = host.drawn_frames();
  desk.handle(0).update([](Quiet& q, veda::el::Tx&) { ++q.changes; });
  desk.pump();
  for (int turn = 0; turn < 3 && host.drawn_frames() == before; ++turn) {
    desk.wait();
    desk.pump();
  }
  return host.drawn_frames() - before;
}

// The argument is the time since the window's last frame when the app changes its state: at
// 12 ms the display link paces the frame and its Frame wake draws it; at 40 ms the redraw
// request draws at once.
void BM_AppChangeToPresentedFrame(benchmark::State& state) {
  Desk desk(1, 920, 660);
  auto& host = desk.host(0);
  const auto* win = host.win();
  if (!win || win->config.width != 920 || win->config.height != 660) {
    state.SkipWithError("the window has no 920 x 660 surface");
    return;
  }
  const auto gap = std::chrono::milliseconds(state.range(0));
  // Within one and a half periods of the 60 Hz link's last frame the link paces the next.
  const bool paced = gap < std::chrono::milliseconds(25);
  // The settled window's last frame is long past: one change draws at once and starts the gap.
  if (change_to_frame(desk, host) != 1) {
    state.SkipWithError("the settled window's change presented no frame");
    return;
  }
  const std::uint64_t frames_before = host.drawn_frames();
  const std::uint64_t wakes_before = desk.frame_wake_frames();
  std::int64_t wrong = 0;
  for (auto _ : state) {
    desk.loop().virtual_clock().advance(gap);
    if (change_to_frame(desk, host) != 1) ++wrong;
  }
  const auto frames = host.drawn_frames() - frames_before;
  const auto by_wake = desk.frame_wake_frames() - wakes_before;
  if (wrong > 0) state.SkipWithError("an app change did not present exactly one frame");
  else if (paced && by_wake != frames) state.SkipWithError("a paced frame was not drawn by its Frame wake");
  else if (!paced && by_wake != 0) state.SkipWithError("an idle window's change waited for the display link");
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["frame_wakes"] = static_cast<double>(by_wake);
}
BENCHMARK(BM_AppChangeToPresentedFrame)->ArgName("gap_ms")->Arg(12)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
