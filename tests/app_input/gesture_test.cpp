#include <velloran/app/input.hpp>

#include <gtest/gtest.h>

namespace velloran::app::input {
namespace {

using geometry::Rect;
using model::PhysicalWindowId;

const PhysicalWindowId FRONT{{10, 1'700'000'000'000}, 11};
const PhysicalWindowId BACK{{20, 1'700'000'000'000}, 21};
const Rect F{100, 100, 400, 300};
const base::Instant PRESSED{5'000'000'000};

QueuedInput action(std::int32_t n) { return WorkerAction{WorkerAction::HoverFocus{n, n, 1}}; }

TEST(InputQueue, KeepsOrderRefusesTheSixtyFifthAndWrapsAround) {
  InputQueue queue;
  EXPECT_EQ(queue.front(), nullptr);
  for (std::int32_t i = 0; i < 64; ++i) ASSERT_TRUE(queue.push(action(i))) << i;
  EXPECT_FALSE(queue.push(action(64)));
  EXPECT_EQ(queue.size(), 64u);

  // Take a few out and refill, so the ring wraps past its end.
  for (std::int32_t i = 0; i < 10; ++i) {
    ASSERT_EQ(*queue.front(), action(i));
    queue.pop_front();
  }
  for (std::int32_t i = 64; i < 74; ++i) ASSERT_TRUE(queue.push(action(i)));
  EXPECT_FALSE(queue.push(action(99)));
  for (std::int32_t i = 10; i < 74; ++i) {
    ASSERT_NE(queue.front(), nullptr);
    ASSERT_EQ(*queue.front(), action(i));
    queue.pop_front();
  }
  EXPECT_TRUE(queue.empty());
  queue.pop_front();  // harmless when empty
  EXPECT_TRUE(queue.empty());

  ASSERT_TRUE(queue.push(action(1)));
  ASSERT_TRUE(queue.push(GestureOutcome{GestureOutcome::Resize{FRONT, F}}));
  queue.clear();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.front(), nullptr);
  EXPECT_TRUE(queue.push(action(2)));
  EXPECT_EQ(*queue.front(), action(2));
}

TEST(QueuedInput, BecomesTheWorkerCommand) {
  const GestureOutcome drag{GestureOutcome::Resize{FRONT, F}};
  const WorkerAction retile = WorkerAction::Retile{};
  DisplayOutputs outputs;
  EXPECT_EQ(QueuedInput(drag).command(outputs), (WorkerCommand{WorkerCommand::Gesture{outputs, drag, false}}));
  EXPECT_EQ(QueuedInput(retile).command(outputs), (WorkerCommand{WorkerCommand::Run{outputs, retile}}));
}

GestureOutcome move(Pointer p, PointerExtent extent = {true, 0, 0, 0, 0}) {
  return GestureOutcome{GestureOutcome::Move{extent, FRONT, p.x, p.y, PRESSED}};
}
GestureOutcome resize(Rect frame) { return GestureOutcome{GestureOutcome::Resize{FRONT, frame}}; }

TEST(Classify, OneSampleFromAFreshCandidate) {
  const PointerExtent extent{true, 0, 0, 0, 0};
  const Pointer at{300, 200};
  struct Case {
    const char* name;
    Rect current;
    std::optional<Pointer> pointer;
    std::optional<Pointer> delta;
    std::optional<GestureOutcome> expected;
  };
  const Case cases[] = {
      {"dragged 10 right", {110, 100, 400, 300}, at, Pointer{10, 0}, move(at)},
      {"dragged 10 up", {100, 90, 400, 300}, at, Pointer{0, -10}, move(at)},
      {"left edge out 10, right edge stays", {90, 100, 410, 300}, at, Pointer{-10, 0}, resize({90, 100, 410, 300})},
      {"window against the pointer, size kept", {90, 100, 400, 300}, at, Pointer{10, 0}, move(at)},
      {"size change of 4", {100, 100, 404, 300}, at, Pointer{4, 0}, std::nullopt},
      {"size change of 5", {100, 100, 400, 305}, at, Pointer{0, 5}, std::nullopt},
      {"size change of 6", {100, 100, 406, 300}, at, Pointer{6, 0}, resize({100, 100, 406, 300})},
      {"position 6, size 2, no delta", {106, 100, 402, 300}, at, std::nullopt, move(at)},
      {"position 5, size 0", {105, 100, 400, 300}, at, std::nullopt, std::nullopt},
      {"position 6, size 3", {106, 100, 403, 300}, at, std::nullopt, std::nullopt},
      {"translation of 5 only", {105, 100, 400, 300}, at, Pointer{5, 0}, std::nullopt},
      {"move without pointer", {110, 100, 400, 300}, std::nullopt, std::nullopt, std::nullopt},
      {"resize without pointer", {100, 100, 420, 300}, std::nullopt, std::nullopt, resize({100, 100, 420, 300})},
      {"unchanged", F, at, Pointer{30, 30}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Candidate candidate{F, FRONT};
    EXPECT_EQ(candidate.classify(c.current, c.pointer, extent, c.delta, PRESSED), c.expected);
  }
}

TEST(Classify, VerdictsOnlyGrow) {
  const PointerExtent extent{true, 0, 0, 0, 0};
  const Pointer at{300, 200};
  // Once resized, a clean translation still reports the resize.
  Candidate resized{F, FRONT};
  ASSERT_EQ(resized.classify({100, 100, 420, 300}, at, extent, Pointer{0, 0}, PRESSED), resize({100, 100, 420, 300}));
  EXPECT_EQ(resized.classify({130, 100, 420, 300}, at, extent, Pointer{30, 0}, PRESSED), resize({130, 100, 420, 300}));
  EXPECT_TRUE(resized.moved);

  // Once moved, a later size change does not make it a resize.
  Candidate moved{F, FRONT};
  ASSERT_EQ(moved.classify({120, 100, 400, 300}, at, extent, Pointer{20, 0}, PRESSED), move(at));
  EXPECT_EQ(moved.classify({120, 100, 480, 300}, at, extent, Pointer{20, 0}, PRESSED), move(at));
  EXPECT_FALSE(moved.resized);

  // A move seen without a pointer is remembered for when the pointer is known again.
  Candidate blind{F, FRONT};
  EXPECT_EQ(blind.classify({110, 100, 400, 300}, std::nullopt, extent, std::nullopt, PRESSED), std::nullopt);
  EXPECT_TRUE(blind.moved);
  EXPECT_EQ(blind.classify({110, 100, 400, 300}, at, extent, std::nullopt, PRESSED), move(at));
}

TEST(Classify, ExtremeCoordinatesDoNotOverflow) {
  const Rect far{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  Candidate candidate{far, FRONT};
  const Rect current{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  auto outcome = candidate.classify(current, Pointer{INT32_MAX, INT32_MAX}, {}, Pointer{INT32_MAX, INT32_MAX}, PRESSED);
  EXPECT_TRUE(outcome.has_value());
}

class TrackerTest : public ::testing::Test {
 protected:
  void press(Pointer p) { tracker.begin_pressed({{FRONT, F}, {BACK, B}}, p, PRESSED); }

  const Rect B{50, 50, 800, 600};
  GestureTracker tracker;
};

TEST_F(TrackerTest, PressOverNothingStaysIdleAndFinishesWithNothing) {
  tracker.begin_pressed({}, Pointer{5, 5}, PRESSED);
  EXPECT_TRUE(tracker.idle());
  tracker.held(Pointer{50, 5});
  EXPECT_FALSE(tracker.extent.present);
  EXPECT_EQ(tracker.preview({{11, {200, 100, 400, 300}}}, Pointer{50, 5}), std::nullopt);
  EXPECT_EQ(tracker.finish({{11, {200, 100, 400, 300}}}, Pointer{50, 5}), std::nullopt);
  EXPECT_TRUE(tracker.idle());
}

TEST_F(TrackerTest, PressRecordsCandidatesAndExtent) {
  press({300, 200});
  EXPECT_TRUE(std::holds_alternative<GestureTracker::Pressed>(tracker.state));
  ASSERT_EQ(tracker.candidates.size(), 2u);
  EXPECT_EQ(tracker.candidates[0], (Candidate{F, FRONT}));
  EXPECT_EQ(tracker.candidates[1], (Candidate{B, BACK}));
  EXPECT_EQ(tracker.extent, (PointerExtent{true, 300, 300, 200, 200}));
  EXPECT_EQ(tracker.press_pointer, (Pointer{300, 200}));
  EXPECT_EQ(tracker.pressed_at, PRESSED);

  tracker.held(Pointer{280, 230});
  tracker.held(std::nullopt);
  EXPECT_EQ(tracker.extent, (PointerExtent{true, 280, 300, 200, 230}));

  // Without a pointer at the press the extent starts with the first pointer seen.
  tracker.begin_pressed({{FRONT, F}}, std::nullopt, PRESSED);
  EXPECT_FALSE(tracker.extent.present);
  tracker.held(Pointer{7, 8});
  EXPECT_EQ(tracker.extent, (PointerExtent{true, 7, 7, 8, 8}));
}

TEST_F(TrackerTest, PreviewChoosesTheFirstChangedWindowAndStaysWithIt) {
  press({300, 200});
  // The front window is unchanged; the back one follows the pointer.
  FrameMap frames{{11, F}, {21, {70, 50, 800, 600}}};
  auto first = tracker.preview(frames, Pointer{320, 200});
  ASSERT_TRUE(first.has_value());
  const auto* moved = std::get_if<GestureOutcome::Move>(&first->value);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->window, BACK);
  EXPECT_EQ(moved->extent, (PointerExtent{true, 300, 320, 200, 200}));
  EXPECT_EQ(tracker.state, (decltype(tracker.state){GestureTracker::Chosen{1}}));

  // The same answer again is not handed out twice.
  EXPECT_EQ(tracker.preview(frames, Pointer{320, 200}), std::nullopt);

  // The front window now changes too; the drag stays with the chosen window.
  FrameMap later{{11, {100, 100, 500, 300}}, {21, {90, 50, 800, 600}}};
  auto second = tracker.preview(later, Pointer{340, 190});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<GestureOutcome::Move>(second->value).window, BACK);
  EXPECT_EQ(tracker.last_preview, second);

  auto final = tracker.finish(later, Pointer{345, 190});
  ASSERT_TRUE(final.has_value());
  const auto& done = std::get<GestureOutcome::Move>(final->value);
  EXPECT_EQ(done.window, BACK);
  EXPECT_EQ(done.x, 345);
  EXPECT_EQ(done.pressed_at, PRESSED);
  EXPECT_EQ(done.extent, (PointerExtent{true, 300, 345, 190, 200}));
  EXPECT_TRUE(tracker.idle());
  EXPECT_TRUE(tracker.candidates.empty());
}

TEST_F(TrackerTest, WindowsMissingFromTheFramesAreSkipped) {
  press({300, 200});
  // The front window vanished; the back window grew.
  FrameMap frames{{21, {50, 50, 900, 600}}};
  auto outcome = tracker.preview(frames, Pointer{300, 200});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, (GestureOutcome{GestureOutcome::Resize{BACK, {50, 50, 900, 600}}}));
  // The chosen window vanishes: nothing, for the preview and at the release.
  EXPECT_EQ(tracker.preview({{11, F}}, Pointer{300, 200}), std::nullopt);
  EXPECT_EQ(tracker.finish({{11, F}}, Pointer{300, 200}), std::nullopt);
  EXPECT_TRUE(tracker.idle());
}

TEST_F(TrackerTest, ReleaseJudgesWithoutAPreview) {
  struct Case {
    const char* name;
    FrameMap frames;
    std::optional<Pointer> pointer;
    std::optional<GestureOutcome> expected;
  };
  const Case cases[] = {
      {"empty frame map", {}, Pointer{310, 200}, std::nullopt},
      {"resize, no pointer", {{11, {100, 100, 450, 300}}}, std::nullopt, resize({100, 100, 450, 300})},
      {"move, no pointer", {{11, {110, 100, 400, 300}}}, std::nullopt, std::nullopt},
      {"move", {{11, {110, 100, 400, 300}}}, Pointer{310, 200}, move({310, 200}, {true, 300, 310, 200, 200})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    press({300, 200});
    EXPECT_EQ(tracker.finish(c.frames, c.pointer), c.expected);
    EXPECT_TRUE(tracker.idle());
  }
}

}  // namespace
}  // namespace velloran::app::input
