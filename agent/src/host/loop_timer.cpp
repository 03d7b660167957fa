#include <velloran_agent/host/loop_timer.hpp>

#include <veda/tooling/args.hpp>
#include <veda/window/handle.hpp>
#include <veda/window/host.hpp>
#include <veda/window/spec.hpp>

#include <platform/main_loop.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velloran_agent::host {
namespace {

namespace window = veda::window;

struct Entry {
  std::uint64_t id = 0;
  base::Duration period{};
  DueIn due_in;
  std::function<void()> fire;
  std::optional<base::Instant> last;
  bool woken = false;
};

// The timers of this thread's loop; the host reads them, the timers add and remove themselves.
struct Timers {
  std::vector<Entry> entries;
  std::uint64_t next_id = 1;
  const base::Clock* clock = nullptr;
  std::shared_ptr<::platform::ui::Proxy> proxy;
  window::HostIndex index = 0;

  Entry* find(std::uint64_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
  }
  // Asks the loop for a turn, so a new deadline is read.
  void poke() const {
    if (proxy) (void)proxy->send(window::WakeEvent::app(index));
  }
};

Timers& timers() {
  static thread_local Timers t;
  return t;
}

base::Instant next_firing(const Entry& e, base::Instant now) {
  if (e.woken || !e.last) return now;
  base::Instant at = *e.last + e.period;
  if (e.due_in) {
    if (auto due = e.due_in()) at = std::max(at, now + *due);
  }
  return at;
}

void fire_due(base::Instant now) {
  Timers& t = timers();
  std::vector<std::uint64_t> ids;
  for (const Entry& e : t.entries) ids.push_back(e.id);
  for (std::uint64_t id : ids) {
    Entry* e = t.find(id);
    if (!e || next_firing(*e, now) > now) continue;
    e->last = now;
    e->woken = false;
    auto fire = e->fire;  // the firing may invalidate its own timer
    fire();
  }
}

class LoopTimer final : public Timer {
 public:
  explicit LoopTimer(std::uint64_t id) : id_(id) {}
  ~LoopTimer() override { invalidate(); }
  void invalidate() override {
    if (id_ == 0) return;
    auto& entries = timers().entries;
    std::erase_if(entries, [&](const Entry& e) { return e.id == id_; });
    id_ = 0;
  }

 private:
  std::uint64_t id_;
};

class TimerHost final : public window::AnyHost {
 public:
  TimerHost(std::shared_ptr<::platform::ui::Proxy> proxy, window::HostIndex index) {
    Timers& t = timers();
    t.proxy = proxy;
    t.index = index;
    // The engine's threads wake the main loop when they publish; here that ends the
    // framework loop's wait.
    ::platform::main_loop::set_forward([proxy, index] { (void)proxy->send(window::WakeEvent::app(index)); });
  }
  ~TimerHost() override {
    ::platform::main_loop::set_forward(nullptr);
    timers().proxy.reset();
  }

  void new_events(window::event_loop::Loop& loop, const window::event_loop::StartCause&) override {
    timers().clock = &loop.clock();
    fire_due(loop.clock().now());
  }
  std::optional<base::Instant> wake_deadline() const override {
    const Timers& t = timers();
    if (!t.clock) return std::nullopt;
    const base::Instant now = t.clock->now();
    std::optional<base::Instant> soonest;
    for (const Entry& e : t.entries) {
      const base::Instant at = next_firing(e, now);
      if (!soonest || at < *soonest) soonest = at;
    }
    return soonest;
  }
  void resumed(window::event_loop::Loop& loop) override { timers().clock = &loop.clock(); }
  void user_event(window::event_loop::Loop& loop, window::WakeEvent) override {
    for (Entry& e : timers().entries) e.woken = true;
    fire_due(loop.clock().now());
  }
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
  // The agent lives while its engine runs, whether or not a window shows.
  bool keeps_loop() const override { return !timers().entries.empty(); }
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
  std::unique_ptr<window::AnyHost> start(veda::tooling::args::Args, window::Start& start) override {
    return std::make_unique<TimerHost>(start.proxy, start.index);
  }
};

}  // namespace

std::shared_ptr<veda::window::spec::AnyWindowSpec> loop_timer_spec() { return std::make_shared<TimerSpec>(); }

std::unique_ptr<Timer> loop_timer(base::Duration period, DueIn due_in, std::function<void()> fire) {
  Timers& t = timers();
  const std::uint64_t id = t.next_id++;
  t.entries.push_back(Entry{id, period, std::move(due_in), std::move(fire), std::nullopt, false});
  t.poke();
  return std::make_unique<LoopTimer>(id);
}

}  // namespace velloran_agent::host
