#include <velloran/app/backend.hpp>

#include "support.hpp"

#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_cache.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>

#include <platform/sim/desktop.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velloran::app::backend {
namespace {

namespace sim = platform::sim;
namespace cg = platform::cg;
using geometry::Rect;
using macos::apply::ApplyOutcome;
using macos::apply::ApplyResult;
using model::PhysicalWindowId;
using namespace std::chrono_literals;

using test_support::app;
using test_support::wid;

// The desktop's registry, except that the frontmost application is scripted: the real
// one only from `front_at` on, another application before. Counts activations, one per
// focus attempt.
class ScriptedFront final : public test_support::DesktopRegistry {
 public:
  ScriptedFront(sim::Desktop& desktop, base::Clock& clock) : DesktopRegistry(desktop), clock_(clock) {}

  std::optional<base::Instant> front_at;
  std::int32_t other_pid = 0;

  std::optional<platform::apps::RunningApplication> frontmost_application() override {
    if (front_at && clock_.now() >= *front_at) return desktop_.frontmost_application();
    return desktop_.running_application_with_pid(other_pid);
  }

 private:
  base::Clock& clock_;
};

class LiveTest : public testing::DataFolderTest {
 protected:
  LiveTest()
      : desktop(clock),
        front(desktop, clock),
        services{desktop, desktop, front, desktop, desktop},
        backend(services, clock) {
    test_support::reset_process_state();
    sim::DisplaySpec display;
    display.number = 1;
    display.name = "Main";
    display.frame = {0, 0, 1920, 1080};
    display.visible_frame = {0, 0, 1920, 1080};
    desktop.plug_display(display);
    desktop.launch(app(10, "A", {{11, {0, 0, 800, 600}}, {12, {100, 100, 800, 600}}}));
    desktop.launch(app(20, "B", {{21, {200, 200, 500, 500}}}));
    front.other_pid = 20;
    context.frame = {0, 0, 1920, 1080};
    context.tolerance = 2;
  }

  Rect ax_frame(std::uint32_t number) const {
    auto f = desktop.window(*desktop.window_key(number))->ax_frame;
    return Rect{int(f.x), int(f.y), int(f.width), int(f.height)};
  }
  static reconcile::Placement place(PhysicalWindowId window, Rect frame) {
    reconcile::Placement p;
    p.window = window;
    p.frame = frame;
    return p;
  }

  base::VirtualClock clock;
  sim::Desktop desktop;
  ScriptedFront front;
  platform::Services services;
  MacWorkspaceBackend backend;
  reconcile::Settings context;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(LiveTest, FocusIsConfirmedOnlyWhenTheApplicationComesForward) {
  struct Case {
    const char* name;
    std::optional<base::Duration> front_after;  // none: never
    bool confirmed;
    base::Duration waited;
    int sends;
  };
  const Case cases[] = {
      {"at once", 0ms, true, 0ms, 1},
      {"after three waits", 30ms, true, 30ms, 1},
      {"after the first re-send", 60ms, true, 60ms, 2},
      {"on the last wait", 200ms, true, 200ms, 4},
      {"never", std::nullopt, false, 200ms, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    front.activations = 0;
    base::Instant start = clock.now();
    front.front_at.reset();
    if (c.front_after) front.front_at = start + *c.front_after;
    EXPECT_EQ(backend.focus_window(wid(10, 12)), c.confirmed);
    EXPECT_EQ(clock.now().saturating_since(start), c.waited);
    EXPECT_EQ(front.activations, c.sends);
  }
}

TEST_F(LiveTest, FocusThatCannotBeSentFailsWithoutWaiting) {
  desktop.quit(10);
  base::Instant start = clock.now();
  EXPECT_FALSE(backend.focus_window(wid(10, 12)));
  EXPECT_EQ(clock.now(), start);
}

TEST_F(LiveTest, SetAsideIsConfirmedForHiddenOrMinimizedWindows) {
  struct Case {
    const char* name;
    void (*arrange)(sim::Desktop&);
    PhysicalWindowId window;
    bool confirmed;
  };
  const Case cases[] = {
      {"in view", [](sim::Desktop&) {}, wid(10, 11), false},
      {"application hidden", [](sim::Desktop& d) { d.set_hidden(10, true); }, wid(10, 11), true},
      {"minimized", [](sim::Desktop& d) { d.set_minimized(*d.window_key(11), true); }, wid(10, 11), true},
      {"application quit", [](sim::Desktop& d) { d.quit(10); }, wid(10, 11), false},
      {"another incarnation", [](sim::Desktop& d) { d.set_hidden(10, true); }, PhysicalWindowId{{10, 5}, 11}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Desktop d(clock);
    d.launch(app(10, "A", {{11, {0, 0, 800, 600}}}));
    platform::Services s = d.services();
    MacWorkspaceBackend b(s, clock);
    macos::apply::cache_managed_window(wid(10, 11), d.window_element(*d.window_key(11)));
    c.arrange(d);
    EXPECT_EQ(b.confirms_set_aside(c.window), c.confirmed);
    macos::apply::evict_managed_window(wid(10, 11));
  }
}

TEST_F(LiveTest, RecentInputFromTheHidState) {
  desktop.press_key();
  desktop.set_button(cg::MouseButton::Left, true);
  desktop.set_button(cg::MouseButton::Left, false);
  clock.advance(2s);
  desktop.set_flags(cg::FLAG_MASK_COMMAND | cg::FLAG_MASK_SHIFT);
  clock.advance(1s);
  desktop.set_button(cg::MouseButton::Right, true);
  desktop.set_button(cg::MouseButton::Right, false);
  clock.advance(500ms);
  auto recent = backend.recent_input();
  ASSERT_TRUE(recent.has_value());
  EXPECT_EQ(*recent, (macos::RecentInput{3.5, 0.5, 1.5, true}));

  desktop.set_flags(cg::FLAG_MASK_SHIFT);
  EXPECT_FALSE(backend.recent_input()->command_held);
}

TEST_F(LiveTest, PointerRoundsHalvesAwayFromZero) {
  struct Case {
    cg::Location at;
    std::int32_t x, y;
  };
  const Case cases[] = {{{10.5, -10.5}, 11, -11}, {{10.4, 99.6}, 10, 100}, {{-0.4, 0}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.at.x, c.at.y));
    desktop.move_pointer(c.at);
    auto p = backend.pointer_location();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, (macos::MousePosition{c.x, c.y}));
  }
  desktop.set_pointer_unavailable(true);
  EXPECT_EQ(backend.pointer_location(), std::nullopt);
}

TEST_F(LiveTest, AnyMouseButton) {
  EXPECT_FALSE(backend.any_mouse_button_down());
  for (auto button : {cg::MouseButton::Left, cg::MouseButton::Right, cg::MouseButton::Center}) {
    SCOPED_TRACE(static_cast<int>(button));
    desktop.set_button(button, true);
    EXPECT_TRUE(backend.any_mouse_button_down());
    desktop.set_button(button, false);
    EXPECT_FALSE(backend.any_mouse_button_down());
  }
}

TEST_F(LiveTest, WindowServerFrameAndOrder) {
  desktop.set_minimized(*desktop.window_key(12), true);  // off screen, still listed
  EXPECT_EQ(backend.window_server_frame(wid(10, 11)), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(backend.window_server_frame(wid(10, 12)), (Rect{100, 100, 800, 600}));
  EXPECT_EQ(backend.window_server_frame(wid(20, 11)), std::nullopt);  // another owner
  EXPECT_EQ(backend.window_server_frame(wid(10, 99)), std::nullopt);

  desktop.activate(20);
  EXPECT_EQ(backend.onscreen_window_order(), (std::vector<std::uint32_t>{21, 11}));

  desktop.set_window_list_available(false);
  EXPECT_EQ(backend.window_server_frame(wid(10, 11)), std::nullopt);
  EXPECT_EQ(backend.onscreen_window_order(), std::nullopt);
}

TEST_F(LiveTest, ApplyWhileTheLeftButtonIsHeldMovesNothing) {
  Rect target{960, 0, 960, 1080};
  std::vector<reconcile::Placement> placements{place(wid(10, 11), target), place(wid(20, 21), target)};
  desktop.set_button(cg::MouseButton::Left, true);

  auto held = backend.apply_managed(placements, context, cancel);
  ASSERT_EQ(held.size(), 2u);
  for (const ApplyResult& r : held) EXPECT_EQ(r.outcome, ApplyOutcome::Deferred);
  EXPECT_EQ(ax_frame(11), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(ax_frame(21), (Rect{200, 200, 500, 500}));

  auto dragging = backend.apply_managed_during_drag(placements, wid(10, 11), context, cancel);
  ASSERT_EQ(dragging.size(), 2u);
  EXPECT_EQ(dragging[0].outcome, ApplyOutcome::Deferred);
  EXPECT_EQ(dragging[1].outcome, ApplyOutcome::Applied);
  EXPECT_EQ(ax_frame(11), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(ax_frame(21), target);
}

TEST_F(LiveTest, ApplyStopsCollectingOnceCancelled) {
  std::vector<reconcile::Placement> placements{place(wid(10, 11), {0, 0, 960, 1080}),
                                               place(wid(20, 21), {960, 0, 960, 1080})};
  cancel->store(true);
  EXPECT_TRUE(backend.apply_managed(placements, context, cancel).empty());
  EXPECT_EQ(ax_frame(11), (Rect{0, 0, 800, 600}));

  cancel->store(false);
  auto applied = backend.apply_managed(placements, context, cancel);
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0].outcome, ApplyOutcome::Applied);
  EXPECT_EQ(ax_frame(21), (Rect{960, 0, 960, 1080}));
}

TEST_F(LiveTest, SnapshotCoversEveryDisplay) {
  sim::DisplaySpec second;
  second.number = 2;
  second.name = "Side";
  second.frame = {1920, 0, 1280, 1024};
  second.visible_frame = second.frame;
  desktop.plug_display(second);
  desktop.launch(app(30, "C", {{31, {2200, 100, 600, 400}}}));
  auto outputs = macos::displays::outputs(desktop);
  ASSERT_TRUE(outputs.has_value());

  auto observed = backend.snapshot(std::nullopt, *outputs, {});
  ASSERT_TRUE(observed.has_value()) << observed.error();
  std::vector<std::uint32_t> seen;
  for (const auto& a : observed->apps) {
    if (const auto* o = std::get_if<observation::Observed>(&a)) {
      for (const auto& w : o->windows) seen.push_back(w.window.window_id);
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{11, 12, 21, 31}));

  desktop.set_trusted(false);
  EXPECT_EQ(backend.snapshot(std::nullopt, *outputs, {}).error(), "Accessibility permission is required for live snapshots");
}

}  // namespace
}  // namespace velloran::app::backend
