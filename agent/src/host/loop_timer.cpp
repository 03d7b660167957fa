#include <velloran_agent/host/loop_timer.hpp>

#include <veda/tooling/args.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host.hpp>
#include <veda/host/window/spec.hpp>

#include <platform/ui/run_loop.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace velloran_agent::host {
namespace {

namespace window = veda::window;

// The pump's timers; the host keeps the framework's loop running while one is scheduled.
thread_local std::size_t SCHEDULED = 0;

class LoopTimer final : public Timer {
 public:
  explicit LoopTimer(::platform::ui::run_loop::Timer timer) : timer_(std::move(timer)) { ++SCHEDULED; }
  ~LoopTimer() override { invalidate(); }
  void invalidate() override {
    if (!timer_.scheduled()) return;
    timer_.cancel();
    --SCHEDULED;
  }

 private:
  ::platform::ui::run_loop::Timer timer_;
};

// The window loop fires the timers itself, also while a menu tracks; this host only keeps it
// running, since the agent lives while its engine runs whether or not a window shows.
class TimerHost final : public window::AnyHost {
 public:
  void new_events(window::event_loop::Loop&, const window::event_loop::StartCause&) override {}
  std::optional<base::Instant> wake_deadline() const override { return std::nullopt; }
  void resumed(window::event_loop::Loop&) override {}
  void user_event(window::event_loop::Loop&, window::WakeEvent) override {}
  bool owns(const window::event_loop::WindowId&) const override { return false; }
  void window_event(window::event_loop::Loop&, const window::event_loop::WindowId&,
                    const window::event_loop::WindowEvent&) override {}
  bool about_to_wait(window::event_loop::Loop&) override { return false; }
  void turn_ends(window::event_loop::Loop&, base::Instant) override {}
  bool finished() const override { return false; }
  void terminate() override {}
  void quit_hook() override {}
  void vanish() override {}
  void cancel_menus() override {}
  bool keeps_loop() const override { return SCHEDULED > 0; }
  std::optional<std::string> key() const override { return "pump"; }
  veda::platform::reopen::Candidate reopen_candidate() const override { return {}; }
  bool reopen_hook(window::event_loop::Loop&, bool) override { return false; }
  void apply_pending(window::event_loop::Loop&) override {}
  void reopen(window::event_loop::Loop&) override {}
};

class TimerSpec final : public window::spec::AnyWindowSpec {
 public:
  std::string key() const override { return "pump"; }
  std::vector<std::shared_ptr<AnyWindowSpec>> take_windows() override { return {}; }
  veda::tooling::args::Args resolve_args(veda::tooling::args::Args args) override { return args; }
  bool secondary() const override { return true; }
  std::unique_ptr<window::AnyHost> start(veda::tooling::args::Args, window::Start&) override {
    return std::make_unique<TimerHost>();
  }
};

}  // namespace

std::shared_ptr<veda::window::spec::AnyWindowSpec> loop_timer_spec() { return std::make_shared<TimerSpec>(); }

std::unique_ptr<Timer> loop_timer(base::Duration period, DueIn due_in, std::function<void()> fire) {
  return std::make_unique<LoopTimer>(::platform::ui::run_loop::repeating(period, std::move(fire), std::move(due_in)));
}

}  // namespace velloran_agent::host
