// Window lifecycle on the simulated loop: show states, hides, the shell's bound, the
// first-frame gate and reveal lists, launchers, and GPU surface replacement.
#include "sim_rig.hpp"

#include <veda/host/platform/reopen.hpp>
#include <veda/host/app/app.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/labels.hpp>
#include <veda_media/video/shared.hpp>
#include <veda/host/open_url/incoming.hpp>
#include <platform/apple_events.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/el/popup_menu/macos.hpp>
#include <veda/host/platform/macos/window_shape.hpp>
#include <veda/host/input/fn_key.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/el/platform/accent.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <platform/accessibility_serving.hpp>
#include <platform/appearance.hpp>
#include <platform/sim/assistive_tool.hpp>
#include <veda/render/device.hpp>

#include <gpu/device.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/state/first_frame.hpp>
#include <veda/host/window/state/reveal.hpp>

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace spec = veda::window::spec;
namespace loop_ns = veda::window::event_loop;
namespace rv = veda::window::state::reveal;
namespace ff = veda::window::state::first_frame;
using veda::window::WakeEvent;
using veda::window::host::Host;
using veda::window::host::ShowState;
using platform::ui::sim::SimLoop;
using std::chrono::milliseconds;

// ---- the pure machines ----

std::vector<std::pair<int, int>> listed(rv::Effects effects) {
  std::vector<std::pair<int, int>> out;
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) out.emplace_back(static_cast<int>(e->code), e->arg);
  return out;
}

TEST(Reveal, EffectListsFollowTheKindOfShowAndTheWindow) {
  using K = rv::Kind;
  using C = rv::Condition;
  struct Case {
    const char* name;
    K kind;
    C condition;
    bool minimized;
    std::vector<std::pair<int, int>> effects;
  };
  const Case cases[] = {
      {"launcher without a window", K::Launcher, C::NoWindow, false, {}},
      {"quiet show without a window", K::Quiet, C::NoWindow, false, {{0, 0}, {4, 0}}},
      {"activating show without a window", K::Activating, C::NoWindow, true, {{0, 0}, {4, 0}}},
      {"activating show of a minimized window",
       K::Activating, C::ShownUncovered, true,
       {{0, 0}, {1, 0}, {3, 0}, {6, 0}, {7, 0}, {8, 1}, {9, 0}, {10, 0}, {11, 0}, {12, 0}}},
      {"quiet show of a hidden window orders it front without activating",
       K::Quiet, C::NotShown, false,
       {{0, 0}, {1, 0}, {3, 0}, {5, 0}, {7, 0}, {8, 1}, {9, 0}, {10, 0}, {12, 0}}},
      {"quiet show of a minimized covered window leaves it minimized",
       K::Quiet, C::ShownCovered, true, {{0, 0}, {3, 0}, {7, 0}, {8, 1}, {9, 0}, {10, 0}, {12, 0}}},
      {"activating show of a shown window", K::Activating, C::ShownUncovered, false,
       {{0, 0}, {3, 0}, {8, 1}, {9, 0}, {10, 0}, {11, 0}, {12, 0}}},
      {"launcher show of a hidden window", K::Launcher, C::NotShown, false,
       {{2, 0}, {3, 0}, {5, 1}, {8, 1}, {9, 0}, {10, 0}, {13, 0}}},
      {"launcher show of a shown window", K::Launcher, C::ShownUncovered, false,
       {{5, 1}, {8, 1}, {9, 0}, {10, 0}, {13, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(rv::Reveal::effects(c.kind, rv::flags(c.condition, c.minimized))), c.effects);
  }
}

TEST(FirstFrame, GateStepsShowOnlyOnceAFreshFrameIsPresentedOrTheDeadlineFindsOneSeen) {
  const base::Instant t0{5'000'000'000};
  const base::Instant t1 = t0 + milliseconds(100);
  using P = ff::Phase;
  struct Step {
    ff::Event event;
    bool show;
    P phase;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"presented before the deadline shows at completion",
       {{ff::Prepare{t0}, false, P::Waiting},
        {ff::RequestReveal{false, false, t0}, false, P::Waiting},
        {ff::FramePresented{}, false, P::Presented},
        {ff::Complete{}, true, P::Presented}}},
      {"pending work defers the show to the frame after it",
       {{ff::Prepare{t0}, false, P::Waiting},
        {ff::RequestReveal{true, false, t0}, false, P::Waiting},
        {ff::FramePresented{}, false, P::Presented},
        {ff::Complete{}, true, P::Presented},
        {ff::Seen{}, false, P::Presented},
        {ff::RequestReveal{true, false, t1}, false, P::Waiting},
        {ff::FramePresented{}, false, P::Presented},
        {ff::Complete{}, true, P::Presented},
        {ff::RequestReveal{false, false, t1}, true, P::Presented}}},
      {"a shown window shows at once", {{ff::RequestReveal{true, true, t0}, true, P::Idle}}},
      {"the deadline without a seen frame shows nothing",
       {{ff::Prepare{t0}, false, P::Waiting},
        {ff::RequestReveal{false, false, t0}, false, P::Waiting},
        {ff::Expire{}, false, P::Idle},
        {ff::FramePresented{}, false, P::Presented},
        {ff::Complete{}, true, P::Presented}}},
      {"the deadline shows a window seen before",
       {{ff::Seen{}, false, P::Idle},
        {ff::Prepare{t0}, false, P::Waiting},
        {ff::RequestReveal{true, false, t0}, false, P::Waiting},
        {ff::Expire{}, true, P::Presented},
        {ff::Expire{}, false, P::Presented}}},
      {"cancel forgets the reveal",
       {{ff::Prepare{t0}, false, P::Waiting},
        {ff::RequestReveal{false, false, t0}, false, P::Waiting},
        {ff::Cancel{}, false, P::Waiting},
        {ff::FramePresented{}, false, P::Presented},
        {ff::Complete{}, false, P::Presented}}},
      {"a fresh frame is wanted again",
       {{ff::Prepare{t0}, false, P::Waiting},
        {ff::FramePresented{}, false, P::Presented},
        {ff::FreshFrameWanted{}, false, P::Waiting},
        {ff::Complete{}, false, P::Presented},
        {ff::FreshFrameWanted{}, false, P::Idle}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = ff::FirstFrame::created(t0);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      auto effects = ff::FirstFrame::step(gate, c.steps[i].event);
      bool show = false;
      auto it = std::move(effects).into_iter();
      while (auto e = it.next()) show = show || *e == ff::FirstFrameEffect::Show;
      EXPECT_EQ(show, c.steps[i].show);
      EXPECT_EQ(gate.phase, c.steps[i].phase);
    }
  }
}

TEST(FirstFrame, ReadinessIsReportedOncePerCreationAtTheEarliestTime) {
  const base::Instant t0{5'000'000'000};
  auto gate = ff::FirstFrame::created(t0);
  EXPECT_FALSE(gate.ready_due(t0 + milliseconds(999)));
  EXPECT_TRUE(gate.ready_due(t0 + milliseconds(1000)));
  ff::FirstFrame::step(gate, ff::NoteReady{t0 + milliseconds(300)});
  ff::FirstFrame::step(gate, ff::NoteReady{t0 + milliseconds(600)});
  EXPECT_TRUE(gate.ready_due(t0 + milliseconds(300)));
  EXPECT_TRUE(gate.take_ready());
  EXPECT_FALSE(gate.take_ready());
  ff::FirstFrame::step(gate, ff::NoteReady{t0});
  EXPECT_FALSE(gate.ready_due(t0 + std::chrono::seconds(5)));
}

// ---- hosts on the simulated loop ----

struct Counts {
  int closes = 0;
  int quits = 0;
  int ready = 0;
};

struct Plain {};

veda::app::App<Plain> plain_app(Counts& counts) {
  veda::app::AppSpec<Plain> s;
  s.name = "Plain";
  s.size = {200, 120};
  s.state = [] { return Plain{}; };
  s.view = [](Plain&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  veda::app::App<Plain> app(std::move(s));
  app.on_close = [&counts](Plain&, veda::el::Tx&) { ++counts.closes; };
  app.on_quit = [&counts](Plain&, veda::el::Tx&) { ++counts.quits; };
  app.on_ready = [&counts](const veda::window::handle::WindowHandle&) { ++counts.ready; };
  return app;
}

// Runs one window of these options; each step runs at its time after the start with the host
// (null once it is gone); a Quit wake ends the run after the last one.
struct Window {
  spec::WindowOptions options;
  bool show_at_start = true;
  std::function<void(veda::app::App<Plain>&)> adjust;
};
using Body = std::function<void(Host*, SimLoop&)>;

Host* host_of(std::size_t index = 0) {
  auto* windows = loop_ns::running();
  if (!windows || windows->hosts().size() <= index) return nullptr;
  return dynamic_cast<Host*>(windows->hosts()[index].get());
}

std::expected<void, std::string> run_window(sim_rig::SimRig& rig, Counts& counts, Window w,
                                            std::vector<std::pair<milliseconds, Body>> steps) {
  const auto t0 = rig.loop->clock().now();
  milliseconds last{0};
  for (auto& [at, body] : steps) {
    rig.loop->at(t0 + at, [body = std::move(body)](SimLoop& l) { body(host_of(), l); });
    last = std::max(last, at);
  }
  rig.loop->at(t0 + last + milliseconds(1), [](SimLoop& l) {
    if (!l.exiting()) l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
  });
  rig.loop->set_horizon(t0 + last + std::chrono::seconds(5));
  auto app = plain_app(counts);
  app.show_at_start = w.show_at_start;
  if (w.adjust) w.adjust(app);
  auto window = std::make_shared<spec::Erased<Plain>>(std::move(app), "main", w.options, false);
  return loop_ns::run_configured(
      [window](const std::vector<spec::Display>&) mutable -> std::vector<std::shared_ptr<spec::AnyWindowSpec>> {
        if (!window) return {};
        return {std::exchange(window, nullptr)};
      },
      veda::tooling::args::Args{}, false);
}

TEST(WindowLifecycle, AWindowHostSwitchesMediaPlaybackOn) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  bool on = false;
  auto ran = run_window(rig, counts, w, {{milliseconds(50), [&](Host* h, SimLoop&) {
                                            ASSERT_TRUE(h);
                                            on = veda_media::video::PLAYBACK.load();
                                          }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(on);
}

TEST(WindowLifecycle, ShowHideAndCloseMoveBetweenTheFourStates) {
  enum class Op { Show, Hide, Close, GiveUp };
  struct Case {
    const char* name;
    bool hides_on_close;
    bool show_at_start;
    std::vector<Op> ops;
    ShowState want;
    int closes;
  };
  const Case cases[] = {
      {"not shown without a window: close changes nothing", false, false, {Op::Close}, ShowState::NotShown, 0},
      {"not shown: a show shows", false, false, {Op::Show}, ShowState::Shown, 0},
      {"shown: hide hides", false, true, {Op::Hide}, ShowState::Hidden, 0},
      {"shown: giving the surface up hides", false, true, {Op::GiveUp}, ShowState::Hidden, 0},
      {"shown, hiding on close: close hides", true, true, {Op::Close}, ShowState::Hidden, 1},
      {"shown: close closes", false, true, {Op::Close}, ShowState::Closed, 1},
      {"hidden: close closes", false, true, {Op::Hide, Op::Close}, ShowState::Closed, 1},
      {"hidden, hiding on close: close changes nothing", true, true, {Op::Hide, Op::Close}, ShowState::Hidden, 0},
      {"closed: a second close runs no hook", false, true, {Op::Close, Op::Close}, ShowState::Closed, 1},
      {"closed: a show is ignored", false, true, {Op::Close, Op::Show}, ShowState::Closed, 1},
      {"hidden: a show shows again", false, true, {Op::Hide, Op::Show}, ShowState::Shown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.options.hides_on_close = c.hides_on_close;
    w.show_at_start = c.show_at_start;
    std::optional<ShowState> got;
    bool window_visible = false;
    int closes = -1;  // by the operations; ending the run may close the window again
    testing::internal::CaptureStderr();
    auto ran = run_window(rig, counts, w,
                          {{milliseconds(100), [&](Host* h, SimLoop& l) {
                              ASSERT_TRUE(h);
                              for (Op op : c.ops) {
                                switch (op) {
                                  case Op::Show: h->window_request(l, {}); break;
                                  case Op::Hide: h->hide(); break;
                                  case Op::Close: h->close(l); break;
                                  case Op::GiveUp: h->give_up_surface("the test took the surface"); break;
                                }
                              }
                              got = h->show_state();
                              window_visible = h->win() && h->win()->window->is_visible();
                              closes = counts.closes;
                            }}});
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(window_visible, c.want == ShowState::Shown);
    EXPECT_EQ(closes, c.closes);
  }
}

// Ending the run terminates every host: a hidden one that only hides on close stays, as does one
// never shown; any other closes and runs its close hook once.
TEST(WindowLifecycle, TerminateClosesAllButWindowsKeptForAReopen) {
  struct Case {
    const char* name;
    bool hides_on_close;
    bool show_at_start;
    bool hide;
    int closes;
  };
  const Case cases[] = {
      {"hidden, hiding on close: survives", true, true, true, 0},
      {"hidden: closes", false, true, true, 1},
      {"shown: closes", false, true, false, 1},
      {"never shown, without a window: survives", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.options.hides_on_close = c.hides_on_close;
    w.show_at_start = c.show_at_start;
    int before = -1;
    testing::internal::CaptureStderr();
    auto ran = run_window(rig, counts, w, {{milliseconds(100), [&](Host* h, SimLoop&) {
                                              ASSERT_TRUE(h);
                                              if (c.hide) h->hide();
                                              before = counts.closes;
                                            }}});
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(before, 0);
    EXPECT_EQ(counts.closes, c.closes);
  }
}

// A traced plain window run under `args` until the loop quits at 700 ms: its trace lines (the
// file is removed after) and what it printed.
struct TracedRun {
  std::vector<std::string> lines;
  std::string err;
};
TracedRun run_traced(sim_rig::SimRig& rig, Counts& counts, const veda::tooling::args::Args& args) {
  const auto t0 = rig.loop->clock().now();
  rig.loop->at(t0 + milliseconds(700), [](SimLoop& l) {
    if (!l.exiting()) l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
  });
  rig.loop->set_horizon(t0 + std::chrono::seconds(5));
  auto window = std::make_shared<spec::Erased<Plain>>(plain_app(counts), "main", spec::WindowOptions{}, false);
  testing::internal::CaptureStderr();
  auto ran = loop_ns::run_configured(
      [window](const std::vector<spec::Display>&) mutable -> std::vector<std::shared_ptr<spec::AnyWindowSpec>> {
        if (!window) return {};
        return {std::exchange(window, nullptr)};
      },
      args, false);
  TracedRun out;
  out.err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran) << ran.error();
  std::ifstream in(*args.trace);
  for (std::string line; std::getline(in, line);) out.lines.push_back(line);
  std::filesystem::remove(*args.trace);
  return out;
}

// A traced window writes its header and one line per drawn frame; after --frames N lines it
// stops drawing and closes, and the trace prints its statistics line.
TEST(WindowTrace, FramesNTracesExactlyNFramesThenTheWindowCloses) {
  sim_rig::SimRig rig;
  Counts counts;
  const auto path =
      std::filesystem::path(testing::TempDir()) / ("veda-host-trace-" + std::to_string(::getpid()) + ".jsonl");
  veda::tooling::args::Args args;
  args.native = true;
  args.trace = path.string();
  args.frames = 3;
  const auto t0 = rig.loop->clock().now();
  std::vector<ShowState> states;
  for (int i = 1; i <= 5; ++i)
    rig.loop->at(t0 + milliseconds(100 * i), [&](SimLoop& l) {
      Host* h = host_of();
      if (!h) return;
      h->draw(l, true);
      states.push_back(h->show_state());
    });
  const auto [lines, err] = run_traced(rig, counts, args);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("\"type\":\"header\""), std::string::npos) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].find("\"n\":1"), std::string::npos) << lines[i];
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), ShowState::Closed);
  EXPECT_EQ(counts.closes, 1);
  EXPECT_NE(err.find("veda: frames main: "), std::string::npos) << err;
}

// A traced run of --frames 5. Each frame's drawable reaches the screen within 1 ms of its
// submission with the next outcome (true: presented, false: discarded); once they run out, no
// present is reported, as for the last frame, whose presents are settled at once. Its trace
// lines and standard error.
TracedRun traced_run(bool reports, std::vector<bool> outcomes) {
  sim_rig::SimRig rig;
  Counts counts;
  const auto path =
      std::filesystem::path(testing::TempDir()) / ("veda-present-trace-" + std::to_string(::getpid()) + ".jsonl");
  veda::tooling::args::Args args;
  args.native = true;
  args.trace = path.string();
  args.frames = 5;
  rig.loop->on_window_created = [reports](platform::ui::sim::SimWindow& w) { w.reports_presents = reports; };
  const auto t0 = rig.loop->clock().now();
  for (int i = 1; i <= 6; ++i)
    rig.loop->at(t0 + milliseconds(100 * i), [](SimLoop& l) {
      if (Host* h = host_of()) h->draw(l, true);
    });
  std::size_t next = 0;
  for (int ms = 1; ms < 700; ++ms)
    rig.loop->at(t0 + milliseconds(ms), [&](SimLoop& l) {
      for (const auto& w : l.windows()) {
        auto& d = w->sim_drawables();
        if (d.pending() == 0 || next >= outcomes.size()) continue;
        d.present_pending(outcomes[next++] ? d.media_now() : 0);
      }
    });
  return run_traced(rig, counts, args);
}

// The text after `key` in a line up to the next comma or brace; none without the key.
std::optional<std::string> field(const std::string& line, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\":";
  const auto at = line.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  const auto from = at + quoted.size();
  return line.substr(from, line.find_first_of(",}", from) - from);
}

// Present times come from the window's present log on the server's thread: a presented frame
// carries its time and the interval since the previous presented one, a discarded one null, and
// one never reported nothing; a surface without present times says so once and traces without.
TEST(WindowTrace, LinesCarryThePresentTimesTheWindowsSurfaceReports) {
  const auto number = [](const std::optional<std::string>& v) { return std::stod(v.value_or("nan")); };
  {
    SCOPED_TRACE("presents arrive");
    const auto run = traced_run(true, {true, true, false, true});
    ASSERT_EQ(run.lines.size(), 6u);
    std::vector<std::string> lines(run.lines.begin() + 1, run.lines.end());
    // Each present follows its frame's submission by at most the 1 ms of the test's polling.
    for (const std::size_t i : {0u, 1u, 3u}) {
      const double at = number(field(lines[i], "present_ms"));
      const double t = number(field(lines[i], "t"));
      EXPECT_GE(at, t) << lines[i];
      EXPECT_LE(at, t + 1) << lines[i];
    }
    EXPECT_EQ(field(lines[0], "present_dt_ms"), std::nullopt) << lines[0];
    EXPECT_NEAR(number(field(lines[1], "present_dt_ms")),
                number(field(lines[1], "present_ms")) - number(field(lines[0], "present_ms")), 1e-9)
        << lines[1];
    EXPECT_EQ(field(lines[2], "present_ms"), "null") << lines[2];
    EXPECT_EQ(field(lines[2], "present_dt_ms"), std::nullopt) << lines[2];
    EXPECT_EQ(field(lines[3], "present_dt_ms"), std::nullopt) << "after a discarded frame: " << lines[3];
    EXPECT_EQ(field(lines[4], "present_ms"), std::nullopt) << "never reported: " << lines[4];
    EXPECT_NE(run.err.find("present: 5 frames, 3 presented, 1 skipped at 60 Hz"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("reports no present times"), std::string::npos) << run.err;
  }
  {
    SCOPED_TRACE("a surface without present times");
    const auto run = traced_run(false, {true, true, true, true});
    ASSERT_EQ(run.lines.size(), 6u);
    for (std::size_t i = 1; i < run.lines.size(); ++i) EXPECT_EQ(field(run.lines[i], "present_ms"), std::nullopt);
    const std::string message = "veda: trace: this surface reports no present times\n";
    const auto first = run.err.find(message);
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(message, first + 1), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("present: "), std::string::npos) << run.err;
  }
}

// A reopen (a second launch, a click on the app's icon) asks the app first: a hook that deals
// with it keeps the hidden window hidden; without one, or when it declines, the window comes
// forward.
TEST(WindowLifecycle, AReopenAsksTheAppsHookBeforeBringingAHiddenWindowForward) {
  struct Case {
    const char* name;
    std::optional<bool> answer;  // none: no hook
    ShowState want;
  };
  const Case cases[] = {
      {"no hook", std::nullopt, ShowState::Shown},
      {"the hook deals with it", true, ShowState::Hidden},
      {"the hook declines", false, ShowState::Shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.options.hides_on_close = true;
    std::vector<bool> asked;  // each call's has-visible-windows
    if (c.answer)
      w.adjust = [&asked, answer = *c.answer](veda::app::App<Plain>& app) {
        app.on_reopen = [&asked, answer](Plain&, bool visible) {
          asked.push_back(visible);
          return answer;
        };
      };
    std::optional<ShowState> after;
    auto ran = run_window(rig, counts, w,
                          {{milliseconds(100),
                            [](Host* h, SimLoop& l) {
                              ASSERT_TRUE(h);
                              h->hide();
                              l.proxy()->send(std::any(WakeEvent{WakeEvent::Reopen{}}));
                            }},
                           {milliseconds(200), [&](Host* h, SimLoop&) { after = h ? h->show_state() : ShowState::Closed; }}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(after, c.want);
    EXPECT_EQ(asked, c.answer ? std::vector<bool>{false} : std::vector<bool>{});
  }
}

// Where no icon can be clicked, a second launch asks for the reopen through the handler the
// running loop installs; the app's hook hears it, and once the loop has ended nobody listens.
TEST(WindowLifecycle, ASecondLaunchsRequestReachesTheReopenHookWhileTheLoopRuns) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  w.options.hides_on_close = true;
  std::vector<bool> asked;
  w.adjust = [&asked](veda::app::App<Plain>& app) {
    app.on_reopen = [&asked](Plain&, bool visible) {
      asked.push_back(visible);
      return true;
    };
  };
  bool requested = false;
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(100),
                          [&](Host* h, SimLoop&) {
                            ASSERT_TRUE(h);
                            requested = veda::platform::reopen::request();
                          }},
                         {milliseconds(200), [](Host*, SimLoop&) {}}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(requested);
  EXPECT_EQ(asked, std::vector<bool>{true});  // the window shows
  EXPECT_FALSE(veda::platform::reopen::request());
}

TEST(WindowLifecycle, TwoHidesTakeOneSequenceNumberAndAHiddenLauncherKeepsItsWindow) {
  struct Case {
    const char* name;
    bool launcher;
  };
  for (const Case c : {Case{"a plain window", false}, Case{"a launcher", true}}) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.options.launcher = c.launcher;
    w.options.release_when_hidden = true;  // a launcher keeps its window even so
    std::uint64_t first = 0, second = 0, next = 0;
    bool redraw = false, has_window = false;
    auto ran = run_window(rig, counts, w,
                          {{milliseconds(500), [&](Host* h, SimLoop& l) {
                              ASSERT_TRUE(h);
                              ASSERT_EQ(h->show_state(), ShowState::Shown);
                              for (auto& win : l.windows()) (void)win->take_redraw();
                              h->hide();
                              first = h->hide_seq();
                              h->hide();
                              second = h->hide_seq();
                              next = veda::window::host::next_hide();
                              has_window = h->win() != nullptr;
                              redraw = has_window && l.windows().at(0)->redraw_pending();
                            }}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_GT(first, 0u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(next, first + 1);
    EXPECT_EQ(has_window, c.launcher);
    EXPECT_EQ(redraw, c.launcher);
  }
}

TEST(WindowLifecycle, ShellStopsAfterEightPassesWhileTheAppKeepsAsking) {
  struct Case {
    const char* name;
    bool keeps_asking;
    std::uint32_t passes;
  };
  for (const Case c : {Case{"one request", false, 1}, Case{"a request after every minimize", true, 8}}) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    std::uint32_t passes = 0;
    bool minimized = false;
    auto ran = run_window(rig, counts, {},
                          {{milliseconds(100), [&](Host* h, SimLoop& l) {
                              ASSERT_TRUE(h);
                              auto& core = h->app().rt_mut();
                              if (c.keeps_asking)
                                l.windows().at(0)->on_set_minimized = [&core](platform::ui::sim::SimWindow&) {
                                  core.host.window_request |= 1;
                                };
                              core.host.window_request |= 1;
                              h->shell(l);
                              passes = h->shell_passes();
                              minimized = l.windows().at(0)->is_minimized();
                              l.windows().at(0)->on_set_minimized = nullptr;
                            }}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(passes, c.passes);
    EXPECT_TRUE(minimized);
  }
}

TEST(Launcher, ShowsAfterItsFirstPresentElseReportsTheTwoSecondError) {
  const std::string late = "launcher first frame was not ready within two seconds";
  struct Case {
    const char* name;
    std::size_t missed;  // acquires that time out before one succeeds
  };
  for (const Case c : {Case{"a frame at once", 0}, Case{"no frame for three seconds", 100000}}) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.options.launcher = true;
    rig.recording.control->surface_answers(std::vector<gpu::SurfaceStatus>(c.missed, gpu::SurfaceStatus::Timeout));
    std::vector<std::optional<std::string>> errors;
    std::vector<bool> shown;
    const auto look = [&](Host* h, SimLoop&) {
      ASSERT_TRUE(h);
      errors.push_back(h->shared()->window_error());
      shown.push_back(h->show_state() == ShowState::Shown && h->win() && h->win()->window->is_visible());
    };
    auto ran = run_window(rig, counts, w,
                          {{milliseconds(1500), look},
                           {milliseconds(2500), look},
                           {milliseconds(3000),
                            [&](Host* h, SimLoop& l) {
                              ASSERT_TRUE(h);
                              rig.recording.control->surface_answers({});
                              l.windows().at(0)->request_redraw();
                            }},
                           {milliseconds(3100), look}});
    ASSERT_TRUE(ran) << ran.error();
    using E = std::vector<std::optional<std::string>>;
    if (c.missed == 0) {
      EXPECT_EQ(shown, (std::vector<bool>{true, true, true}));
      EXPECT_EQ(errors, (E{std::nullopt, std::nullopt, std::nullopt}));
    } else {
      // The reveal stays asked for: the frame that comes later shows the window and clears the error.
      EXPECT_EQ(shown, (std::vector<bool>{false, false, true}));
      EXPECT_EQ(errors, (E{std::nullopt, late, std::nullopt}));
    }
    EXPECT_EQ(counts.ready, 1);
  }
}

// ---- GPU surface replacement ----

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SurfaceReplacement, FailedAttemptsRetryAtOneAndTwoHundredMillisecondsThenGiveUp) {
  sim_rig::SimRig rig;
  Counts counts;
  struct Seen {
    std::uint8_t count;
    bool surface_ok;
    ShowState state;
  };
  std::vector<Seen> seen;
  const auto look = [&](Host* h, SimLoop&) {
    ASSERT_TRUE(h);
    seen.push_back({h->replace_count(), h->win() && h->win()->surface_ok, h->show_state()});
  };
  std::optional<std::string> error;
  testing::internal::CaptureStderr();
  auto ran = run_window(
      rig, counts, {},
      {{milliseconds(100),
        [&](Host* h, SimLoop& l) {
          // The device is lost and no new surface can be made.
          ASSERT_TRUE(h && h->gpu());
          veda::window::host::services().surface_fault = [] { return std::optional<std::string>("no surface today"); };
          gpu::recording::lose_device(*h->gpu()->device, "the test pulled the GPU");
          (void)h->gpu()->device->poll({});  // the lost callback has run
          l.windows().at(0)->request_redraw();  // attempt 1, at 100
        }},
       {milliseconds(150), look},
       {milliseconds(160), [&](Host*, SimLoop& l) { l.windows().at(0)->request_redraw(); }},  // too early
       {milliseconds(190), look},
       {milliseconds(250), look},  // attempt 2 ran at 200
       {milliseconds(390), look},
       {milliseconds(450), [&](Host* h, SimLoop& l) {  // attempt 3 at 400 gave up
          look(h, l);
          error = h->shared()->window_error();
        }}});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].count, 1);
  EXPECT_FALSE(seen[0].surface_ok);
  EXPECT_EQ(seen[1].count, 1);
  EXPECT_EQ(seen[2].count, 2);
  EXPECT_EQ(seen[3].count, 2);
  EXPECT_EQ(seen[3].state, ShowState::Shown);
  EXPECT_EQ(seen[4].state, ShowState::Hidden);
  EXPECT_EQ(count_of(err, "veda: could not replace the window's GPU surface, trying again: no surface today\n"), 2u)
      << err;
  EXPECT_EQ(count_of(err, "veda: the window's GPU surface could not be replaced: no surface today\n"), 1u) << err;
  EXPECT_EQ(error, "the window's GPU surface could not be replaced: no surface today");
}

TEST(SurfaceReplacement, FramesThatNeverReachTheScreenGiveUpAfterThreeReplacements) {
  sim_rig::SimRig rig;
  Counts counts;
  std::vector<std::pair<milliseconds, Body>> steps;
  std::vector<std::uint8_t> counts_seen;
  // Each time the device is lost, and the new surface only ever times out.
  for (int i = 0; i < 4; ++i)
    steps.push_back({milliseconds(100 + 50 * i), [&](Host* h, SimLoop& l) {
                       if (!h || !h->win()) return;
                       counts_seen.push_back(h->replace_count());
                       if (h->gpu()) {
                         gpu::recording::lose_device(*h->gpu()->device, "lost again");
                         (void)h->gpu()->device->poll({});  // the lost callback has run
                       }
                       rig.recording.control->surface_answers(
                           std::vector<gpu::SurfaceStatus>(1000, gpu::SurfaceStatus::Timeout));
                       l.windows().at(0)->request_redraw();
                     }});
  std::optional<ShowState> state;
  std::optional<std::string> error;
  steps.push_back({milliseconds(400), [&](Host* h, SimLoop&) {
                     state = h->show_state();
                     error = h->shared()->window_error();
                   }});
  testing::internal::CaptureStderr();
  auto ran = run_window(rig, counts, {}, std::move(steps));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  const std::string text = "the window's GPU surface was replaced 3 times without a frame reaching the screen";
  EXPECT_EQ(counts_seen, (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(state, ShowState::Hidden);
  EXPECT_EQ(error, text);
  EXPECT_EQ(count_of(err, "veda: " + text + "\n"), 1u) << err;
  EXPECT_EQ(count_of(err, "trying again"), 0u) << err;
}

TEST(SurfaceReplacement, ATransparentWindowOnAnOpaqueOnlyAdapterDrawsOpaque) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  w.options.transparent = true;
  std::optional<bool> translucent;
  testing::internal::CaptureStderr();
  auto ran = run_window(rig, counts, w, {{milliseconds(100), [&](Host* h, SimLoop&) {
                                            ASSERT_TRUE(h && h->win());
                                            translucent = h->app().rt().host.translucent;
                                          }}});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(translucent, false);
  EXPECT_EQ(count_of(err, "transparency unavailable for main; using an opaque window\n"), 1u) << err;
}

// ---- creation ----

platform::ui::sim::SimWindow* sim_window(Host* h) {
  return h && h->win() ? dynamic_cast<platform::ui::sim::SimWindow*>(h->win()->window.get()) : nullptr;
}

TEST(WindowCreation, SpecSettingsReachTheNativeWindow) {
  struct Seen {
    platform::ui::WindowAttributes attributes;
    platform::ui::WindowSettings settings;
    bool hit = true;
    std::optional<std::pair<float, float>> lights;
  };
  struct Case {
    const char* name;
    std::function<void(spec::WindowOptions&)> set;
    std::function<void(const Seen&)> check;
  };
  const Case cases[] = {
      {"native settings in full, capture exclusion as sharing none",
       [](spec::WindowOptions& o) {
         o.native = {false, 3, 0x41u, true};
       },
       [](const Seen& s) {
         EXPECT_EQ(s.settings, (platform::ui::WindowSettings{false, 3, 0x41u, 0}));
       }},
      {"capture allowed is read-only sharing; absent settings stay the system's",
       [](spec::WindowOptions& o) { o.native.capture_excluded = false; },
       [](const Seen& s) { EXPECT_EQ(s.settings, (platform::ui::WindowSettings{{}, {}, {}, 1})); }},
      {"a custom title bar of 38 points: transparent bar, lights at (16, 12)",
       [](spec::WindowOptions& o) { o.title_bar = spec::TitleBar{38, std::nullopt}; },
       [](const Seen& s) {
         EXPECT_TRUE(s.attributes.transparent_title_bar);
         EXPECT_EQ(s.lights, (std::pair<float, float>{16, 12}));
       }},
      {"an undecorated window keeps no title bar even with a custom one",
       [](spec::WindowOptions& o) {
         o.undecorated = true;
         o.title_bar = spec::TitleBar{29, std::nullopt};
       },
       [](const Seen& s) {
         EXPECT_FALSE(s.attributes.transparent_title_bar);
         EXPECT_FALSE(s.attributes.decorations);
         EXPECT_EQ(s.lights, (std::pair<float, float>{16, 8}));
       }},
      {"chrome asking for a transparent bar",
       [](spec::WindowOptions& o) { o.chrome.transparent_title_bar = true; },
       [](const Seen& s) { EXPECT_TRUE(s.attributes.transparent_title_bar); }},
      {"a maximized start state at the first creation",
       [](spec::WindowOptions& o) { o.start_state = spec::StartState::FullScreenMaximized; },
       [](const Seen& s) {
         EXPECT_TRUE(s.attributes.maximized);
         EXPECT_TRUE(s.attributes.full_screen);
       }},
      {"a start state needs a resizable window",
       [](spec::WindowOptions& o) {
         o.start_state = spec::StartState::Maximized;
         o.resizable = false;
       },
       [](const Seen& s) {
         EXPECT_FALSE(s.attributes.maximized);
         EXPECT_EQ(s.attributes.buttons, 3);
       }},
      {"click-through turns the pointer hit test off",
       [](spec::WindowOptions& o) { o.click_through = true; },
       [](const Seen& s) { EXPECT_FALSE(s.hit); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    c.set(w.options);
    std::optional<Seen> seen;
    auto ran = run_window(rig, counts, w, {{milliseconds(50), [&](Host* h, SimLoop&) {
                                              auto* sw = sim_window(h);
                                              ASSERT_TRUE(sw);
                                              seen = Seen{sw->attributes(), sw->settings, sw->cursor_hittest,
                                                          h->traffic_lights()};
                                            }}});
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_TRUE(seen);
    c.check(*seen);
  }
}

TEST(WindowCreation, AStartStateAppliesOnlyAtTheFirstCreation) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  w.options.start_state = spec::StartState::Maximized;
  w.options.release_when_hidden = true;
  std::vector<bool> maximized;
  const auto look = [&](Host* h, SimLoop&) {
    auto* sw = sim_window(h);
    ASSERT_TRUE(sw);
    maximized.push_back(sw->attributes().maximized);
  };
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(50), look},
                         {milliseconds(100), [](Host* h, SimLoop&) {
                            h->hide();
                            EXPECT_FALSE(h->win());
                          }},
                         {milliseconds(150), [](Host* h, SimLoop& l) { h->window_request(l, {}); }},
                         {milliseconds(200), look}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(maximized, (std::vector<bool>{true, false}));
}

TEST(WindowCreation, AFailedClickThroughIsReportedAndTheWindowStillOpens) {
  sim_rig::SimRig rig;
  rig.loop->on_window_created = [](platform::ui::sim::SimWindow& w) { w.hittest_error = "no input shape"; };
  Counts counts;
  Window w;
  w.options.click_through = true;
  bool opened = false;
  testing::internal::CaptureStderr();
  auto ran = run_window(rig, counts, w, {{milliseconds(50), [&](Host* h, SimLoop&) { opened = h && h->win(); }}});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(opened);
  EXPECT_EQ(count_of(err, "click-through unavailable for main: no input shape\n"), 1u) << err;
}

TEST(WindowCreation, APlacedWindowMovesToItsFrameAndTheRuntimeLearnsItsOrigin) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  spec::PlaceRequest place;
  place.frame = std::array<float, 4>{100, 50, 200, 120};
  w.options.place = place;
  std::optional<platform::screens::AppKitRect> frame;
  std::optional<std::array<float, 2>> origin;
  auto ran = run_window(rig, counts, w, {{milliseconds(50), [&](Host* h, SimLoop&) {
                                            ASSERT_TRUE(h && h->win());
                                            frame = h->win()->window->frame();
                                            origin = h->app().rt().rect_reports.origin;
                                          }}});
  ASSERT_TRUE(ran) << ran.error();
  // The simulated screen is 1440 x 900 points at the origin.
  EXPECT_EQ(frame, (platform::screens::AppKitRect{100, 900 - 50 - 120, 200, 120}));
  EXPECT_EQ(origin, (std::array<float, 2>{100, 50}));
}

TEST(WindowCreation, ALinearBlendSwitchGivesTheSurfaceItsNonSrgbView) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  std::vector<gpu::TextureFormat> views;
  std::uint64_t frames_before = 0, frames_after = 0;
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(50), [&](Host* h, SimLoop&) {
                            ASSERT_TRUE(h && h->win());
                            frames_before = h->drawn_frames();
                            h->app().rt_mut().host.linear_blend = true;
                            h->win()->window->request_redraw();
                          }},
                         {milliseconds(100), [&](Host* h, SimLoop&) {
                            ASSERT_TRUE(h && h->win());
                            views = h->win()->config.view_formats;
                            frames_after = h->drawn_frames();
                          }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GT(frames_after, frames_before);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_FALSE(gpu::is_srgb(views[0]));
}

TEST(EventLoop, OpenInactiveIsReadAtTheStartOfARunUnlessTheAppIsAnAccessory) {
  struct Case {
    const char* name;
    const char* value;  // null: unset
    bool accessory;
    bool inactive;
  };
  const Case cases[] = {
      {"unset", nullptr, false, false},
      {"empty still opens inactive", "", false, true},
      {"any value", "0", false, true},
      {"an accessory does not read it", "1", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) ::setenv("VEDA_OPEN_INACTIVE", c.value, 1);
    else ::unsetenv("VEDA_OPEN_INACTIVE");
    sim_rig::SimRig rig;
    rig.loop->set_horizon(rig.loop->clock().now() + std::chrono::seconds(1));
    // With no window the run ends at once; the setting stays for the run's windows to read.
    auto ran = loop_ns::run_configured([](const std::vector<spec::Display>&) {
      return std::vector<std::shared_ptr<spec::AnyWindowSpec>>{};
    }, veda::tooling::args::Args{}, c.accessory);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(loop_ns::open_inactive(), c.inactive);
  }
  ::unsetenv("VEDA_OPEN_INACTIVE");
}

TEST(WindowAppBridge, ReopenAnswersAfterTheNextDrainAndHooksRunOnlyWhenSet) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  std::vector<std::string> seen;
  auto ran = run_window(rig, counts, w, {{milliseconds(50), [&](Host* h, SimLoop& l) {
                                            ASSERT_TRUE(h);
                                            auto& app = dynamic_cast<veda::window::host::app::TypedWindowApp<Plain>&>(h->app());
                                            EXPECT_FALSE(app.queue_on_reopen(true));
                                            EXPECT_FALSE(app.has_updates());
                                            EXPECT_FALSE(app.enter_turn());
                                            app.run_on_rest();  // no hook: nothing runs
                                            app.on_reopen = [&](Plain&, bool visible) {
                                              seen.push_back(visible ? "reopen visible" : "reopen hidden");
                                              return true;
                                            };
                                            app.on_rest = [&](Plain&, veda::el::Tx&) {
                                              seen.push_back("rest");
                                              return false;
                                            };
                                            const auto cell = app.queue_on_reopen(false);
                                            ASSERT_TRUE(cell);
                                            EXPECT_FALSE(cell->load());
                                            EXPECT_TRUE(app.has_updates());
                                            h->apply_pending(l);
                                            EXPECT_TRUE(cell->load());
                                            app.run_on_rest();
                                            // A window that is not sized to its content builds nothing for its show.
                                            EXPECT_FALSE(app.build_for_show());
                                          }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(seen, (std::vector<std::string>{"reopen hidden", "rest"}));
}

// ---- pop-up menus over the window ----

namespace pm = veda::popup_menu;
using PopupAnswer = veda::el::Fn<void(veda::States, const std::optional<std::string>&, veda::el::Tx&)>;

// Queues a menu of cut, copy (disabled) and paste at (30, 40); its answers land in `answers`.
void ask_menu(Host& h, std::vector<std::string>& answers) {
  pm::PopupMenu menu;
  const std::pair<const char*, bool> items[] = {{"cut", true}, {"copy", false}, {"paste", true}};
  for (const auto& [id, enabled] : items) {
    pm::PopupItem item;
    item.id = id;
    item.title = id;
    item.enabled = enabled;
    menu.entries.push_back(pm::Entry{item});
  }
  veda::el::Tx tx;
  tx.popup_menu(std::move(menu), std::array<float, 2>{30, 40},
                PopupAnswer::make([&answers](veda::States, const std::optional<std::string>& pick, veda::el::Tx&) {
                  answers.push_back(pick.value_or("none"));
                }));
  h.app().rt_mut().popups.extend(tx.popup_calls);
}

TEST(PopupMenus, AMenuTracksOverTheShownWindowAndEveryCallbackHearsOnce) {
  using Tracked = platform::ui::popup::Tracked;
  struct Case {
    const char* name;
    std::deque<Tracked> script;
    bool hidden;
    bool close_while_open;
    std::vector<std::string> want;
    const char* error;
    std::size_t shown;
  };
  const Case cases[] = {
      {"a pick reaches the callback", {Tracked{2, true}}, false, false, {"paste"}, nullptr, 1},
      {"a dismissed menu answers none", {}, false, false, {"none"}, nullptr, 1},
      {"a disabled pick is refused", {Tracked{1, true}}, false, false, {"none"},
       "veda: pop-up menu item \"copy\" is disabled\n", 1},
      {"a pick without its action", {Tracked{std::nullopt, true}}, false, false, {"none"},
       "veda: pop-up menu reported a pick without its action\n", 1},
      {"a tag outside the menu picks nothing", {Tracked{3, false}}, false, false, {"none"}, nullptr, 1},
      {"a hidden window shows nothing", {Tracked{2, true}}, true, false, {"none"}, nullptr, 0},
      {"closing the window while the menu is open", {Tracked{2, true}}, false, true, {"none"}, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.options.hides_on_close = true;
    std::vector<std::string> answers;
    std::shared_ptr<platform::ui::sim::SimWindow> native;
    testing::internal::CaptureStderr();
    auto ran = run_window(rig, counts, w,
                          {{milliseconds(100),
                            [&](Host* h, SimLoop& l) {
                              ASSERT_TRUE(h);
                              ASSERT_EQ(l.windows().size(), 1u);
                              native = l.windows()[0];
                              native->popups.script = c.script;
                              if (c.close_while_open)
                                native->popups.while_tracking = [&l] {
                                  if (Host* host = host_of()) host->close(l);
                                };
                              if (c.hidden) h->hide();
                              ask_menu(*h, answers);
                              h->shell(l);
                              // The menu opens on a later pass of the loop, never inside the shell.
                              EXPECT_TRUE(native->popups.shown.empty());
                            }},
                           {milliseconds(300), [&](Host* h, SimLoop&) {
                              ASSERT_TRUE(h);
                              EXPECT_TRUE(h->app().rt().popups.empty());
                            }}});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(answers, c.want);
    if (c.error) {
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
    ASSERT_TRUE(native);
    ASSERT_EQ(native->popups.shown.size(), c.shown);
    if (c.shown == 0) continue;
    const auto& shown = native->popups.shown[0];
    EXPECT_EQ(shown.x, 30);
    EXPECT_EQ(shown.y, 40);
    ASSERT_EQ(shown.menu.items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(shown.menu.items[i].tag, std::int64_t(i));
    EXPECT_FALSE(shown.menu.items[1].enabled);
    EXPECT_EQ(native->popups.cancels, c.close_while_open ? 1 : 0);
  }
}

TEST(PopupMenus, RightToLeftLabelsAlignTheMenusRightEdge) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  std::vector<std::string> answers;
  std::shared_ptr<platform::ui::sim::SimWindow> native;
  veda::labels::RTL = true;
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(100),
                          [&](Host* h, SimLoop& l) {
                            ASSERT_TRUE(h);
                            native = l.windows()[0];
                            ask_menu(*h, answers);
                            h->shell(l);
                          }},
                         {milliseconds(300), [&](Host*, SimLoop&) {}}});
  veda::labels::RTL = false;
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(native);
  ASSERT_EQ(native->popups.shown.size(), 1u);
  // A point anchor: the menu's right edge at the point.
  EXPECT_TRUE(native->popups.shown[0].menu.right_to_left);
  EXPECT_EQ(native->popups.shown[0].x, 30);
}

TEST(PopupMenus, APickerOpensWithItsCurrentItemOverTheAnchorAndSubmenusShareTheTags) {
  pm::PopupMenu menu;
  menu.entries.push_back(pm::Entry{pm::PopupItem{"small", "Small", std::nullopt, 255, 0, true, false}});
  menu.entries.push_back(pm::Entry{pm::Entry::Separator{}});
  pm::Entry::Submenu more{true, "More", {}, std::nullopt};
  more.entries.push_back(pm::Entry{pm::PopupItem{"huge", "Huge", std::nullopt, 255, 0, true, false}});
  menu.entries.push_back(pm::Entry{more});
  menu.entries.push_back(pm::Entry{pm::PopupItem{"large", "Large", std::nullopt, 255, 0, true, true}});
  std::optional<std::size_t> selected;
  const auto built = veda::popup_menu::macos::build(menu, std::string("large"), selected);
  EXPECT_EQ(selected, 3u);
  ASSERT_EQ(built.items.size(), 4u);
  EXPECT_EQ(built.items[0].tag, 0);
  EXPECT_EQ(built.items[1].kind, platform::ui::popup::Item::Kind::Separator);
  ASSERT_EQ(built.items[2].submenu.size(), 1u);
  EXPECT_EQ(built.items[2].submenu[0].tag, 1);
  EXPECT_EQ(built.items[3].tag, 2);
  EXPECT_TRUE(built.items[3].checked);
  EXPECT_EQ(pm::collect_ids(menu), (std::vector<std::string>{"small", "huge", "large"}));
  (void)veda::popup_menu::macos::build(menu, std::string("huge"), selected);
  EXPECT_EQ(selected, std::nullopt) << "only a top-level item sits over the anchor";
}

// ---- the pointer's cursor ----

struct Pointed {};

TEST(Cursors, TheCursorUnderThePointerReachesTheWindowServerOnlyWhenItChanges) {
  sim_rig::SimRig rig;
  veda::window::host::services().painter = sim_rig::paint_with_hits;
  veda::app::AppSpec<Pointed> s;
  s.name = "Pointed";
  s.size = {420, 400};
  s.state = [] { return Pointed{}; };
  s.view = [](Pointed&, veda::runtime::cx::CxCore&) {
    veda::el::El root;
    veda::el::El link;
    link.style.set_width(flexgrid::Dim::length(100));
    link.style.set_height(flexgrid::Dim::length(40));
    link.visual.background = {0.2f, 0.4f, 0.9f, 1};
    link.set_on_press_tx<Pointed>([](Pointed&, veda::el::Tx&) {});
    root.push_child(std::move(link).cursor(veda::input::cursor::Cursor{veda::input::cursor::Named::Pointer}).key("link"));
    return root;
  };
  std::vector<std::vector<std::string>> seen;
  auto& calls = rig.loop->sim_cursors().calls;
  const auto t0 = rig.loop->clock().now();
  const auto move_to = [&](milliseconds at, double x, double y) {
    rig.loop->at(t0 + at, [x, y](SimLoop& l) {
      l.inject(l.windows().at(0)->id(), platform::ui::WindowEvent{.kind = platform::ui::WindowEvent::Kind::PointerMoved,
                                                                  .position = {x, y}});
    });
    rig.loop->at(t0 + at + milliseconds(50), [&](SimLoop&) { seen.push_back(std::exchange(calls, {})); });
  };
  move_to(milliseconds(100), 20, 20);   // onto the link
  move_to(milliseconds(200), 30, 25);   // still on it
  move_to(milliseconds(300), 300, 300);  // off it
  rig.loop->at(t0 + milliseconds(400), [](SimLoop& l) { l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}})); });
  rig.loop->set_horizon(t0 + std::chrono::seconds(5));
  auto window = std::make_shared<spec::Erased<Pointed>>(veda::app::App<Pointed>(std::move(s)), "main",
                                                       spec::WindowOptions{}, false);
  auto ran = loop_ns::run_configured(
      [window](const std::vector<spec::Display>&) mutable -> std::vector<std::shared_ptr<spec::AnyWindowSpec>> {
        if (!window) return {};
        return {std::exchange(window, nullptr)};
      },
      veda::tooling::args::Args{}, false);
  ASSERT_TRUE(ran) << ran.error();
  // The pointing hand is the platform's kind 1, the arrow 0.
  const std::vector<std::vector<std::string>> want = {{"system 1", "system 1"}, {}, {"system 0"}};
  EXPECT_EQ(seen, want);
}

// ---- incoming URLs ----

TEST(IncomingUrls, AUrlTheSystemSendsReachesTheAppAsAnUpdateWhileItsWindowLives) {
  namespace incoming = veda::open_url::incoming;
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  std::vector<std::string> urls;
  w.adjust = [&urls](veda::app::App<Plain>& app) {
    app.on_open_url = [&urls](Plain&, const std::string& url, veda::el::Tx&) { urls.push_back(url); };
  };
  std::vector<std::string> later;
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(100),
                          [&](Host* h, SimLoop&) {
                            ASSERT_TRUE(h);
                            EXPECT_TRUE(platform::apple_events::Manager::shared().deliver_get_url(
                                std::string("velloran://open/%C3%A4")));
                            EXPECT_TRUE(urls.empty()) << "the handler runs as an app update, not inside the event";
                          }},
                         {milliseconds(200), [&](Host*, SimLoop&) { later = urls; }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(later, (std::vector<std::string>{"velloran://open/%C3%A4"}));
  // The window's host took the app's hold on the inbox with it.
  const auto state = incoming::inbox().state();
  const auto* serving = std::get_if<incoming::Serving>(&state);
  EXPECT_TRUE(!serving || serving->sinks.empty());
}

// ---- full screen, help tags and corners ----

TEST(FullScreen, EachTransitionMarksTheWatchAndTheNextRepaintPlacesTheButtonsOnce) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  w.options.title_bar = spec::TitleBar{38, std::nullopt};
  struct Seen {
    bool full = false;
    float extent = 0;
    bool marked = false;
    std::size_t observers = 0;
    double close_x = 0, close_y = 0;
  };
  std::vector<Seen> seen;
  const auto toggle = [](Host* h, SimLoop& l) {
    ASSERT_TRUE(h);
    h->app().rt_mut().host.full_screen_toggle = true;
    h->shell(l);
    // The notice came at once; the repaint it asked for has not run yet.
    EXPECT_TRUE(h->win()->full_screen.marked());
  };
  const auto look = [&](Host* h, SimLoop&) {
    auto* sw = sim_window(h);
    ASSERT_TRUE(sw);
    const auto close = *sw->sim_chrome().button(0);
    seen.push_back({sw->is_full_screen(), h->app().rt().host.native_chrome.lights_extent, h->win()->full_screen.marked(),
                    sw->full_screen_observers(), close.frame.x, close.frame.y});
  };
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(50), look},
                         {milliseconds(100), toggle},
                         {milliseconds(150), look},
                         {milliseconds(200), toggle},
                         {milliseconds(250), look}});
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 3u);
  // Windowed: the lights at (16, 12) keep 16 + 2 × 20 + 14 points clear.
  EXPECT_FALSE(seen[0].full);
  EXPECT_EQ(seen[0].extent, 70);
  EXPECT_EQ(seen[0].observers, 2u);
  // Full screen: no room is kept and the system's own place stays.
  EXPECT_TRUE(seen[1].full);
  EXPECT_EQ(seen[1].extent, 0);
  EXPECT_FALSE(seen[1].marked);
  EXPECT_EQ(seen[1].close_x, platform::ui::sim::SimChrome::DEFAULT_X);
  // Back: the repaint placed the buttons again.
  EXPECT_FALSE(seen[2].full);
  EXPECT_EQ(seen[2].extent, 70);
  EXPECT_FALSE(seen[2].marked);
  EXPECT_EQ(seen[2].close_x, 16);
  EXPECT_EQ(seen[2].close_y, 12);
}

TEST(HelpTags, TheRuntimesRegionsBecomeTheWindowsTooltipsAtItsZoom) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  using Regions = std::vector<std::pair<std::array<float, 4>, std::string>>;
  std::vector<std::pair<std::vector<std::pair<platform::ui::chrome::Rect, std::string>>, std::uint32_t>> seen;
  const auto set = [](Regions regions, float zoom) {
    return [regions = std::move(regions), zoom](Host* h, SimLoop&) {
      ASSERT_TRUE(h);
      auto& host = h->app().rt_mut().host;
      host.native_help = regions;
      host.content_zoom = zoom;
      h->app().rt_mut().commit.rebuild = true;
      h->win()->window->request_redraw();
    };
  };
  const auto look = [&](Host* h, SimLoop&) {
    auto* sw = sim_window(h);
    ASSERT_TRUE(sw);
    std::vector<std::pair<platform::ui::chrome::Rect, std::string>> tips;
    for (const auto& [tag, tip] : sw->sim_chrome().tips) tips.push_back(tip);
    seen.push_back({tips, std::exchange(sw->sim_chrome().tool_tip_calls, 0)});
  };
  const Regions two = {{{10, 10, 50, 30}, "Save"}, {{60, 0, 60, 20}, "empty"}};
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(50), set(two, 1)},
                         {milliseconds(100), look},
                         {milliseconds(150), set(two, 1)},
                         {milliseconds(200), look},
                         {milliseconds(250), set(two, 2)},
                         {milliseconds(300), look}});
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 3u);
  using Tips = std::vector<std::pair<platform::ui::chrome::Rect, std::string>>;
  // The zero-width region never reaches the window server.
  EXPECT_EQ(seen[0].first, (Tips{{{10, 10, 40, 20}, "Save"}}));
  EXPECT_EQ(seen[0].second, 1u);
  // The same list again touches nothing.
  EXPECT_EQ(seen[1].first, seen[0].first);
  EXPECT_EQ(seen[1].second, 0u);
  // At zoom 2 the tag covers twice the points: one removal, one addition.
  EXPECT_EQ(seen[2].first, (Tips{{{20, 20, 80, 40}, "Save"}}));
  EXPECT_EQ(seen[2].second, 2u);
}

TEST(WindowCreation, OnlyATransparentUndecoratedWindowWithCornersGetsThemRounded) {
  struct Case {
    const char* name;
    bool transparent, undecorated;
    std::optional<spec::Corners> corners;
    double radius;
    bool circular, masks;
  };
  const Case cases[] = {
      {"transparent, undecorated, continuous", true, true, spec::Corners{12, false}, 12, false, true},
      {"circular curve", true, true, spec::Corners{8, true}, 8, true, true},
      {"opaque", false, true, spec::Corners{12, false}, 0, false, false},
      {"decorated", true, false, spec::Corners{12, false}, 0, false, false},
      {"no corner option", true, true, std::nullopt, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.options.transparent = c.transparent;
    w.options.undecorated = c.undecorated;
    w.options.corners = c.corners;
    std::optional<platform::ui::Layer> layer;
    testing::internal::CaptureStderr();
    auto ran = run_window(rig, counts, w, {{milliseconds(50), [&](Host* h, SimLoop&) {
                                              auto* sw = sim_window(h);
                                              ASSERT_TRUE(sw);
                                              layer = *sw->layer();
                                            }}});
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->corner_radius, c.radius);
    EXPECT_EQ(layer->corner_circular, c.circular);
    EXPECT_EQ(layer->masks_to_bounds, c.masks);
  }
}

TEST(Shadow, ATranslucentWindowRefreshesItsShadowOnceItsNewShapeIsOnScreen) {
  using platform::ui::sim::SimWindow;
  using State = veda::platform::macos::window_shape::Shadow::State;
  struct Seen {
    std::optional<State> state;
    std::uint32_t refreshes = 0;
    std::uint64_t issued = 0, presented = 0;
    bool hooked = false;
  };
  const auto see = [](Host* h) {
    Seen s;
    auto* sw = sim_window(h);
    if (!sw) return s;
    if (h->win()->shadow) s.state = h->win()->shadow->state();
    s.refreshes = sw->sim_chrome().invalidate_shadow_calls;
    if (const auto& log = h->win()->present_log) {
      s.issued = log->issued.load();
      s.presented = log->presented.load();
    }
    s.hooked = sw->sim_drawables().hooked();
    return s;
  };
  {
    SCOPED_TRACE("an opaque window keeps no shadow and no hook");
    sim_rig::SimRig rig;
    Counts counts;
    Seen seen;
    auto ran = run_window(rig, counts, {}, {{milliseconds(100), [&](Host* h, SimLoop&) { seen = see(h); }}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(seen.state);
    EXPECT_FALSE(seen.hooked);
  }
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  w.options.transparent = true;
  std::vector<Seen> seen;
  const auto look = [&](Host* h, SimLoop&) { seen.push_back(see(h)); };
  const auto present = [](double t) {
    return [t](Host* h, SimLoop&) {
      auto& d = sim_window(h)->sim_drawables();
      d.present_pending(t > 0 ? d.media_now() : 0);
    };
  };
  testing::internal::CaptureStderr();
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(100), look},
                         {milliseconds(110), present(1)},
                         {milliseconds(120), look},
                         {milliseconds(130),
                          [](Host* h, SimLoop& l) {
                            l.inject(h->win()->window->id(), {.kind = platform::ui::WindowEvent::Kind::Resized,
                                                              .width = 300, .height = 200});
                          }},
                         {milliseconds(200), present(0)},
                         {milliseconds(210), look},
                         {milliseconds(220), present(1)},
                         {milliseconds(230), look}});
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 4u);
  // Shown at once: the first frame is submitted and the shadow waits for it.
  EXPECT_TRUE(seen[0].hooked);
  EXPECT_EQ(seen[0].state, State::Waiting);
  EXPECT_GE(seen[0].issued, 1u);
  EXPECT_EQ(seen[0].presented, 0u);
  EXPECT_EQ(seen[0].refreshes, 0u);
  // Presented on the server's thread: the wake it sent ran a turn that refreshed the shadow.
  EXPECT_EQ(seen[1].state, State::Idle);
  EXPECT_EQ(seen[1].presented, seen[0].issued);
  EXPECT_EQ(seen[1].refreshes, 1u);
  // A resize's frame that was discarded refreshes nothing.
  EXPECT_EQ(seen[2].state, State::Waiting);
  EXPECT_GT(seen[2].issued, seen[1].issued);
  EXPECT_EQ(seen[2].presented, seen[1].presented);
  EXPECT_EQ(seen[2].refreshes, 1u);
  // Once a frame of the new shape is presented, one refresh more.
  EXPECT_EQ(seen[3].state, State::Idle);
  EXPECT_EQ(seen[3].refreshes, 2u);
}

TEST(FnKey, ChangesOfTheFnFlagReachTheRuntimeAsRawFnKeyObservationsOnlyWhenItWantsThem) {
  namespace pi = veda::input::physical_input;
  for (const bool wanted : {false, true}) {
    SCOPED_TRACE(wanted ? "wanted" : "not wanted");
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.options.release_when_hidden = true;
    std::vector<pi::Key> seen;
    bool monitor = false;
    const auto flags = [](std::uint16_t code, std::uint32_t bits) {
      return platform::ui::WindowEvent{.kind = platform::ui::WindowEvent::Kind::FlagsChanged, .key_code = code,
                                       .modifiers = bits};
    };
    constexpr auto FN = static_cast<std::uint32_t>(veda::input::fn_key::FN_FLAG);
    auto ran = run_window(
        rig, counts, w,
        {{milliseconds(50),
          [&](Host* h, SimLoop&) {
            // The monitor is made with the window: make it again for a runtime that wants it.
            h->app().rt_mut().host.wants_fn_keys = wanted;
            h->hide();
          }},
         {milliseconds(60), [](Host* h, SimLoop& l) { h->window_request(l, {}); }},
         {milliseconds(100), [&](Host* h, SimLoop& l) {
            ASSERT_TRUE(h->win());
            monitor = h->win()->fn_key.has_value();
            (void)h->app().rt_mut().frame.actions.take();
            const auto id = h->win()->window->id();
            h->window_event(l, id, flags(veda::input::fn_key::FN_KEY_CODE, FN));
            h->window_event(l, id, flags(56, FN));  // shift with Fn held: not an Fn change
            h->window_event(l, id, flags(veda::input::fn_key::FN_KEY_CODE, 0));
            h->fn_key();
            for (const auto& q : h->app().rt().frame.actions.items())
              if (const auto* p = std::get_if<veda::runtime::input::action::Physical>(&q.action.v))
                if (const auto* k = std::get_if<pi::Key>(&p->input.v)) seen.push_back(*k);
          }}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(monitor, wanted);
    const auto fn = static_cast<pi::PhysicalKey>(platform::ui::Code::Fn);
    const std::vector<pi::Key> want =
        wanted ? std::vector<pi::Key>{{fn, {}, true, false}, {fn, {}, false, false}} : std::vector<pi::Key>{};
    EXPECT_EQ(seen, want);
  }
}

struct Prepping {
  using Prepared = std::function<veda::el::El(Prepping&, veda::runtime::cx::CxCore&)>;
  std::vector<std::array<float, 2>> sizes;
};

TEST(IdleText, TextAnAppAskedToPrepareIsLaidOutInTheLoopsIdleTurnsOneAtATime) {
  sim_rig::SimRig rig;
  const auto t0 = rig.loop->clock().now();
  Prepping* state = nullptr;
  const Prepping::Prepared words = [](Prepping& p, veda::runtime::cx::CxCore& cx) {
    p.sizes.push_back({cx.width, cx.height});
    return veda::el::text("prepared words");
  };
  // The first view asks for the next while it is laid out: two turns in all.
  const Prepping::Prepared first = [words](Prepping& p, veda::runtime::cx::CxCore& cx) {
    veda::el::tx::prepare(std::any(words), std::array<float, 2>{120, 40});
    return words(p, cx);
  };
  std::vector<std::array<float, 2>> seen;
  bool left = true;
  rig.loop->at(t0 + milliseconds(100), [&](SimLoop&) { veda::el::tx::prepare(std::any(first), std::nullopt); });
  rig.loop->at(t0 + milliseconds(200), [&](SimLoop& l) {
    ASSERT_TRUE(state);
    seen = state->sizes;
    left = veda::el::tx::holds_prepared(typeid(Prepping::Prepared));
    l.proxy()->send(std::any(WakeEvent{WakeEvent::Quit{0}}));
  });
  rig.loop->set_horizon(t0 + std::chrono::seconds(5));
  veda::app::AppSpec<Prepping> s;
  s.name = "Prepping";
  s.size = {420, 400};
  s.state = [] { return Prepping{}; };
  s.view = [&state](Prepping& p, veda::runtime::cx::CxCore&) {
    state = &p;
    return veda::el::El();
  };
  auto ran = veda::app::App<Prepping>(std::move(s)).try_run();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(seen, (std::vector<std::array<float, 2>>{{420, 400}, {120, 40}}));
  EXPECT_FALSE(left);
}

TEST(WindowCreation, EveryNewWindowStartsWithItsInputMethodOff) {
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  w.options.release_when_hidden = true;
  std::vector<std::pair<std::string, bool>> seen;  // the first call, and whether it is on now
  const auto look = [&](Host* h, SimLoop&) {
    auto* sw = sim_window(h);
    ASSERT_TRUE(sw);
    const auto& ime = sw->sim_ime();
    seen.emplace_back(ime.calls.empty() ? "" : ime.calls.front(), ime.allowed);
  };
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(50), look},
                         {milliseconds(60), [](Host* h, SimLoop&) { h->hide(); }},
                         {milliseconds(70), [](Host* h, SimLoop& l) { h->window_request(l, {}); }},
                         {milliseconds(120), look}});
  ASSERT_TRUE(ran) << ran.error();
  // Without a focused field nothing turns it on again.
  const std::vector<std::pair<std::string, bool>> want = {{"not allowed", false}, {"not allowed", false}};
  EXPECT_EQ(seen, want);
}

TEST(SystemPreferences, TheRuntimeStartsWithTheSystemsAndARepaintFollowsTheirChanges) {
  platform::appearance::FixedAppearance appearance;
  appearance.contrast = true;
  appearance.scroller_style = 0;
  veda::platform::install_appearance_services({&appearance, nullptr, nullptr});
  struct Restore {
    ~Restore() {
      veda::platform::install_appearance_services({});
      veda::platform::scroll_bars::mac::reset();
      veda::platform::accent::mac::reset();
    }
  } restore;
  veda::platform::scroll_bars::mac::reset();
  veda::platform::accent::mac::reset();
  sim_rig::SimRig rig;
  Counts counts;
  struct Seen {
    bool contrast = false;
    std::uint8_t overlay = 9;
  };
  std::vector<Seen> seen;
  const auto look = [&](Host* h, SimLoop&) {
    seen.push_back({h->app().rt().host.increase_contrast, h->app().rt().host.scroll_bar_style[0]});
  };
  auto ran = run_window(rig, counts, {},
                        {{milliseconds(50), look},
                         {milliseconds(60),
                          [&](Host* h, SimLoop&) {
                            // The system's change notice drops the cached style.
                            appearance.scroller_style = 1;
                            veda::platform::scroll_bars::mac::reset();
                            h->win()->window->request_redraw();
                          }},
                         {milliseconds(100), look}});
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].contrast);
  EXPECT_EQ(seen[0].overlay, 0);
  EXPECT_EQ(seen[1].overlay, 1);
}

// A show again reads the system's preferences, puts a placed window back where its request
// says and counts the wakes asked for while it was away from the show.
TEST(Reveal, AShowAgainReadsPreferencesPlacesTheWindowAndCountsWakesFromTheShow) {
  platform::appearance::FixedAppearance appearance;
  appearance.scroller_style = 0;
  veda::platform::install_appearance_services({&appearance, nullptr, nullptr});
  struct Restore {
    ~Restore() {
      veda::platform::install_appearance_services({});
      veda::platform::scroll_bars::mac::reset();
    }
  } restore;
  veda::platform::scroll_bars::mac::reset();
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  spec::PlaceRequest place;
  place.frame = std::array<float, 4>{100, 50, 200, 120};
  w.options.place = place;
  std::uint8_t bars = 9;
  bool rebuild = false;
  std::optional<platform::screens::AppKitRect> frame;
  std::vector<double> wakes;
  double shown_at = 0;
  auto ran = run_window(rig, counts, w, {{milliseconds(50), [&](Host* h, SimLoop& l) {
                                            ASSERT_TRUE(h && h->win());
                                            h->hide();
                                            // Away: the user moved it, the system changed, the app asked for a wake.
                                            l.windows().at(0)->set_frame({400, 300, 200, 120});
                                            appearance.scroller_style = 1;
                                            veda::platform::scroll_bars::mac::reset();
                                            auto& core = h->app().rt_mut();
                                            core.commit.rebuild = false;
                                            core.frame.wakes.clear();
                                            core.frame.wake_delays.push_back({2, 0});
                                            shown_at = core.now_clock();
                                            h->window_request(l, {});
                                            bars = core.host.scroll_bar_style[0];
                                            rebuild = core.commit.rebuild;
                                            frame = h->win()->window->frame();
                                            wakes = core.frame.wakes;
                                          }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(bars, 1);
  EXPECT_TRUE(rebuild);
  EXPECT_EQ(frame, (platform::screens::AppKitRect{100, 900 - 50 - 120, 200, 120}));
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_GE(wakes[0], shown_at + 2);
}

// A content-sized window with a commit waiting builds when it is shown again, so its first
// frame is current and no forced rebuild follows; other windows leave it to the forced rebuild.
TEST(Reveal, AContentSizedWindowShownAgainBuildsBeforeItsFirstFrame) {
  struct Case {
    const char* name;
    bool sized_to_content;
    bool commit_waiting;
    bool builds;
  };
  const Case cases[] = {
      {"content-sized with a commit waiting", true, true, true},
      {"content-sized with nothing waiting", true, false, false},
      {"explicitly sized", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    std::uint64_t commits = 0;
    std::uint64_t drawn = 0;
    bool rebuild_after = false;
    auto ran = run_window(rig, counts, {}, {{milliseconds(50), [&](Host* h, SimLoop& l) {
                                              ASSERT_TRUE(h && h->win());
                                              h->hide();
                                              auto& core = h->app().rt_mut();
                                              core.host.sized_to_content = c.sized_to_content;
                                              // What the hide queued counts as waiting input too.
                                              if (!c.commit_waiting) (void)core.frame.actions.take();
                                              core.commit.rebuild = c.commit_waiting;
                                              const std::uint64_t before = core.commit.commits;
                                              drawn = h->drawn_frames();
                                              h->window_request(l, {});
                                              commits = core.commit.commits - before;
                                              drawn = h->drawn_frames() - drawn;
                                              rebuild_after = core.commit.rebuild;
                                            }}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(commits, c.builds ? 1u : 0u);
    EXPECT_EQ(drawn, 0u);
    // Without the build the show forces a rebuild for the frame to come.
    EXPECT_EQ(rebuild_after, !c.builds);
  }
}

TEST(HiddenActions, AWindowThatIsNotShownStillRunsItsFocusAndKeyActionsBeforeTheLoopSleeps) {
  namespace act = veda::runtime::input::action;
  struct Case {
    const char* name;
    bool show_at_start;
    act::Action action;
    bool runs;
  };
  const Case cases[] = {
      {"not shown: a window focus change runs", false, act::Action{act::WindowFocus{false}}, true},
      {"not shown: a key runs", false, act::Action{act::Key{}}, true},
      {"not shown: a hover waits for the window", false, act::Action{act::Hover{"x"}}, false},
      {"shown: the frame runs it, not the idle turn", true, act::Action{act::WindowFocus{false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_rig::SimRig rig;
    Counts counts;
    Window w;
    w.show_at_start = c.show_at_start;
    std::optional<std::size_t> left;
    auto ran = run_window(rig, counts, w, {{milliseconds(50), [&](Host* h, SimLoop& l) {
                                              ASSERT_TRUE(h);
                                              auto& actions = h->app().rt_mut().frame.actions;
                                              (void)actions.take();
                                              actions.push(c.action);
                                              (void)h->about_to_wait(l);
                                              left = h->app().rt().frame.actions.size();
                                            }}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(left, c.runs ? 0u : 1u);
  }
}

TEST(Accessibility, AnAssistiveToolAskingForTheTreeWakesTheHostWhichHandsItTheWindowsTree) {
  namespace as = platform::accessibility_serving;
  sim_rig::SimRig rig;
  Counts counts;
  Window w;
  w.options.title = "Main";
  std::optional<as::ElementId> first, later;
  std::optional<std::string> label;
  std::shared_ptr<platform::sim::AssistiveTool> tool;
  auto ran = run_window(rig, counts, w,
                        {{milliseconds(50),
                          [&](Host* h, SimLoop&) {
                            ASSERT_TRUE(h && h->a11y());
                            auto view = std::dynamic_pointer_cast<as::InProcessView>(sim_window(h)->accessibility_view());
                            ASSERT_TRUE(view);
                            tool = std::make_shared<platform::sim::AssistiveTool>(view);
                            // Nothing yet: the request is queued and the host woken.
                            first = tool->request_tree();
                          }},
                         {milliseconds(150), [&](Host*, SimLoop&) {
                            later = tool->request_tree();
                            if (later)
                              if (auto e = tool->element(*later)) label = e->label;
                          }}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(first);
  ASSERT_TRUE(later);
  EXPECT_EQ(label, "Main");
}

}  // namespace
