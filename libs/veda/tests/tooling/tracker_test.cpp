// The interaction tracker on a fake clock: naming by the strongest input, latency and work,
// causes, the report burst and the roll window.
#include <veda/runtime/interaction/tracker.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

namespace in = veda::tooling::interaction;
using base::Instant;
using std::chrono::milliseconds;

constexpr Instant T0{10'000'000'000};

Instant at_ms(double ms) { return T0 + base::Duration(static_cast<std::int64_t>(ms * 1e6)); }

struct Rig {
  in::Tracker tracker;

  in::Note note(std::string_view action, std::uint8_t input_class, std::string_view control = "main/save") {
    const auto route = tracker.names.route(std::string_view("main"), std::nullopt);
    const auto c = tracker.names.control(control);
    return in::Note{route.first, route.second, c.first, c.second, action, input_class};
  }

  // One interaction: the frame begins at `begin`, the action is handled at `begin` for
  // `handler` ms after an input at `input`, the frame is built at `built` and presented then.
  std::optional<in::Finished> interaction(double begin, double input, double handler, double built,
                                          std::string_view action = "on_press") {
    (void)tracker.frame_begins(true, at_ms(begin));
    tracker.handled(at_ms(input), note(action, 3), at_ms(begin), milliseconds(static_cast<int>(handler)));
    (void)tracker.built(0, 10, at_ms(built), std::nullopt);
    return tracker.finish_with(at_ms(built), at_ms(built), 16.0);
  }
};

TEST(InteractionFrame, TheStrongestInputNamesTheInteraction) {
  struct Case {
    std::string_view first, second;
    std::uint8_t first_class, second_class;
    std::string_view named;
  };
  const Case cases[] = {
      {"on_hover", "on_press", 1, 3, "on_press"},
      {"on_press", "paste", 3, 3, "on_press"},
      {"on_drag", "on_hover", 2, 1, "on_drag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Rig rig;
    (void)rig.tracker.frame_begins(false, at_ms(0));
    EXPECT_TRUE(rig.tracker.handled(std::nullopt, rig.note(c.first, c.first_class), at_ms(1), milliseconds(2)));
    EXPECT_TRUE(in::ACTIVE);
    EXPECT_FALSE(rig.tracker.handled(at_ms(-2), rig.note(c.second, c.second_class), at_ms(3), milliseconds(1)));
    rig.tracker.committed(4);
    rig.tracker.committed(1);
    (void)rig.tracker.built(0, 1, at_ms(8), std::nullopt);
    EXPECT_FALSE(in::ACTIVE);
    const auto done = rig.tracker.finish_with(at_ms(9), at_ms(12), 16.0);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->timed.note.action, c.named);
    EXPECT_EQ(done->timed.first_input, at_ms(-2));  // the earlier input counts
    EXPECT_EQ(done->timed.work_start, at_ms(1));
    EXPECT_EQ(done->timed.handler_ms, 3);
    EXPECT_EQ(done->timed.commits, 2u);
    EXPECT_EQ(done->timed.reasons, 5u);
    EXPECT_EQ(done->end, at_ms(9));
    EXPECT_EQ(done->presented, at_ms(12));
    EXPECT_EQ(done->cause, in::cause::NOT_SLOW);
    EXPECT_FALSE(done->report);
  }
}

TEST(InteractionFrame, QueuedInputIsSlowWithoutSlowWork) {
  Rig rig;
  // The input waited 30 ms before a 5 ms frame handled it.
  const auto done = rig.interaction(30, 0, 1, 35);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->cause, in::cause::QUEUED);
  EXPECT_TRUE(done->report);
  const auto rolls = rig.tracker.rollup.drain();
  ASSERT_EQ(rolls.size(), 1u);
  EXPECT_EQ(rolls[0].slow, 1u);
  EXPECT_EQ(rig.tracker.slow_signatures.size(), 1u);
}

TEST(InteractionFrame, TheEleventhSlowOneInASecondIsOnlyRolledUp) {
  Rig rig;
  int reported = 0;
  for (int i = 0; i < 11; ++i) {
    const double start = i * 50.0;
    const auto done = rig.interaction(start, start, 1, start + 40);
    ASSERT_TRUE(done);
    EXPECT_NE(done->cause, in::cause::NOT_SLOW);
    reported += done->report ? 1 : 0;
    if (i == 10) {
      EXPECT_FALSE(done->report);
    }
  }
  EXPECT_EQ(reported, 10);
  ASSERT_EQ(rig.tracker.rollup.size(), 1u);
  // A slow one more than a second after the burst began starts a new burst.
  const auto later = rig.interaction(1200, 1200, 1, 1240);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->report);
}

TEST(InteractionFrame, ABuiltFrameNeverPresentedFinishesAtTheNextFrame) {
  Rig rig;
  (void)rig.tracker.frame_begins(false, at_ms(0));
  rig.tracker.handled(std::nullopt, rig.note("key", 3), at_ms(0), milliseconds(1));
  (void)rig.tracker.built(0, 1, at_ms(4), std::nullopt);
  const auto done = rig.tracker.frame_begins(false, at_ms(40));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->end, at_ms(4));
  EXPECT_EQ(done->presented, at_ms(4));
  EXPECT_TRUE(std::holds_alternative<in::frame::Idle>(rig.tracker.frame.v));
}

TEST(InteractionFrame, IdleFramesReportOnlyWithStacks) {
  Rig rig;
  (void)rig.tracker.frame_begins(false, at_ms(0));
  EXPECT_FALSE(rig.tracker.built(0, 1, at_ms(40), std::nullopt));
  (void)rig.tracker.frame_begins(false, at_ms(100));
  rig.tracker.committed(2);
  const auto slow = rig.tracker.built(0, 7, at_ms(160), in::Stacks{12, 1, 0.9});
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->cause, in::cause::CPU);
  EXPECT_EQ(slow->reasons, 2u);
  EXPECT_EQ(slow->nodes, 7u);
  (void)rig.tracker.frame_begins(false, at_ms(200));
  EXPECT_EQ(rig.tracker.built(0, 1, at_ms(260), in::Stacks{12, 7, std::nullopt})->cause, in::cause::BLOCKED);
  (void)rig.tracker.frame_begins(false, at_ms(300));
  EXPECT_FALSE(rig.tracker.built(0, 1, at_ms(310), in::Stacks{2, 0, 1.0}));  // not slow
}

TEST(InteractionFrame, RollsGoOutEverySixtySeconds) {
  Rig rig;
  ASSERT_TRUE(rig.interaction(0, 0, 1, 4));
  EXPECT_FALSE(rig.tracker.roll(false, at_ms(59'000)));
  const auto rolled = rig.tracker.roll(false, at_ms(60'000));
  ASSERT_TRUE(rolled);
  EXPECT_EQ(rolled->start, at_ms(0));
  EXPECT_EQ(rolled->rolls.size(), 1u);
  EXPECT_FALSE(rig.tracker.roll(true, at_ms(61'000)));  // nothing left
}

TEST(InteractionFrame, TheSlowThreshold) {
  constexpr double FRAME = 1000.0 / 60.0;
  EXPECT_EQ(in::slow_ms_from(std::nullopt), FRAME);
  EXPECT_EQ(in::slow_ms_from("0"), FRAME);
  EXPECT_EQ(in::slow_ms_from("-5"), FRAME);
  EXPECT_EQ(in::slow_ms_from("slow"), FRAME);
  EXPECT_EQ(in::slow_ms_from(" 40 "), 40);
}

}  // namespace
