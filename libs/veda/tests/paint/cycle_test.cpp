// Loop frames: a window whose only motion is a loop the last paint recorded rewrites those
// instances instead of stepping; everything else falls back to an ordinary frame, with the
// reason. In check mode the loop frame is compared with the ordinary one.
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/runtime/motion/loop_reasons.hpp>
#include <veda/runtime/paint/keep/cycle.hpp>
#include <veda/runtime/paint/state.hpp>
#include <veda/testkit/kit.hpp>
#include <flexgrid/style.hpp>
#include <rivi_rodu/icon.hpp>
#include <rivi_rodu/text_system.hpp>
#include <dovu_diradi/looping.hpp>

#include "sheet.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Named: the suite compiles in batches beside files with helpers of the same names.
namespace loop_frame_test {
namespace {

using veda::el::El;
using veda::render::instance::Instance;
namespace cy = veda::runtime::paint::keep::cycle;
namespace lp = dovu_diradi::looping;
namespace lr = veda::runtime::loop_reasons;

using paint_sheet::Sheet;
using paint_sheet::sheet_hooks;

using paint_sheet::at;

// A dot that breathes between full and 0.3 strength over two seconds.
lp::LoopSpec breathing() {
  dovu_diradi::cycle::Cycle c;
  c.stops = zevo_zovi::Rc<std::vector<dovu_diradi::cycle::CycleStop>>::make(
      std::vector<dovu_diradi::cycle::CycleStop>{{0, 1}, {0.5f, 0.3f}, {1, 1}});
  c.period = 2;
  return lp::LoopSpec{lp::LoopKind{lp::CycleLoop{c, 1}}, 2, 0};
}

El dot() {
  El d = at(10, 10, 20, 20).key("dot").looping(breathing()).a11y_hidden();
  d.visual.background = {0.2f, 0.6f, 1, 1};
  d.visual.radius = 10;
  return d;
}

El root_of(El child) {
  El root;
  root.push_child(std::move(child));
  return root;
}

constexpr double DT = 1.0 / 60;

// A window on a clock of its own, as the host runs it: the runtime's wall clock is the time
// since its start instant. A headless one advances by the frames it is given.
struct Window {
  std::unique_ptr<veda::testkit::Harness<Sheet>> kit;
  veda::runtime::RuntimeCore& core() { return kit->core; }
  // `faces`: a text system that draws, where the kit's fixed face draws nothing.
  explicit Window(std::function<El()> make, bool live = true, bool faces = false)
      : kit(std::make_unique<veda::testkit::Harness<Sheet>>(Sheet{std::move(make)}, sheet_hooks(), 200, 200, 2)) {
    if (faces)
      core().text =
          veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    if (live) {
      core().wall = &kit->clock.host;
      core().started = kit->clock.host.now();
    }
    for (int i = 0; i < 3; ++i) kit->step(DT);
  }
  // The host's loop frame `dt` after the last frame.
  cy::LoopStep loop(double dt = DT) {
    if (core().started && dt > 0)
      kit->clock.host.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(dt * 1e9))));
    return core().loop_step(dt);
  }
  std::size_t dot_instance() {
    const auto& cycles = core().paint.keep.cycles.cycles;
    return cycles.empty() ? std::numeric_limits<std::size_t>::max() : cycles.front().instance;
  }
};

std::string reason_of(const cy::LoopStep& r) {
  if (const auto* text = std::get_if<std::string_view>(&r)) return std::string(*text);
  return "a list of " + std::to_string(std::get<std::vector<std::uint32_t>>(r).size());
}

TEST(LoopFrame, ABreathingDotRewritesItsOneInstanceWithoutAPaint) {
  Window w(dot);
  auto& core = w.core();
  ASSERT_EQ(core.paint.keep.cycles.cycles.size(), 1u);
  const std::size_t at = w.dot_instance();
  const Instance before = core.instances.at(at);
  const std::uint64_t paints = core.paint.frame;
  const double motion = core.motion_clock;
  std::string last;
  for (int frame = 0; frame < 5; ++frame) {
    const auto r = w.loop();
    last = reason_of(r);
    const auto* list = std::get_if<std::vector<std::uint32_t>>(&r);
    ASSERT_NE(list, nullptr) << last;
    EXPECT_EQ(*list, std::vector<std::uint32_t>{static_cast<std::uint32_t>(at)});
  }
  EXPECT_EQ(core.paint.frame, paints);  // no paint build ran
  EXPECT_NEAR(core.motion_clock, motion + 5 * DT, 1e-9);
  const Instance& after = core.instances[at];
  EXPECT_NE(after.fill, before.fill);
  EXPECT_NE(after.params[3], before.params[3]);
  EXPECT_EQ(after.rect, before.rect);
  // The fill keeps its colour and follows the strength in the fourth params lane.
  EXPECT_NEAR(after.fill[3], after.params[3], 1e-6f);
  EXPECT_NEAR(after.fill[0] / after.fill[3], before.fill[0] / before.fill[3], 1e-5f);
  EXPECT_LT(after.params[3], before.params[3]);  // breathing out, toward 0.3
}

TEST(LoopFrame, AnOrdinaryFrameDrawsWhatTheLoopFrameWrote) {
  // Two windows on the same clock: one loops, the other steps; their dots agree.
  Window looped(dot), stepped(dot);
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint32_t>>(looped.loop())) << frame;
    stepped.kit->step(DT);
  }
  const Instance& a = looped.core().instances.at(looped.dot_instance());
  const Instance& b = stepped.core().instances.at(stepped.dot_instance());
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a.fill[k], b.fill[k], 1e-5f) << k;
  EXPECT_NEAR(a.params[3], b.params[3], 1e-5f);
}

TEST(LoopFrame, ThePaintDoesNotRecordOrTheLoopStepRefusesWithItsReason) {
  struct Case {
    const char* name;
    std::function<El()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a dot with a child",
       [] {
         El d = dot();
         d.push_child(at(2, 2, 4, 4));
         return root_of(std::move(d));
       },
       "a cycle with children"},
      {"a dot with a click handler",
       [] { return root_of(dot().on_press<Sheet>([](Sheet&) {})); },
       "a cycle that takes input"},
      {"a dot at half opacity",
       [] {
         El d = dot();
         d.visual.opacity = 0.5f;
         return root_of(std::move(d));
       },
       "a cycle that fades itself"},
      {"a dot screen readers see",
       [] {
         El d = at(10, 10, 20, 20).key("dot").looping(breathing());
         d.visual.background = {1, 1, 1, 1};
         return root_of(std::move(d));
       },
       "a cycle screen readers see"},
      {"a pulse", [] {
         El d = at(10, 10, 20, 20).key("dot").looping(lp::LoopSpec{lp::LoopKind{lp::Pulse{1, 0.5f}}, 2, 0});
         d.visual.background = {1, 1, 1, 1};
         return root_of(std::move(d).a11y_hidden());
       },
       "a loop that isn't a cycle or a window"},
      {"a dot outside the window",
       [] { return root_of(at(500, 500, 20, 20).key("far").looping(breathing()).a11y_hidden()); },
       "a cycle out of sight"},
      {"nothing loops", [] { return root_of(at(10, 10, 20, 20)); }, "no loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(c.make);
    EXPECT_TRUE(w.core().paint.keep.cycles.cycles.empty());
    EXPECT_EQ(reason_of(w.loop()), c.reason);
  }
}

TEST(LoopFrame, AnythingButTheLoopMovingAsksForAnOrdinaryFrame) {
  struct Case {
    const char* name;
    std::function<void(veda::runtime::RuntimeCore&)> change;
    double dt;
    const char* reason;
  };
  const Case cases[] = {
      {"late", [](auto&) {}, 0.05, "late"},
      {"a step back in time", [](auto&) {}, -0.01, "late"},
      {"just in time", [](auto&) {}, 1.0 / 30, "a list of 1"},
      {"a commit since the paint", [](auto& core) { ++core.commit.commits; }, DT, "other motion or a commit"},
      {"a delayed loop start or a video frame to come", [](auto& core) { core.paint.keep.cycles.other_motion = true; },
       DT, "other motion or a commit"},
      {"reduced motion", [](auto& core) { core.reduced_motion = true; }, DT, "not live"},
      {"time stands still", [](auto& core) { core.time_scale = 0; }, DT, "not live"},
      {"a hidden window", [](auto& core) { core.frame.live.state = veda::runtime::motion::live_latch::HIDDEN; }, DT,
       "not live"},
      {"a timer due", [](auto& core) { core.frame.add_wake(core.clock); }, DT,
       "timer due"},
      {"an app state change", [](auto& core) { core.changed = true; }, DT, "a commit or input"},
      {"an animated icon beside the loop",
       [](auto& core) { core.paint.content.icon_slots.push_back({}); }, DT, "an animated icon beside a loop"},
      {"its instance moved", [](auto& core) { core.instances[core.paint.keep.cycles.cycles[0].instance].rect[0] += 1; },
       DT, "a slot moved"},
      {"its instance is gone", [](auto& core) { core.instances.clear(); }, DT, "a slot moved"},
      {"a scroll and a live value",
       [](auto& core) { core.motion.loop_reasons = lr::PAINTER | lr::SCROLL | lr::LIVE; }, DT, "motion: a scroll"},
      {"a track before everything",
       [](auto& core) { core.motion.loop_reasons = lr::SCROLL | lr::TRACK | lr::ANIMATED_ICON; }, DT,
       "motion: a track"},
      {"a live value before a scale", [](auto& core) { core.motion.loop_reasons = lr::SCALE | lr::LIVE; }, DT,
       "motion: a live value"},
      {"text filling before a list filling",
       [](auto& core) { core.motion.loop_reasons = lr::LIST_FILLING | lr::TEXT_FILLING; }, DT, "motion: text filling"},
      {"an unnamed cause", [](auto& core) { core.motion.loop_reasons = 0x1000; }, DT, "motion: unknown"},
      {"nothing animates", [](auto& core) { core.animating = false; }, DT, "no loop due"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(dot);
    ASSERT_TRUE(w.core().animating);
    ASSERT_EQ(w.core().motion.loop_reasons, lr::PAINTER);
    c.change(w.core());
    EXPECT_EQ(reason_of(w.loop(c.dt)), c.reason);
  }
}

TEST(LoopFrame, AnAnimatedIconAloneDrawsItsNextFrameOnceItIsDue) {
  static const rivi_rodu::icon::Icon spinner{
      "spinner",
      R"(<g><rect x="2" y="2" width="6" height="6"/><animateTransform attributeName="transform" type="rotate" values="0 8 8;360 8 8" dur="1s" repeatCount="indefinite"/></g>)",
      16};
  struct Case {
    const char* name;
    bool due, checking;
    const char* reason;
  };
  const Case cases[] = {
      {"its next frame is due", true, false, "a list"},
      {"no next frame", false, false, "no loop due"},
      {"check mode", true, true, "checked against an ordinary frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(
        [] {
          El e = veda::el::icon(spinner, 16).absolute(10, 10);
          e.style.set_width(flexgrid::Dim::length(16));
          e.style.set_height(flexgrid::Dim::length(16));
          return root_of(std::move(e));
        },
        true, true);
    auto& core = w.core();
    // The running frame holds until its next change; the frame after it draws the still one.
    for (int frame = 0; frame < 4 && core.paint.content.icon_slots.empty(); ++frame) w.kit->step(DT);
    ASSERT_EQ(core.paint.content.icon_slots.size(), 1u);
    ASSERT_FALSE(core.animating);
    ASSERT_TRUE(core.icon_slots_ready());
    auto& cp = core.paint.keep.cycles;
    ASSERT_TRUE(cp.next_step.has_value());  // the paint noted when the frame changes
    cp.check_override = c.checking;
    cp.next_step.reset();
    if (c.due) cp.next_step = std::pair{core.clock, core.motion_clock};
    const double motion = core.motion_clock;
    const auto r = w.loop();
    if (std::holds_alternative<std::string_view>(r)) {
      EXPECT_EQ(reason_of(r), c.reason);
      continue;
    }
    EXPECT_STREQ(c.reason, "a list");
    EXPECT_GE(core.motion_clock, motion + DT - 1e-9);
    // The frame drawn names when it changes next.
    ASSERT_TRUE(cp.next_step.has_value());
    EXPECT_GE(cp.next_step->second, core.motion_clock);
    EXPECT_NEAR(cp.next_step->first, core.clock + (cp.next_step->second - core.motion_clock), 1e-9);
    EXPECT_TRUE(core.paint.content.icon_frames);
    const auto& slot = core.paint.content.icon_slots[0];
    for (const std::uint32_t i : std::get<std::vector<std::uint32_t>>(r)) EXPECT_EQ(i, slot.instance);
    EXPECT_EQ(core.instances.at(slot.instance).rect, slot.rect);
  }
}

TEST(LoopFrame, AHeadlessWindowLoopsOnlyInCheckMode) {
  Window w(dot, false);
  EXPECT_EQ(reason_of(w.loop()), "not live");
  w.core().paint.keep.cycles.check_override = true;
  EXPECT_EQ(reason_of(w.loop()), "checked against an ordinary frame");
}

TEST(LoopFrame, CheckModeComparesWithTheOrdinaryFrameOfTheSameInstant) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "on a start instant" : "headless");
    Window w(dot, live);
    auto& core = w.core();
    core.paint.keep.cycles.check_override = true;
    for (int frame = 0; frame < 4; ++frame) {
      const double wall = core.clock, motion = core.motion_clock;
      const std::uint64_t paints = core.paint.frame;
      EXPECT_EQ(reason_of(core.loop_step(DT)), "checked against an ordinary frame");
      EXPECT_EQ(core.clock, wall);  // the clocks wait for the ordinary frame
      EXPECT_EQ(core.motion_clock, motion);
      ASSERT_TRUE(core.paint.keep.cycles.pinned_wall.has_value());
      const double instant = *core.paint.keep.cycles.pinned_wall;
      // The host then runs the ordinary frame, which is built for that instant.
      w.kit->step(DT);
      EXPECT_EQ(core.clock, instant);
      EXPECT_GT(core.paint.frame, paints);
      const auto checked = core.loop_checked();
      ASSERT_TRUE(checked.has_value());
      EXPECT_EQ(checked->first, 0u);
      EXPECT_LE(checked->second, 0.001);
      EXPECT_FALSE(core.loop_checked().has_value());  // each check is compared once
      EXPECT_FALSE(core.paint.keep.cycles.pinned_wall.has_value());
    }
  }
}

TEST(LoopFrame, OnlyExactlyOneTurnsCheckModeOn) {
  EXPECT_TRUE(cy::check_mode_from("1"));
  for (const char* off : {"true", "TRUE", "yes", "0", "", "11", " 1"}) EXPECT_FALSE(cy::check_mode_from(off)) << off;
  EXPECT_FALSE(cy::check_mode_from(nullptr));
}

TEST(LoopFrame, TheCheckCountsInstancesThatDifferPastAThousandth) {
  Instance base;
  base.rect = {1, 2, 3, 4};
  base.fill = {0.5f, 0.5f, 0.5f, 0.5f};
  struct Case {
    const char* name;
    std::function<void(Instance&)> change;
    std::size_t count;
    double largest;
  };
  const Case cases[] = {
      {"byte-equal", [](Instance&) {}, 0, 0},
      {"within a thousandth", [](Instance& i) { i.fill[3] += 0.0005f; }, 0, 0.0005},
      {"a hundredth off", [](Instance& i) { i.params[3] += 0.01f; }, 1, 0.01},
      {"the clip moved", [](Instance& i) { i.clip[2] = 40; }, 1, 1'000'000 - 40},
      {"other fade words", [](Instance& i) { i.fade[0] = 7; }, 1, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Instance> loop{base, base}, ordinary{base, base};
    c.change(loop[1]);
    const auto [count, largest] = cy::compare(loop, ordinary, false);
    EXPECT_EQ(count, c.count);
    if (std::isinf(c.largest)) EXPECT_TRUE(std::isinf(largest));
    else EXPECT_NEAR(largest, c.largest, 1e-6);
  }
  // With detail on, each counted instance is one line: the loop frame's lanes, then the ordinary frame's.
  std::vector<Instance> loop{base, base}, ordinary{base, base};
  loop[1].params[3] = 0.5f;
  testing::internal::CaptureStderr();
  (void)cy::compare(loop, ordinary, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "veda: loop check: instance 1 (kind 0) step ([1, 2, 3, 4], [0.5, 0.5, 0.5, 0.5], [0, 0, 0, 0.5], "
            "[-1000000, -1000000, 1000000, 1000000], [0, 0, 0, 0]) frame ([1, 2, 3, 4], [0.5, 0.5, 0.5, 0.5], "
            "[0, 0, 0, 0], [-1000000, -1000000, 1000000, 1000000], [0, 0, 0, 0])\n");
  const auto [count, largest] = cy::compare({base}, {base, base}, false);
  EXPECT_EQ(count, std::numeric_limits<std::size_t>::max());
  EXPECT_TRUE(std::isinf(largest));
}

TEST(LoopFrame, ASnapshotOfAnotherLengthIsInfinitelyFar) {
  Window w(dot, false);
  w.core().paint.keep.cycles.snapshot = std::vector<Instance>{};
  const auto checked = w.core().loop_checked();
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->first, std::numeric_limits<std::size_t>::max());
  EXPECT_TRUE(std::isinf(checked->second));
}

TEST(LoopFrame, IndicesSortAscending) {
  std::vector<std::uint32_t> many;
  for (std::uint32_t i = 40; i-- > 0;) many.push_back(i * 7 % 40);
  cy::sort_indices(many);
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
}

// A window drawn off the pixel grid that sweeps over content its own loop holds in place.
El sweep() {
  const auto along = [](float from, float to) {
    return lp::LoopSpec{lp::LoopKind{lp::Slide{{}, {from, 0}, {to, 0}}}, 2, 0};
  };
  El box = at(0, 0, 30, 20);
  box.visual.background = {1, 0, 0, 1};
  El content = at(0, 0, 100, 20).key("content").looping(along(0.5f, -0.5f));
  content.visual.background = {0.2f, 0.2f, 0.2f, 1};
  content.push_child(std::move(box));
  El window = at(20, 10, 100, 20).key("window").looping(along(-0.5f, 0.5f)).clip_rounded(0);
  window.visual.cold.deref_mut().unsnapped = true;
  window.push_child(std::move(content));
  return root_of(std::move(window));
}

TEST(LoopFrame, ASlideMovesItsClipWithoutAPaint) {
  Window w(sweep);
  auto& core = w.core();
  ASSERT_EQ(core.paint.slides.size(), 1u);
  const auto slide = core.paint.slides[0];
  const auto begins = core.paint.keep.cycles.begins;
  const auto before = core.instances;
  const auto step = w.loop();
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint32_t>>(step)) << reason_of(step);
  const auto& changed = std::get<std::vector<std::uint32_t>>(step);
  EXPECT_EQ(changed.size(), slide.end - slide.first);
  EXPECT_EQ(core.paint.keep.cycles.begins, begins);  // no paint ran
  for (const std::uint32_t k : changed) {
    EXPECT_EQ(core.instances[k].rect, before[k].rect);
    EXPECT_NE(core.instances[k].clip, before[k].clip);
  }
  EXPECT_TRUE(std::is_sorted(changed.begin(), changed.end()));
}

}  // namespace
}  // namespace loop_frame_test
