// The tick's mouse handling against the simulated desktop, on virtual time.
#include <velloran/app/input.hpp>

#include <platform/sim/desktop.hpp>

#include <gtest/gtest.h>

namespace velloran::app::input {
namespace {

namespace sim = platform::sim;
namespace cg = platform::cg;
using geometry::Rect;
using std::chrono::milliseconds;

constexpr double LAUNCH = 1'700'000'000.0;
constexpr std::uint64_t LAUNCH_MS = 1'700'000'000'000;

class MouseTest : public ::testing::Test {
 protected:
  MouseTest() : desktop(clock), services(desktop.services()) {
    sim::DisplaySpec display;
    display.number = 1;
    display.name = "Main";
    display.frame = {0, 0, 1920, 1080};
    display.visible_frame = {0, 0, 1920, 1050};
    desktop.plug_display(display);
    sim::AppSpec app;
    app.pid = 10;
    app.launch_date = LAUNCH;
    app.name = "Editor";
    app.bundle_id = "com.example.Editor";
    auto& window = app.windows.emplace_back();
    window.number = 11;
    window.frame = {100, 100, 400, 300};
    desktop.launch(app);
    editor = *desktop.window_key(11);
    desktop.move_pointer({300, 110});
  }

  // One tick's mouse items, as the tick runs them.
  MouseSample tick() {
    auto sample = track_mouse(services, gesture, button_was_down, clock.now());
    button_was_down = sample.down;
    return sample;
  }

  base::VirtualClock clock;
  sim::Desktop desktop;
  platform::Services services;
  sim::WindowKey editor = 0;
  GestureTracker gesture;
  HoverTracker hover;
  bool button_was_down = false;
};

TEST_F(MouseTest, DraggingAWindowPreviewsOnceThenReleasesAMove) {
  EXPECT_FALSE(tick().down);
  desktop.set_button(cg::MouseButton::Left, true);
  auto pressed = tick();
  EXPECT_TRUE(pressed.down);
  EXPECT_FALSE(pressed.released);
  ASSERT_EQ(gesture.candidates.size(), 1u);
  EXPECT_EQ(gesture.candidates[0].window, (model::PhysicalWindowId{{10, LAUNCH_MS}, 11}));
  const base::Instant pressed_at = clock.now();

  // Nothing moved yet: no preview.
  clock.advance(milliseconds(25));
  auto held = tick();
  EXPECT_EQ(drag_preview(services, gesture, held.pointer), std::nullopt);

  // The application follows the pointer 40 points to the right, and a little down.
  clock.advance(milliseconds(25));
  desktop.move_pointer({340.4, 112.5});
  desktop.set_window_frame(editor, {140, 102, 400, 300});
  held = tick();
  EXPECT_EQ(held.pointer, (Pointer{340, 113}));
  auto preview = drag_preview(services, gesture, held.pointer);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(std::get<GestureOutcome::Move>(preview->value).x, 340);
  EXPECT_EQ(drag_preview(services, gesture, held.pointer), std::nullopt);

  clock.advance(milliseconds(25));
  desktop.move_pointer({360, 113});
  desktop.set_window_frame(editor, {160, 103, 400, 300});
  desktop.set_button(cg::MouseButton::Left, false);
  auto released = tick();
  EXPECT_FALSE(released.down);
  EXPECT_TRUE(released.released);
  ASSERT_TRUE(released.outcome.has_value());
  const auto& move = std::get<GestureOutcome::Move>(released.outcome->value);
  EXPECT_EQ(move.window.window_id, 11u);
  EXPECT_EQ(move.x, 360);
  EXPECT_EQ(move.y, 113);
  EXPECT_EQ(move.pressed_at, pressed_at);
  EXPECT_EQ(move.extent, (PointerExtent{true, 300, 360, 110, 113}));
  EXPECT_TRUE(gesture.idle());

  // The tick after the release sees nothing.
  auto after = tick();
  EXPECT_FALSE(after.released);
  EXPECT_EQ(after.pointer, std::nullopt);
}

TEST_F(MouseTest, ResizingByTheEdgeReleasesAResize) {
  desktop.move_pointer({499, 250});
  desktop.set_button(cg::MouseButton::Left, true);
  tick();
  desktop.move_pointer({560, 250});
  desktop.set_window_frame(editor, {100, 100, 460, 300});
  desktop.set_button(cg::MouseButton::Left, false);
  auto released = tick();
  ASSERT_TRUE(released.outcome.has_value());
  EXPECT_EQ(*released.outcome,
            (GestureOutcome{GestureOutcome::Resize{{{10, LAUNCH_MS}, 11}, Rect{100, 100, 460, 300}}}));
}

TEST_F(MouseTest, PressOnTheDesktopReleasesWithNothing) {
  desktop.move_pointer({1500, 900});
  desktop.set_button(cg::MouseButton::Left, true);
  tick();
  EXPECT_TRUE(gesture.idle());
  desktop.set_button(cg::MouseButton::Left, false);
  auto released = tick();
  EXPECT_TRUE(released.released);
  EXPECT_EQ(released.outcome, std::nullopt);
}

TEST_F(MouseTest, UnreadablePointerOrWindowListGivesNoOutcome) {
  // No pointer at the press: no candidates.
  desktop.set_pointer_unavailable(true);
  desktop.set_button(cg::MouseButton::Left, true);
  tick();
  EXPECT_TRUE(gesture.idle());
  desktop.set_button(cg::MouseButton::Left, false);
  tick();

  // A window list that cannot be read at the release.
  desktop.set_pointer_unavailable(false);
  desktop.set_button(cg::MouseButton::Left, true);
  tick();
  ASSERT_FALSE(gesture.idle());
  desktop.set_window_frame(editor, {100, 100, 480, 300});
  desktop.set_window_list_available(false);
  EXPECT_EQ(drag_preview(services, gesture, Pointer{300, 110}), std::nullopt);
  desktop.set_button(cg::MouseButton::Left, false);
  auto released = tick();
  EXPECT_TRUE(released.released);
  EXPECT_EQ(released.outcome, std::nullopt);
}

TEST_F(MouseTest, SwipesWaitForTheMouse) {
  const WorkerAction three = WorkerAction::Swipe{0, 0, false, false};
  const WorkerAction four = WorkerAction::Swipe{0, 0, false, true};
  const WorkerAction other = WorkerAction::Retile{};
  EXPECT_TRUE(admits_action(desktop, three, false, gesture, false));
  EXPECT_FALSE(admits_action(desktop, three, true, gesture, false));
  EXPECT_TRUE(admits_action(desktop, four, true, gesture, false));
  EXPECT_FALSE(admits_action(desktop, four, false, gesture, false));

  // During a drag, and on the tick right after a release.
  desktop.set_button(cg::MouseButton::Left, true);
  tick();
  EXPECT_FALSE(admits_action(desktop, three, false, gesture, button_was_down));
  EXPECT_TRUE(admits_action(desktop, other, false, gesture, button_was_down));
  desktop.set_button(cg::MouseButton::Left, false);
  EXPECT_FALSE(admits_action(desktop, three, false, gesture, button_was_down));
  tick();
  EXPECT_TRUE(admits_action(desktop, three, false, gesture, button_was_down));

  // A tracked press alone refuses too.
  gesture.begin_pressed({{{{10, LAUNCH_MS}, 11}, Rect{100, 100, 400, 300}}}, Pointer{1, 1}, clock.now());
  EXPECT_FALSE(admits_action(desktop, three, false, gesture, false));
}

class HoverTest : public MouseTest {
 protected:
  std::optional<WorkerAction> hover_tick() {
    bool was_down = button_was_down;
    auto sample = tick();
    return track_hover(services, hover, gesture, sample.down, was_down, clock.now());
  }
  WorkerAction focus(std::int32_t x, std::int32_t y) { return WorkerAction::HoverFocus{x, y, 11}; }
};

TEST_F(HoverTest, ARestingPointerFocusesOncePerMovement) {
  // The first sample only records where the pointer is: it never triggers by itself.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(hover_tick(), std::nullopt);
    clock.advance(milliseconds(25));
  }
  desktop.move_pointer({320, 200});
  EXPECT_EQ(hover_tick(), std::nullopt);
  const auto moved_at = clock.now();
  std::optional<WorkerAction> reported;
  while (!reported) {
    clock.advance(milliseconds(25));
    reported = hover_tick();
    ASSERT_LE(clock.now().saturating_since(moved_at), milliseconds(150));
  }
  EXPECT_EQ(clock.now().saturating_since(moved_at), milliseconds(150));
  EXPECT_EQ(*reported, focus(320, 200));
  for (int i = 0; i < 20; ++i) {
    clock.advance(milliseconds(25));
    EXPECT_EQ(hover_tick(), std::nullopt);
  }
  // Moving again arms it again.
  desktop.move_pointer({330, 200});
  hover_tick();
  clock.advance(milliseconds(150));
  EXPECT_EQ(hover_tick(), focus(330, 200));
}

TEST_F(HoverTest, ButtonsAndDragsResetIt) {
  hover_tick();
  desktop.move_pointer({320, 200});
  hover_tick();
  // A right click meanwhile resets the tracker; the pointer has not moved since.
  desktop.set_button(cg::MouseButton::Right, true);
  clock.advance(milliseconds(100));
  EXPECT_EQ(hover_tick(), std::nullopt);
  EXPECT_FALSE(hover.since.has_value());
  desktop.set_button(cg::MouseButton::Right, false);
  for (int i = 0; i < 20; ++i) {
    clock.advance(milliseconds(25));
    EXPECT_EQ(hover_tick(), std::nullopt);
  }

  // Over the desktop nothing is focused.
  desktop.move_pointer({1500, 900});
  hover_tick();
  clock.advance(milliseconds(200));
  EXPECT_EQ(hover_tick(), std::nullopt);

  // The tick right after a left-button release resets too.
  desktop.move_pointer({310, 200});
  EXPECT_EQ(track_hover(services, hover, gesture, false, true, clock.now()), std::nullopt);
  EXPECT_FALSE(hover.armed);
}

TEST(HoverTracker, Observe) {
  HoverTracker hover;
  const base::Instant t0{1'000'000'000};
  EXPECT_EQ(hover.observe(Pointer{1, 1}, t0), std::nullopt);
  EXPECT_FALSE(hover.armed);
  EXPECT_EQ(hover.observe(Pointer{2, 1}, t0 + milliseconds(10)), std::nullopt);
  EXPECT_TRUE(hover.armed);
  EXPECT_EQ(hover.observe(Pointer{2, 1}, t0 + milliseconds(159)), std::nullopt);
  EXPECT_EQ(hover.observe(Pointer{2, 1}, t0 + milliseconds(160)), (Pointer{2, 1}));
  EXPECT_EQ(hover.observe(Pointer{2, 1}, t0 + milliseconds(900)), std::nullopt);
  // Losing the pointer forgets the rest.
  EXPECT_EQ(hover.observe(Pointer{3, 1}, t0 + milliseconds(910)), std::nullopt);
  EXPECT_EQ(hover.observe(std::nullopt, t0 + milliseconds(920)), std::nullopt);
  EXPECT_FALSE(hover.since.has_value());
  EXPECT_EQ(hover.observe(Pointer{3, 1}, t0 + milliseconds(930)), std::nullopt);
  EXPECT_EQ(hover.observe(Pointer{3, 1}, t0 + milliseconds(2000)), std::nullopt);
}

}  // namespace
}  // namespace velloran::app::input
