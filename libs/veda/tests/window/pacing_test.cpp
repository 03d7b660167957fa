// The pacing machines on a virtual clock: display link, frame clock, surface meter, frame
// reports, the window frame animation and the surface wrapper's tick.
#include <veda/runtime/frame/clock.hpp>
#include <veda/runtime/frame/encoded.hpp>
#include <veda/runtime/frame/surface_stats.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/host/window/state/frame.hpp>
#include <veda/host/window/surface/win.hpp>

#include <platform/ui/sim.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

namespace dl = veda::platform::display_link;
using namespace std::chrono_literals;
using platform::ui::ControlFlow;
using platform::ui::sim::SimLoop;

// A simulated window with the process's display links on the loop's clock.
struct LinkRig {
  SimLoop loop;
  std::shared_ptr<platform::ui::Window> window;
  int wakes = 0;

  explicit LinkRig(platform::ui::CVTime period = {1, 120, false}) {
    loop.vsync().period = period;
    dl::reset_failures();
    dl::use(&loop.vsync(), &loop.clock());
    window = *loop.create_window({});
  }
  ~LinkRig() {
    dl::use(nullptr, nullptr);
    dl::reset_failures();
  }
  std::unique_ptr<dl::DisplayLink> make() {
    return dl::DisplayLink::make(*window, [this] { ++wakes; });
  }
  base::Instant now() { return loop.clock().now(); }
  // A vsync `ahead` from now, stored as the callback would.
  void vsync_in(dl::DisplayLink& link, base::Duration ahead) {
    const auto host = loop.vsync().host_time();
    dl::tick(*link.shared(), {host + static_cast<std::uint64_t>(ahead.count()), platform::ui::HOST_TIME_VALID, 0, 0},
             host);
  }
};

TEST(DisplayLink, PeriodsAndLimitsAt120Hz) {
  LinkRig rig;
  auto link = rig.make();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->effective_period_ns(), 8'333'333u);
  const std::uint64_t p = link->effective_period_ns();
  EXPECT_EQ(p * 3 / 4, 6'249'999u);
  EXPECT_EQ(p / 2, 4'166'666u);
  EXPECT_EQ(p * 3 / 2, 12'499'999u);
  struct Case {
    std::optional<std::uint64_t> period;
    std::int64_t value;
    std::int32_t scale;
  };
  const Case cases[] = {{8'333'333, 1, 120}, {16'666'666, 1, 60}, {std::nullopt, 0, 60}, {std::nullopt, 1, 0},
                        {std::nullopt, 1, 2'000'000'000}, {std::nullopt, -1, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}/{}", c.value, c.scale));
    EXPECT_EQ(dl::cv_period_ns(c.value, c.scale), c.period);
  }
}

TEST(DisplayLink, NextFrameDecisions) {
  struct Case {
    const char* name;
    std::optional<base::Duration> target_ago;
    std::optional<base::Duration> present_ago;
    std::optional<base::Duration> vsync_ahead;
    ControlFlow::Kind answer;
  };
  const Case cases[] = {
      {"a vsync ahead and nothing else", std::nullopt, std::nullopt, 5ms, ControlFlow::Kind::WaitUntil},
      {"a vsync 6 ms after the last target, present 10 ms ago", 1ms, 10ms, 5ms, ControlFlow::Kind::Wait},
      {"a vsync 6 ms after the last target, present 13 ms ago", 1ms, 13ms, 5ms, ControlFlow::Kind::Poll},
      {"a vsync right after a present", std::nullopt, 3ms, 5ms, ControlFlow::Kind::Wait},
      {"no vsync, nothing presented", std::nullopt, std::nullopt, std::nullopt, ControlFlow::Kind::Poll},
      {"no vsync, present 12 ms ago", std::nullopt, 12ms, std::nullopt, ControlFlow::Kind::Wait},
      {"a vsync in the past", std::nullopt, std::nullopt, std::nullopt, ControlFlow::Kind::Poll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkRig rig;
    rig.loop.virtual_clock().advance(1s);
    auto link = rig.make();
    ASSERT_TRUE(link);
    const auto now = rig.now();
    if (c.target_ago) link->target = now - *c.target_ago;
    if (c.present_ago) link->presented = now - *c.present_ago;
    if (c.vsync_ahead) rig.vsync_in(*link, *c.vsync_ahead);
    const auto answer = link->next_frame();
    EXPECT_EQ(answer.kind, c.answer);
    if (answer.kind == ControlFlow::Kind::WaitUntil) {
      EXPECT_EQ(answer.until, now + *c.vsync_ahead);
      EXPECT_EQ(link->target, now + *c.vsync_ahead);
    }
    EXPECT_TRUE(link->running);
  }
}

TEST(DisplayLink, LowPowerModeCapsTheBuiltInDisplayAt60Hz) {
  LinkRig rig;
  rig.loop.vsync().builtin = 1;
  rig.loop.vsync().low_power = true;
  auto link = rig.make();
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->low_power);
  EXPECT_EQ(link->effective_period_ns(), 16'666'666u);
  EXPECT_EQ(fmt::format("{:.6f}", link->refresh_hz()), "60.000002");
  veda::window::surface::Win win;
  win.link = std::move(link);
  const auto now = rig.now();
  EXPECT_FALSE(win.next_tick(now));  // not running
  win.link->next_frame();
  EXPECT_EQ(win.next_tick(now), now + 16'666'666ns);
  win.link->low_power = false;
  EXPECT_EQ(win.next_tick(now), now + 8'333'333ns);
}

TEST(DisplayLink, TwoCallbacksWakeOnceAndTheLaterVsyncWins) {
  LinkRig rig;
  auto link = rig.make();
  ASSERT_TRUE(link);
  link->next_frame();
  rig.vsync_in(*link, 3ms);
  rig.vsync_in(*link, 7ms);
  EXPECT_EQ(rig.wakes, 1);
  const auto answer = link->next_frame();
  EXPECT_EQ(answer, ControlFlow::wait_until(rig.now() + 7ms));
  // A stamp without a host time: now plus one period.
  dl::tick(*link->shared(), {0, 0, 1, 60}, rig.loop.vsync().host_time());
  EXPECT_EQ(rig.wakes, 2);
  EXPECT_EQ(link->shared()->slot.load(), rig.loop.vsync().host_time() + 16'666'666u);
  link->stop();
  EXPECT_EQ(link->shared()->slot.load(), 0u);
}

TEST(DisplayLink, FailuresPrintOnceAndRetryWaitsASecond) {
  LinkRig rig;
  rig.loop.vsync().fail_create = -6661;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rig.make());
  EXPECT_FALSE(rig.make());
  EXPECT_EQ(dl::pacing(nullptr, false), (veda::frame::surface_stats::Pacing{
                                            veda::frame::surface_stats::Pacing::Tag::DisplayLinkFailed, -6661}));
  const auto creates = rig.loop.vsync().creates;
  rig.loop.virtual_clock().advance(900ms);
  EXPECT_FALSE(dl::DisplayLink::retry(*rig.window, [] {}));
  EXPECT_EQ(rig.loop.vsync().creates, creates);  // not even tried
  rig.loop.vsync().fail_create = 0;
  rig.loop.virtual_clock().advance(200ms);
  auto link = dl::DisplayLink::retry(*rig.window, [] {});
  EXPECT_TRUE(link);
  // A start that keeps failing draws at once and says so once.
  rig.loop.vsync().fail_start = -6660;
  EXPECT_EQ(link->next_frame().kind, ControlFlow::Kind::Poll);
  EXPECT_EQ(link->next_frame().kind, ControlFlow::Kind::Poll);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "display link creation failed: -6661\ndisplay link created once a display woke\n"
            "display link start failed: -6660\n");
  EXPECT_EQ(dl::pacing(link.get(), true).tag, veda::frame::surface_stats::Pacing::Tag::Unpaced);
}

// ---- frame clock ----

namespace fc = veda::frame::clock;

TEST(FrameClock, SpansOfFrames) {
  struct Case {
    const char* name;
    base::Duration after;
    bool elapsed;
    double lead;
    double step;
  };
  const Case cases[] = {
      {"40 ms with elapsed time", 40ms, true, 0.03166666666666667, 0.008333333333333333},
      {"2 s idle, capped", 2s, true, 0.24166666666666667, 0.008333333333333333},
      {"a fixed step after a long gap", 5s, false, 0, 1.0 / 120},
      {"an earlier instant", -5ms, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Instant t0{1'000'000'000};
    fc::FrameClock clock(t0);
    const auto [lead, step] = clock.frame_step(t0 + c.after, c.elapsed);
    EXPECT_EQ(lead, c.lead);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(clock.instant(), std::max(t0, t0 + c.after));
  }
}

TEST(FrameClock, PresentedReplaysTheTracksOfTheStep) {
  const base::Instant t0{1'000'000'000};
  fc::FrameClock clock(t0);
  EXPECT_TRUE(std::holds_alternative<fc::Nothing>(clock.step(fc::Presented{t0})));  // while Held
  clock.frame_step(t0 + 10ms, true);
  clock.tracks() = {{1, 1}, {2, 1}};
  const auto r = clock.step(fc::Presented{t0 + 22ms});
  const auto* replay = std::get_if<fc::Replay>(&r);
  ASSERT_TRUE(replay);
  EXPECT_DOUBLE_EQ(replay->delay, 0.012);
  EXPECT_EQ(replay->tracks.size(), 2u);
  EXPECT_EQ(clock.state(), fc::FrameClock::State::Presented);
  EXPECT_EQ(clock.instant(), t0 + 10ms);
  clock.hold(t0 + 1ms);  // before the last step: the step's instant stays
  EXPECT_EQ(clock.state(), fc::FrameClock::State::Held);
  EXPECT_EQ(clock.instant(), t0 + 10ms);
}

// ---- surface meter and reports ----

namespace ss = veda::frame::surface_stats;

TEST(SurfaceMeter, RatesOfAWindowAndOneSpinReport) {
  const base::Instant t0{1'000'000'000};
  auto shared = std::make_shared<ss::SharedStats>();
  ss::SurfaceMeter meter("main", shared, t0);
  for (int i = 0; i < 900; ++i) meter.redraw(true, t0 + std::chrono::microseconds(i));
  EXPECT_FALSE(meter.tick(t0 + 1500ms));
  EXPECT_EQ(ss::read(*shared, t0 + 1500ms).rates[ss::REDRAWS], 600u);
  EXPECT_EQ(ss::read(*shared, t0 + 4600ms).rates[ss::REDRAWS], 0u);  // 3 s later
  EXPECT_EQ(ss::read(*shared, t0 + 4600ms).totals[ss::REDRAWS], 900u);

  // 500 unpaced redraws a second over two meter windows: one report, never a second.
  testing::internal::CaptureStderr();
  int reports = 0;
  base::Instant at = t0 + 1500ms;
  for (int second = 0; second < 4; ++second)
    for (int i = 0; i < 500; ++i) {
      at = at + 2ms;
      if (meter.redraw(false, at)) ++reports;
    }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(err.starts_with("veda: surface has spun for 2 s, a bug in Veda: main: 500 redraws/s (500 unpaced)"))
      << err;
  EXPECT_NE(err.find("pacing: idle\n"), std::string::npos);
}

TEST(SurfaceMeter, FailedAcquiresCountTogetherAndACalmWindowResets) {
  const base::Instant t0{1'000'000'000};
  auto shared = std::make_shared<ss::SharedStats>();
  ss::SurfaceMeter meter("", shared, t0);
  EXPECT_EQ(ss::read(*shared, t0).label, "");
  const auto fail_second = [&](base::Instant from) {
    for (int i = 0; i < 150; ++i) {
      meter.count(ss::OCCLUDED);
      meter.count(ss::TIMEOUT);
      meter.count(ss::OUTDATED);
    }
    return meter.tick(from + 1s);
  };
  testing::internal::CaptureStderr();
  EXPECT_FALSE(fail_second(t0));
  EXPECT_EQ(meter.spin_state(), 1u);
  EXPECT_FALSE(meter.tick(t0 + 2s));  // calm
  EXPECT_EQ(meter.spin_state(), 0u);
  EXPECT_FALSE(fail_second(t0 + 2s));
  EXPECT_TRUE(fail_second(t0 + 3s));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ss::to_string({ss::Pacing::Tag::DisplayLinkFailed, -6661}), "display link failed (-6661)");
}

TEST(FrameReports, ASinkGetsNumberedRecords) {
  EXPECT_FALSE(veda::frame::encoded::FrameReports::make(nullptr, "main"));
  std::vector<veda::frame::encoded::FrameEncoded> got;
  auto reports = veda::frame::encoded::FrameReports::make([&](const auto& e) { got.push_back(e); }, "main");
  ASSERT_TRUE(reports);
  reports->hz = 120;
  const base::Instant t0{5};
  reports->report(0, t0, t0, veda::frame::encoded::Timing{t0, 1.5, 0.5});
  reports->report(2, t0, std::nullopt, std::nullopt);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].seq, 0u);
  EXPECT_EQ(got[0].step_ms, 1.5);
  EXPECT_EQ(*got[1].label, "main");
  EXPECT_EQ(got[1].seq, 1u);
  EXPECT_FALSE(got[1].step_ms);
  EXPECT_EQ(got[1].kind, 2u);
}

// ---- window frame animation ----

namespace wf = veda::window::state::frame;

TEST(FrameAnim, RetargetingKeepsMotionContinuous) {
  const wf::Rect a{0, 0, 400, 300}, b{100, 50, 500, 400}, c{-40, 0, 300, 300};
  const auto jump = wf::FrameAnim::retarget(std::nullopt, std::nullopt, a, b, 1.0);
  EXPECT_EQ(jump.sample(1.0), (std::pair{b, wf::Rect{}}));
  const auto spring = dovu_diradi::spring::Spring::make(0.5f, 0.1f);
  const auto first = wf::FrameAnim::retarget(std::nullopt, spring, a, b, 1.0);
  EXPECT_GT(first.end, 1.0);
  EXPECT_EQ(first.sample(0.5).first, a);  // before the start: elapsed 0
  const auto before = first.sample(1.1);
  const auto second = wf::FrameAnim::retarget(first, spring, a, c, 1.1);
  const auto after = second.sample(1.1);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(after.first[i], before.first[i], 1e-3) << i;
    EXPECT_EQ(second.velocity[i], before.second[i]) << i;
  }
  EXPECT_EQ(second.to, c);
}

TEST(SurfaceConfiguration, AMultiLineErrorFoldsToOneLine) {
  EXPECT_EQ(veda::window::surface::fold_error("Validation Error\n\nCaused by:\n    In Surface::configure\n      bad size\n"),
            "Validation Error: In Surface::configure: bad size");
}

}  // namespace
