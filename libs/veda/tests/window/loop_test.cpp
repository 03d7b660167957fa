// The event loop and window set on the simulated loop: spec rules, the control-flow rule,
// late windows, quit paths, and an app's window through try_run.
#include "sim_rig.hpp"

#include <platform/ui/run_loop.hpp>
#include <veda/host/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/latch.hpp>
#include <veda/el/quit.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/state/rest.hpp>
#include <veda_mac/frames.hpp>

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace spec = veda::window::spec;
namespace loop_ns = veda::window::event_loop;
using veda::window::AnyHost;
using veda::window::WakeEvent;
using platform::ui::sim::SimLoop;

// A host with scripted answers that records what the loop asked of it.
struct FakeLog {
  std::vector<platform::ui::StartCause> causes;
  std::vector<std::string> calls;
  int quit_hooks = 0;
};

class FakeHost final : public AnyHost {
 public:
  FakeHost(std::string key, FakeLog& log) : key_(std::move(key)), log_(log) {}
  void new_events(veda::window::event_loop::Loop&, const veda::window::event_loop::StartCause& cause) override {
    log_.causes.push_back(cause);
  }
  std::optional<base::Instant> wake_deadline() const override { return deadline; }
  void resumed(veda::window::event_loop::Loop&) override { log_.calls.push_back(key_ + " resumed"); }
  void user_event(veda::window::event_loop::Loop&, WakeEvent event) override {
    log_.calls.push_back(key_ + " wake " + std::to_string(event.tag()));
  }
  bool owns(const veda::window::event_loop::WindowId&) const override { return false; }
  void window_event(veda::window::event_loop::Loop&, const veda::window::event_loop::WindowId&,
                    const veda::window::event_loop::WindowEvent&) override {}
  bool about_to_wait(veda::window::event_loop::Loop&) override { return poll; }
  void turn_ends(veda::window::event_loop::Loop&, base::Instant) override {}
  bool finished() const override { return done; }
  void terminate() override { log_.calls.push_back(key_ + " terminate"); }
  void quit_hook() override { ++log_.quit_hooks; }
  void vanish() override {}
  void cancel_menus() override {}
  bool keeps_loop() const override { return keeps; }
  std::optional<std::string> key() const override { return key_; }
  veda::platform::reopen::Candidate reopen_candidate() const override { return {}; }
  bool reopen_hook(veda::window::event_loop::Loop&, bool) override { return false; }
  void apply_pending(veda::window::event_loop::Loop&) override {}
  void reopen(veda::window::event_loop::Loop&) override {}

  std::optional<base::Instant> deadline;
  bool poll = false;
  bool keeps = true;
  bool done = false;

 private:
  std::string key_;
  FakeLog& log_;
};

class FakeSpec final : public spec::AnyWindowSpec {
 public:
  FakeSpec(std::string key, FakeLog& log, std::vector<std::shared_ptr<spec::AnyWindowSpec>> children = {})
      : key_(std::move(key)), log_(log), children_(std::move(children)) {}
  std::string key() const override { return key_; }
  std::vector<std::shared_ptr<spec::AnyWindowSpec>> take_windows() override { return std::exchange(children_, {}); }
  veda::tooling::args::Args resolve_args(veda::tooling::args::Args args) override { return args; }
  bool secondary() const override { return false; }
  std::unique_ptr<AnyHost> start(veda::tooling::args::Args, veda::window::Start& start) override {
    indices.push_back(start.index);
    auto h = std::make_unique<FakeHost>(key_, log_);
    if (setup) setup(*h);
    return h;
  }
  std::function<void(FakeHost&)> setup;
  static inline std::vector<std::size_t> indices;

 private:
  std::string key_;
  FakeLog& log_;
  std::vector<std::shared_ptr<spec::AnyWindowSpec>> children_;
};

std::shared_ptr<FakeSpec> fake(std::string key, FakeLog& log, std::vector<std::shared_ptr<spec::AnyWindowSpec>> children = {}) {
  return std::make_shared<FakeSpec>(std::move(key), log, std::move(children));
}

TEST(WindowSpecs, FlattenListsEverySpecBeforeItsChildrenDepthFirst) {
  FakeLog log;
  auto specs = spec::flatten({fake("parent", log, {fake("first", log, {fake("grandchild", log)}), fake("second", log)}),
                              fake("next", log)});
  std::vector<std::string> keys;
  for (const auto& s : specs) keys.push_back(s->key());
  EXPECT_EQ(keys, (std::vector<std::string>{"parent", "first", "grandchild", "second", "next"}));
}

TEST(WindowSpecs, ValidationRefusesTheFirstEmptyOrRepeatedKey) {
  FakeLog log;
  struct Case {
    std::vector<std::string> keys;
    std::string error;
  };
  const Case cases[] = {
      {{"main", "settings"}, ""},
      {{"main", ""}, "empty or duplicate window key: \"\""},
      {{"main", "a", "main"}, "empty or duplicate window key: \"main\""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    std::vector<std::shared_ptr<spec::AnyWindowSpec>> specs;
    for (const auto& k : c.keys) specs.push_back(fake(k, log));
    const auto valid = spec::validate(specs);
    EXPECT_EQ(valid ? std::string() : valid.error(), c.error);
  }
}

TEST(WindowSpecs, OptionRulesOfSecondaryAndUnselectedWindows) {
  veda::tooling::args::Args args = veda::tooling::args::Args::parse_from(
      {"--scene", "dark", "--size", "300x200", "--window", "prefs", "--native", "--trace", "t.json", "--frames", "4"});
  ASSERT_EQ(args.size, (std::pair<float, float>{300, 200}));
  struct Case {
    const char* name;
    bool secondary;
    std::string key;
    bool selected;
    bool keeps_scene;
    bool keeps_trace;
  };
  const Case cases[] = {
      {"the secondary window --window names", true, "prefs", true, true, true},
      {"another secondary window", true, "about", false, false, false},
      {"the primary window, not selected", false, "main", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::window::Start start;
    start.selected = c.selected;
    const auto out = spec::start_args(c.secondary, c.key, start, args);
    EXPECT_EQ(out.scene.has_value(), c.keeps_scene);
    EXPECT_EQ(out.size.has_value(), c.keeps_scene);
    EXPECT_EQ(out.trace.has_value(), c.keeps_trace);
    EXPECT_EQ(out.frames.has_value(), c.keeps_trace);
  }
}

TEST(WindowSpecs, MinimumSizesAndTrafficLights) {
  spec::WindowOptions o;
  EXPECT_EQ(spec::min_size(o), (std::pair<float, float>{420, 400}));
  o.max_size = std::pair<float, float>{300, 200};
  EXPECT_EQ(spec::min_size(o), (std::pair<float, float>{300, 200}));
  o.min_size_fallback = std::pair<float, float>{100, 500};
  EXPECT_EQ(spec::min_size(o), (std::pair<float, float>{100, 200}));
  struct Case {
    float bar;
    std::pair<float, float> lights;
  };
  const Case cases[] = {{38, {16, 12}}, {29, {16, 8}}, {10, {16, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar);
    EXPECT_EQ(spec::traffic_lights(spec::WindowOptions{}, c.bar), c.lights);
  }
}

TEST(WindowSpecs, ADisplayWithoutAUsableScaleIsLeftOut) {
  EXPECT_FALSE(spec::Display::make("a", 0, 0, 10, 10, 0, true));
  EXPECT_FALSE(spec::Display::make("b", 0, 0, 10, 10, std::nan(""), true));
  EXPECT_FALSE(spec::Display::make("c", 0, 0, 10, 10, -2, true));
  const auto d = spec::Display::make("d", 4, 8, 10, 10, 2, false);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->scale, 2);
}

// Runs the loop with fake hosts from these specs.
std::expected<void, std::string> run_fakes(std::vector<std::shared_ptr<spec::AnyWindowSpec>> specs) {
  return loop_ns::run_configured(
      [specs = std::move(specs)](const std::vector<spec::Display>&) mutable { return std::exchange(specs, {}); },
      veda::tooling::args::Args{}, false);
}

TEST(EventLoop, TheEarliestDeadlineSetsTheWaitAndAnyPollWins) {
  struct Case {
    const char* name;
    bool poll;
  };
  for (const Case c : {Case{"two deadlines", false}, Case{"one host polls", true}}) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    FakeLog log;
    const base::Instant t0 = rig.loop->clock().now();
    auto a = fake("a", log), b = fake("b", log);
    a->setup = [&](FakeHost& h) { h.deadline = t0 + std::chrono::milliseconds(5); };
    b->setup = [&](FakeHost& h) {
      h.deadline = t0 + std::chrono::milliseconds(2);
      h.poll = c.poll;
    };
    rig.loop->set_horizon(t0 + std::chrono::milliseconds(3));
    ASSERT_TRUE(run_fakes({a, b}));
    ASSERT_GE(log.causes.size(), 2u);
    if (c.poll) {
      EXPECT_TRUE(std::holds_alternative<platform::ui::StartCause::Poll>(log.causes[1].v));
    } else {
      const auto* reached = std::get_if<platform::ui::StartCause::ResumeTimeReached>(&log.causes[1].v);
      ASSERT_TRUE(reached);
      EXPECT_EQ(reached->requested, t0 + std::chrono::milliseconds(2));
    }
  }
}

TEST(EventLoop, WakeEventsReachTheirHostAndAFinishedHostsSlotStaysEmpty) {
  sim_rig::SimRig rig;
  FakeLog log;
  auto first = fake("first", log), second = fake("second", log), third = fake("third", log);
  first->setup = [](FakeHost& h) { h.keeps = false; };
  FakeHost* done = nullptr;
  second->setup = [&](FakeHost& h) { done = &h; };
  const auto t0 = rig.loop->clock().now();
  auto proxy = rig.loop->proxy();
  rig.loop->at(t0 + std::chrono::milliseconds(1), [&](SimLoop&) {
    done->done = true;  // the upkeep drops it at the next event
    proxy->send(std::any(WakeEvent::app(2)));
  });
  rig.loop->at(t0 + std::chrono::milliseconds(2), [&](SimLoop&) {
    proxy->send(std::any(WakeEvent::app(1)));  // the finished host: dropped
    proxy->send(std::any(WakeEvent::app(7)));  // out of range: dropped
    proxy->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
  });
  FakeSpec::indices.clear();
  ASSERT_TRUE(run_fakes({first, second, third}));
  EXPECT_EQ(FakeSpec::indices, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first resumed", "second resumed", "third resumed", "third wake 1",
                                                 "first terminate", "third terminate"}));
  EXPECT_EQ(log.quit_hooks, 2);  // one quit, the two hosts still live
}

TEST(EventLoop, AppWithoutWindowsEndsAtOnceAndLateWindowsFollowTheKeyRules) {
  {
    sim_rig::SimRig rig;
    ASSERT_TRUE(run_fakes({}));
    EXPECT_FALSE(rig.loop->reached_horizon());
  }
  sim_rig::SimRig rig;
  FakeLog log;
  const auto t0 = rig.loop->clock().now();
  FakeHost* main_host = nullptr;
  auto main = fake("main", log);
  main->setup = [&](FakeHost& h) { main_host = &h; };
  rig.loop->at(t0 + std::chrono::milliseconds(1), [&](SimLoop&) {
    spec::opened().push_back(fake("main", log));
    spec::opened().push_back(fake("", log));
    spec::opened().push_back(fake("late", log));
    spec::opened().push_back(fake("late", log));
  });
  rig.loop->at(t0 + std::chrono::milliseconds(2), [&](SimLoop& l) { l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}})); });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(run_fakes({main}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("veda: a window keyed \"main\" is already open\n"), std::string::npos) << err;
  EXPECT_NE(err.find("veda: empty or duplicate window key: \"\"\n"), std::string::npos) << err;
  EXPECT_NE(err.find("veda: a window keyed \"late\" is already open\n"), std::string::npos) << err;
  EXPECT_EQ(log.calls, (std::vector<std::string>{"main resumed", "late resumed", "main terminate", "late terminate"}));
  (void)main_host;
}

// ---- an app's window ----

struct BoxApp {
  int closes = 0;
};

veda::app::App<BoxApp> box_app() {
  veda::app::AppSpec<BoxApp> s;
  s.name = "Boxes";
  s.size = {200, 120};
  s.state = [] { return BoxApp{}; };
  s.view = [](BoxApp&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  return veda::app::App<BoxApp>(std::move(s));
}

TEST(AppWindow, ACloseRequestEndsTheRunAndAnIdleWindowCostsNothing) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  std::uint64_t turns_at_rest = 0, ticks_at_rest = 0, frames_at_rest = 0, frames_at_end = 0;
  veda::window::host::Host* host = nullptr;
  rig.loop->at(t0 + std::chrono::seconds(1), [&](SimLoop& l) {
    host = dynamic_cast<veda::window::host::Host*>(loop_ns::running()->hosts().at(0).get());
    turns_at_rest = l.turns();
    ticks_at_rest = l.vsync().ticks;
    frames_at_rest = host ? host->drawn_frames() : 0;
  });
  rig.loop->at(t0 + std::chrono::seconds(61), [&](SimLoop& l) {
    EXPECT_EQ(l.turns(), turns_at_rest + 2);  // the light rest ten seconds in, and this check
    EXPECT_EQ(l.vsync().ticks, ticks_at_rest);
    frames_at_end = host ? host->drawn_frames() : 0;
    ASSERT_EQ(l.windows().size(), 1u);
    l.inject(l.windows()[0]->id(), {.kind = platform::ui::WindowEvent::Kind::CloseRequested});
  });
  auto ran = box_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(rig.loop->reached_horizon());
  ASSERT_NE(host, nullptr);
  EXPECT_GE(frames_at_rest, 1u);
  EXPECT_EQ(frames_at_end, frames_at_rest);
}

// The light rest waits, up to a second, for a wake the program makes anyway: beside a check
// every second, a resting window adds no turn of its own.
TEST(AppWindow, ALightRestTakesTheWakeOfATimerDueSoonAfter) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  std::optional<platform::ui::run_loop::Timer> check;
  std::uint64_t fired = 0, fired_at_start = 0, turns_at_start = 0;
  veda::window::host::Host* host = nullptr;
  bool rested = false;
  // Out of phase with the window's first frame, so the rest falls between two firings.
  rig.loop->at(t0 + std::chrono::milliseconds(1500), [&](SimLoop& l) {
    host = dynamic_cast<veda::window::host::Host*>(loop_ns::running()->hosts().at(0).get());
    check = platform::ui::run_loop::repeating(std::chrono::seconds(1), [&] { ++fired; });
    turns_at_start = l.turns();
    fired_at_start = fired;
  });
  rig.loop->at(t0 + std::chrono::milliseconds(20'700), [&](SimLoop& l) {
    rested = host && host->rest_state().kind != veda::window::state::rest::RestState::Kind::Awake;
    EXPECT_EQ(l.turns() - turns_at_start, fired - fired_at_start + 1);  // the firings and this turn
    EXPECT_GE(fired - fired_at_start, 18u);
    check.reset();
    ASSERT_EQ(l.windows().size(), 1u);
    l.inject(l.windows()[0]->id(), {.kind = platform::ui::WindowEvent::Kind::CloseRequested});
  });
  auto ran = box_app().try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(rested);
}

TEST(RememberFrame, EveryLiveWindowGetsTheNameAndANulNameIsRefused) {
  EXPECT_FALSE(veda_mac::remember_frame("before any window"));
  platform::ui::sim::SimLoop loop;
  auto window = *loop.create_window({});
  veda_mac::adopt_window(window);
  EXPECT_TRUE(veda_mac::remember_frame("main"));
  EXPECT_EQ(veda_mac::frame_autosave_name(window->id()), "main");
  EXPECT_FALSE(veda_mac::remember_frame(std::string_view("ma\0in", 5)));
  EXPECT_EQ(veda_mac::frame_autosave_name(window->id()), "main");
  window.reset();
  EXPECT_FALSE(veda_mac::remember_frame("after the last window"));
}

TEST(AppWindow, TwoWindowsShareOneDeviceAndAnEmptyWindowGetsAOnePixelSurface) {
  struct Case {
    const char* log;
    std::size_t lines;
  };
  for (const Case c : {Case{"0", 0}, Case{"1", 1}}) {
    SCOPED_TRACE(c.log);
    sim_rig::SimRig rig;
    setenv("VEDA_GPU_LOG", c.log, 1);
    std::vector<veda::window::host::Host*> hosts;
    rig.loop->at(rig.loop->clock().now() + std::chrono::seconds(1), [&](SimLoop& l) {
      for (const auto& h : loop_ns::running()->hosts()) hosts.push_back(dynamic_cast<veda::window::host::Host*>(h.get()));
      ASSERT_EQ(hosts.size(), 2u);
      ASSERT_TRUE(hosts[0] && hosts[1] && hosts[0]->gpu() && hosts[1]->gpu());
      EXPECT_EQ(hosts[0]->gpu(), hosts[1]->gpu());
      ASSERT_TRUE(hosts[1]->win());
      EXPECT_EQ(hosts[1]->win()->config.width, 1u);
      EXPECT_EQ(hosts[1]->win()->config.height, 1u);
      l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
    });
    auto app = box_app();
    spec::WindowOptions empty;
    empty.size = {0, 0};
    empty.max_size = std::pair<float, float>{0, 0};
    app.windows.push_back(std::make_shared<spec::Erased<BoxApp>>(box_app(), "empty", empty, true));
    testing::internal::CaptureStderr();
    auto ran = std::move(app).try_run();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("VEDA_GPU_LOG");
    ASSERT_TRUE(ran) << ran.error();
    std::size_t lines = 0;
    for (std::size_t at = err.find("veda: a surface draws with "); at != std::string::npos;
         at = err.find("veda: a surface draws with ", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.lines) << err;
    EXPECT_EQ(hosts.size(), 2u);
  }
}

TEST(AppWindow, QuitHooksRunOnceOnEveryQuitPath) {
  enum class Path { ShellQuit, CloseWithQuit, QuitWake, LastWindowClosed };
  struct Case {
    const char* name;
    Path path;
  };
  const Case cases[] = {
      {"the app's quit action, through the shell", Path::ShellQuit},
      {"a close whose hook asks to quit, on a window that hides on close", Path::CloseWithQuit},
      {"a Quit wake", Path::QuitWake},
      {"the last window closed", Path::LastWindowClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    FakeLog log;
    // A host that does not keep the loop counts the hook runs.
    auto spy = fake("spy", log);
    spy->setup = [](FakeHost& h) { h.keeps = false; };
    veda::window::host::Host* host = nullptr;
    auto app = box_app();
    app.on_close = [&](BoxApp& state, veda::el::Tx&) {
      ++state.closes;
      if (c.path == Path::CloseWithQuit && host) host->app().rt_mut().host.window_action = 1;
    };
    spec::WindowOptions options = spec::options_of(app);
    options.hides_on_close = c.path == Path::CloseWithQuit;
    std::shared_ptr<spec::AnyWindowSpec> window = std::make_shared<spec::Erased<BoxApp>>(std::move(app), "main", options, false);
    const auto t0 = rig.loop->clock().now();
    rig.loop->set_horizon(t0 + std::chrono::seconds(10));
    rig.loop->at(t0 + std::chrono::milliseconds(100), [&](SimLoop& l) {
      host = dynamic_cast<veda::window::host::Host*>(loop_ns::running()->hosts().at(1).get());
      ASSERT_TRUE(host);
      switch (c.path) {
        case Path::ShellQuit:
          host->app().rt_mut().host.window_action = 1;
          host->shell(l);
          break;
        case Path::CloseWithQuit:
        case Path::LastWindowClosed:
          l.inject(l.windows().at(0)->id(), {.kind = platform::ui::WindowEvent::Kind::CloseRequested});
          break;
        case Path::QuitWake: l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}})); break;
      }
    });
    auto ran = loop_ns::run_configured(
        [&](const std::vector<spec::Display>&) {
          return std::vector<std::shared_ptr<spec::AnyWindowSpec>>{std::exchange(spy, nullptr), std::exchange(window, nullptr)};
        },
        veda::tooling::args::Args{}, false);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(rig.loop->reached_horizon());
    EXPECT_EQ(log.quit_hooks, 1);
  }
}

TEST(AppWindow, AnUpdateThatEndsTheLoopOrRelaunchesIsCarriedOutByTheShell) {
  enum class Ask { EndLoop, Quit, Relaunch };
  struct Case {
    const char* name;
    Ask ask;
    bool relaunch;  // the quit service was asked to start the app again
  };
  const Case cases[] = {
      {"an update ending the loop", Ask::EndLoop, false},
      {"an update quitting", Ask::Quit, false},
      {"a relaunch action", Ask::Relaunch, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    auto app = box_app();
    int closes = 0, closes_at_shell = -1;
    app.on_close = [&closes](BoxApp&, veda::el::Tx&) { ++closes; };
    bool relaunch = false;
    const spec::WindowOptions options = spec::options_of(app);
    std::shared_ptr<spec::AnyWindowSpec> window =
        std::make_shared<spec::Erased<BoxApp>>(std::move(app), "main", options, false);
    const auto t0 = rig.loop->clock().now();
    rig.loop->set_horizon(t0 + std::chrono::seconds(10));
    rig.loop->at(t0 + std::chrono::milliseconds(100), [&](SimLoop& l) {
      auto* host = dynamic_cast<veda::window::host::Host*>(loop_ns::running()->hosts().at(0).get());
      ASSERT_TRUE(host);
      if (c.ask == Ask::Relaunch) {
        host->app().rt_mut().host.window_action = 2;
      } else {
        host->app().with_driver([&](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver& d) {
          veda::el::Tx tx = core.begin_update(d);
          tx.window_action = c.ask == Ask::EndLoop ? 2 : 3;
          (void)core.finish_update(d, std::move(tx), false, false);
        });
      }
      host->shell(l);
      EXPECT_TRUE(l.exiting());
      EXPECT_EQ(host->app().rt().host.leave_request, veda::runtime::latch::NO_LEAVE);
      // Ends the quit here, so that the loop's own end starts no second instance.
      for (const auto e : veda::quit::send(veda::quit::Event::exit(), false))
        relaunch = relaunch || e == veda::quit::Effect::Relaunch;
      closes_at_shell = closes;
    });
    auto ran = loop_ns::run_configured(
        [&](const std::vector<spec::Display>&) {
          return std::vector<std::shared_ptr<spec::AnyWindowSpec>>{std::exchange(window, nullptr)};
        },
        veda::tooling::args::Args{}, false);
    veda::quit::reset();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(rig.loop->reached_horizon());
    // The window is left to the loop's end, never closed on the way.
    EXPECT_EQ(closes_at_shell, 0);
    EXPECT_EQ(relaunch, c.relaunch);
  }
}

}  // namespace
