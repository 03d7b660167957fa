#include <velloran/macos/spaces.hpp>
#include <velloran/macos/taps.hpp>

#include <platform/sim/desktop.hpp>
#include <platform/sim/event_taps.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace cg = platform::cg;
namespace sim = platform::sim;
namespace spaces = velloran::macos::spaces;
using velloran::macos::keys::KeyMonitor;
using velloran::macos::swipes::PointerPosition;
using velloran::macos::swipes::SwipeMonitor;
using velloran::swipe::Fingers;
using velloran::swipe::Point;
using velloran::swipe::SpaceSlide;
using velloran::swipe::Swipe;
using velloran::swipe::SwipeTracker;

std::vector<Point> fingers_at(int n, double x, double y) { return std::vector<Point>(static_cast<std::size_t>(n), Point{x, y}); }

// ---------------------------------------------------------------- recognition

struct Frame {
  double t;
  int n;
  double x;
  double y;
};

TEST(SwipeTracker, RecognisesOneHorizontalSwipePerTouchSequence) {
  struct Expect {
    std::size_t frame;
    Swipe swipe;
    Fingers fingers;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<Expect> swipes;
  };
  const Case cases[] = {
      {"three fingers right 0.2, down 0.05",
       {{0.00, 3, 0.30, 0.50}, {0.05, 3, 0.40, 0.52}, {0.10, 3, 0.50, 0.55}, {0.15, 3, 0.60, 0.55}},
       {{2, Swipe::Forward, Fingers::Three}}},
      {"too steep until the horizontal reaches twice the vertical",
       {{0.00, 3, 0.50, 0.50}, {0.05, 3, 0.30, 0.61}, {0.10, 3, 0.28, 0.61}},
       {{2, Swipe::Backward, Fingers::Three}}},
      {"five fingers never swipe until they lift",
       {{0.00, 5, 0.30, 0.5}, {0.05, 3, 0.30, 0.5}, {0.10, 3, 0.60, 0.5}, {0.15, 0, 0, 0}, {0.20, 3, 0.30, 0.5},
        {0.25, 3, 0.50, 0.5}},
       {{5, Swipe::Forward, Fingers::Three}}},
      {"four fingers then three ends the sequence",
       {{0.00, 4, 0.30, 0.5}, {0.05, 3, 0.32, 0.5}, {0.10, 3, 0.60, 0.5}, {0.15, 4, 0.90, 0.5}},
       {}},
      {"three fingers then four restarts tracking",
       {{0.00, 3, 0.30, 0.5}, {0.05, 4, 0.40, 0.5}, {0.10, 4, 0.50, 0.5}, {0.15, 4, 0.56, 0.5}},
       {{3, Swipe::Forward, Fingers::Four}}},
      {"a pause of more than 0.5 s allows the next swipe",
       {{0.00, 3, 0.30, 0.5}, {0.05, 3, 0.50, 0.5}, {0.10, 3, 0.10, 0.5}, {0.70, 3, 0.50, 0.5}, {0.75, 3, 0.30, 0.5}},
       {{1, Swipe::Forward, Fingers::Three}, {4, Swipe::Backward, Fingers::Three}}},
      {"one or two fingers reset tracking",
       {{0.00, 3, 0.30, 0.5}, {0.05, 2, 0.40, 0.5}, {0.10, 3, 0.50, 0.5}, {0.15, 3, 0.60, 0.5}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwipeTracker tracker;
    std::vector<Expect> got;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const auto& f = c.frames[i];
      auto points = fingers_at(f.n, f.x, f.y);
      auto result = tracker.frame(points, f.t);
      EXPECT_EQ(result.fingers, f.n == 4 ? Fingers::Four : Fingers::Three);
      if (result.swipe) got.push_back({i, *result.swipe, result.fingers});
    }
    ASSERT_EQ(got.size(), c.swipes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].frame, c.swipes[i].frame);
      EXPECT_EQ(got[i].swipe, c.swipes[i].swipe);
      EXPECT_EQ(got[i].fingers, c.swipes[i].fingers);
    }
  }
}

TEST(SpaceSlide, NeedsAMostlyHorizontalMoveOfTheSameFingers) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<bool> expected;
  };
  const Case cases[] = {
      {"0.02 sideways", {{0, 3, 0.5, 0.5}, {0, 3, 0.52, 0.5}}, {false, true}},
      {"just short of 0.015", {{0, 4, 0.5, 0.5}, {0, 4, 0.514, 0.5}}, {false, false}},
      {"more vertical than horizontal", {{0, 3, 0.5, 0.5}, {0, 3, 0.52, 0.53}}, {false, false}},
      {"a change of fingers restarts", {{0, 3, 0.5, 0.5}, {0, 4, 0.6, 0.5}, {0, 4, 0.61, 0.5}}, {false, false, false}},
      {"two fingers end it", {{0, 3, 0.5, 0.5}, {0, 2, 0.6, 0.5}, {0, 3, 0.62, 0.5}}, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpaceSlide slide;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const auto& f = c.frames[i];
      auto points = fingers_at(f.n, f.x, f.y);
      EXPECT_EQ(slide.frame(points), c.expected[i]) << "frame " << i;
    }
  }
}

// ---------------------------------------------------------------- the swipe tap

struct Reported {
  Swipe swipe;
  Fingers fingers;
  PointerPosition at;
};

class SwipeTapTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  sim::Desktop desktop{clock, 1};
  sim::EventTaps taps{desktop};
  sim::UserDefaults defaults;
  std::vector<Reported> reported;
  std::function<void()> during_handler;

  velloran::macos::swipes::TapServices services() { return {taps, desktop, defaults, clock}; }

  SwipeMonitor install() {
    auto monitor = SwipeMonitor::install(services(), [this](Swipe s, Fingers f, PointerPosition at) {
      reported.push_back({s, f, at});
      if (during_handler) during_handler();
    });
    if (!monitor) ADD_FAILURE() << monitor.error();
    return std::move(*monitor);
  }

  static cg::Event gesture(double t, int n, double x, double y, cg::Location at = {640.5, -20.5}) {
    cg::Event e;
    e.type = cg::EVENT_GESTURE;
    e.location = at;
    cg::GestureEvent g;
    g.timestamp = t;
    for (int i = 0; i < n; ++i) g.touches.push_back({cg::TouchPhase::Moved, x, y});
    e.appkit = g;
    return e;
  }
  static cg::Event mouse(cg::EventTypeCode type) {
    cg::Event e;
    e.type = type;
    return e;
  }
  void swipe_right(double t0) {
    taps.post(gesture(t0, 3, 0.3, 0.5));
    taps.post(gesture(t0 + 0.05, 3, 0.6, 0.5));
  }
  void lift(double t) { taps.post(gesture(t, 0, 0, 0)); }
};

TEST_F(SwipeTapTest, InstallsAListenOnlySessionTapAndRemovesItWhenDropped) {
  {
    auto monitor = install();
    auto list = taps.taps();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].location, cg::TapLocation::Session);
    EXPECT_EQ(list[0].placement, cg::TapPlacement::HeadInsert);
    EXPECT_EQ(list[0].options, cg::TapOptions::ListenOnly);
    EXPECT_EQ(list[0].mask, 0x20000046u);
    EXPECT_TRUE(list[0].enabled);
    EXPECT_TRUE(list[0].on_main_run_loop);
    SwipeMonitor moved = std::move(monitor);
    EXPECT_EQ(taps.taps().size(), 1u);
  }
  EXPECT_TRUE(taps.taps().empty());
  EXPECT_EQ(taps.post(gesture(0, 3, 0.3, 0.5)), 0u);
}

TEST_F(SwipeTapTest, InstallationFailuresAreReportedAndLeaveNoTap) {
  struct Case {
    const char* name;
    bool trusted, source_fails, main_available;
    const char* error;
  };
  const Case cases[] = {
      {"untrusted", false, false, true, "trackpad swipes need Accessibility"},
      {"no source", true, true, true, "could not listen for trackpad swipes"},
      {"no main run loop", true, false, false, "the main run loop is unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taps.set_trusted(c.trusted);
    taps.set_source_fails(c.source_fails);
    taps.set_main_run_loop_available(c.main_available);
    auto monitor = SwipeMonitor::install(services(), [](Swipe, Fingers, PointerPosition) {});
    ASSERT_FALSE(monitor.has_value());
    EXPECT_EQ(monitor.error(), c.error);
    EXPECT_TRUE(taps.taps().empty());
  }
}

TEST_F(SwipeTapTest, ReportsTheSwipeWithTheScrollDirectionAndTheRoundedPointer) {
  struct Case {
    const char* name;
    std::optional<bool> natural;
    Swipe expected;
  };
  const Case cases[] = {
      {"default absent", std::nullopt, Swipe::Forward},
      {"natural", true, Swipe::Forward},
      {"classic", false, Swipe::Backward},
  };
  auto monitor = install();
  double t = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    defaults.set_boolean("com.apple.swipescrolldirection", c.natural);
    swipe_right(t);
    lift(t + 0.1);
    t += 1;
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].swipe, c.expected);
    EXPECT_EQ(reported[0].fingers, Fingers::Three);
    EXPECT_EQ(reported[0].at, (PointerPosition{641, -21}));
  }
}

TEST_F(SwipeTapTest, ALeftButtonSpoilsTheTouchUntilTheFingersLift) {
  struct Case {
    const char* name;
    bool by_event;  // a mouse-down event, or only the button state
  };
  const Case cases[] = {{"mouse-down event", true}, {"button state", false}};
  auto monitor = install();
  double t = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    taps.post(gesture(t, 3, 0.3, 0.5));
    if (c.by_event) {
      taps.post(mouse(cg::EVENT_LEFT_MOUSE_DOWN));
      taps.post(mouse(cg::EVENT_LEFT_MOUSE_UP));
    } else {
      desktop.set_button(cg::MouseButton::Left, true);
      taps.post(gesture(t + 0.02, 3, 0.32, 0.5));
      desktop.set_button(cg::MouseButton::Left, false);
    }
    taps.post(gesture(t + 0.05, 3, 0.6, 0.5));
    taps.post(gesture(t + 0.10, 3, 0.9, 0.5));
    EXPECT_TRUE(reported.empty());
    lift(t + 0.15);
    swipe_right(t + 0.2);
    EXPECT_EQ(reported.size(), 1u);
    lift(t + 0.3);
    t += 1;
  }
}

TEST_F(SwipeTapTest, ASpaceSlidePublishesAtMostEveryHalfSecondAndOnceOnLift) {
  auto monitor = install();
  struct Step {
    double t;
    int n;
    double x;
    bool published;
  };
  const Step steps[] = {
      {0.0, 4, 0.50, false},  {0.1, 4, 0.52, true},  {0.2, 4, 0.53, false}, {0.4, 4, 0.54, false},
      {0.6, 4, 0.55, true},   {0.7, 4, 0.56, false}, {0.8, 0, 0.0, true},   {0.9, 0, 0.0, false},
  };
  spaces::GESTURE_AT.store(0);
  double last = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.t);
    clock.advance(std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(s.t - last)));
    last = s.t;
    spaces::PENDING.store(false);
    auto before = spaces::GESTURE_AT.load();
    taps.post(gesture(s.t, s.n, s.x, 0.5));
    EXPECT_EQ(spaces::PENDING.load(), s.published);
    if (s.published) EXPECT_GT(spaces::GESTURE_AT.load(), before);
    else EXPECT_EQ(spaces::GESTURE_AT.load(), before);
  }
  EXPECT_TRUE(reported.empty());
}

TEST_F(SwipeTapTest, ADisabledNoticeReEnablesTheTapAndStartsAfresh) {
  for (auto notice : {cg::EVENT_TAP_DISABLED_BY_TIMEOUT, cg::EVENT_TAP_DISABLED_BY_USER_INPUT}) {
    SCOPED_TRACE(notice);
    auto monitor = install();
    reported.clear();
    taps.post(gesture(0.00, 3, 0.3, 0.5));
    EXPECT_EQ(taps.disable_taps(notice), 1u);
    EXPECT_TRUE(taps.taps().at(0).enabled);
    // Tracking started over at the notice: 0.2 from the old start is only 0.1 from the new.
    taps.post(gesture(0.05, 3, 0.5, 0.5));
    taps.post(gesture(0.10, 3, 0.6, 0.5));
    EXPECT_TRUE(reported.empty());
    taps.post(gesture(0.15, 3, 0.66, 0.5));
    EXPECT_EQ(reported.size(), 1u);
  }
}

TEST_F(SwipeTapTest, TheHandlerMayFeedTheTapAgain) {
  auto monitor = install();
  int nested = 0;
  during_handler = [&] {
    // A nested run loop delivering more input while the handler runs.
    ++nested;
    taps.post(mouse(cg::EVENT_LEFT_MOUSE_DRAGGED));
    taps.post(mouse(cg::EVENT_LEFT_MOUSE_UP));
    taps.post(gesture(0.08, 0, 0, 0));  // the fingers lift
  };
  swipe_right(0.0);
  EXPECT_EQ(nested, 1);
  during_handler = nullptr;
  swipe_right(0.2);  // the nested lift ended the first sequence
  EXPECT_EQ(reported.size(), 2u);
}

TEST_F(SwipeTapTest, AnEventThatIsNoAppKitEventIsIgnored) {
  auto monitor = install();
  taps.post(gesture(0.0, 3, 0.3, 0.5));
  cg::Event odd;
  odd.type = cg::EVENT_GESTURE;
  EXPECT_EQ(taps.post(odd), 1u);
  taps.post(gesture(0.05, 3, 0.6, 0.5));
  EXPECT_EQ(reported.size(), 1u);
}

// ---------------------------------------------------------------- the key tap

class KeyTapTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  sim::Desktop desktop{clock, 1};
  sim::EventTaps taps{desktop};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reported;

  KeyMonitor install() {
    auto monitor = KeyMonitor::install(taps, [this](std::uint32_t code, std::uint32_t mods) {
      reported.emplace_back(code, mods);
    });
    if (!monitor) ADD_FAILURE() << monitor.error();
    return std::move(*monitor);
  }
  static cg::Event key(std::int64_t code, std::uint64_t flags, std::int64_t autorepeat = 0) {
    cg::Event e;
    e.type = cg::EVENT_KEY_DOWN;
    e.key_code = code;
    e.flags = flags;
    e.autorepeat = autorepeat;
    return e;
  }
};

TEST_F(KeyTapTest, ReportsOptionKeyDownsWithTheirCarbonMask) {
  struct Case {
    const char* name;
    cg::Event event;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;
  };
  const Case cases[] = {
      {"option and command", key(18, cg::FLAG_MASK_ALTERNATE | cg::FLAG_MASK_COMMAND), {{18, 0x900}}},
      {"option, shift and control",
       key(0, cg::FLAG_MASK_ALTERNATE | cg::FLAG_MASK_SHIFT | cg::FLAG_MASK_CONTROL), {{0, 0x1A00}}},
      {"without option", key(18, cg::FLAG_MASK_COMMAND), std::nullopt},
      {"auto-repeated", key(18, cg::FLAG_MASK_ALTERNATE, 1), std::nullopt},
      {"negative key code", key(-1, cg::FLAG_MASK_ALTERNATE), std::nullopt},
      {"key code beyond 32 bits", key(std::int64_t{1} << 33, cg::FLAG_MASK_ALTERNATE), std::nullopt},
  };
  auto monitor = install();
  auto list = taps.taps();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].placement, cg::TapPlacement::TailAppend);
  EXPECT_EQ(list[0].options, cg::TapOptions::ListenOnly);
  EXPECT_EQ(list[0].mask, 0x400u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    taps.post(c.event);
    if (c.expected) {
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_EQ(reported[0], *c.expected);
    } else {
      EXPECT_TRUE(reported.empty());
    }
  }
}

TEST_F(KeyTapTest, ReEnablesItselfAfterATimeOut) {
  auto monitor = install();
  EXPECT_EQ(taps.disable_taps(cg::EVENT_TAP_DISABLED_BY_TIMEOUT), 1u);
  EXPECT_TRUE(taps.taps().at(0).enabled);
  taps.post(key(18, cg::FLAG_MASK_ALTERNATE));
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(KeyTapTest, InstallationFailuresAreReported) {
  taps.set_trusted(false);
  auto refused = KeyMonitor::install(taps, [](std::uint32_t, std::uint32_t) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the key press check needs Accessibility");
  taps.set_trusted(true);
  taps.set_source_fails(true);
  auto no_source = KeyMonitor::install(taps, [](std::uint32_t, std::uint32_t) {});
  ASSERT_FALSE(no_source.has_value());
  EXPECT_EQ(no_source.error(), "could not listen for key presses");
  EXPECT_TRUE(taps.taps().empty());
}

}  // namespace
