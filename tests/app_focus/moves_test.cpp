#include "support.hpp"

#include <velloran/app/hud_event.hpp>
#include <velloran/app/memory.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

namespace velloran::app::focus::testing {
namespace {

using namespace std::chrono_literals;
using config::choices::MouseFollowsFocus;

// Forwards to the hooked real backend; the workspace-state hand-over can be made to fail.
class SaveFailing final : public backend::WorkspaceBackend {
 public:
  explicit SaveFailing(std::unique_ptr<backend::WorkspaceBackend> inner) : inner_(std::move(inner)) {}
  bool fail_state = false;

  void flush_state() override { inner_->flush_state(); }
  bool focus_window(const PhysicalWindowId& w) override { return inner_->focus_window(w); }
  std::optional<macos::RecentInput> recent_input() override { return inner_->recent_input(); }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames& p) override {
    return inner_->persist_parked(p);
  }
  std::optional<macos::MousePosition> pointer_location() override { return inner_->pointer_location(); }
  bool confirms_set_aside(const PhysicalWindowId& w) override { return inner_->confirms_set_aside(w); }
  std::optional<Rect> window_server_frame(const PhysicalWindowId& w) override { return inner_->window_server_frame(w); }
  bool any_mouse_button_down() override { return inner_->any_mouse_button_down(); }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return inner_->onscreen_window_order(); }
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory& m) override {
    return inner_->persist_window_memory(m);
  }
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState& s) override {
    if (fail_state) return std::unexpected(std::string("disk full"));
    return inner_->persist_workspace_state(s);
  }
  std::expected<void, std::string> persist_workspace_monitor(WorkspaceId w,
                                                             const workspace::DisplaySelector& m) override {
    return inner_->persist_workspace_monitor(w, m);
  }
  void journal(const backend::JournalEvent& e) override { inner_->journal(e); }
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>& t,
                                                                      const DisplayOutputs& o,
                                                                      const std::unordered_set<PhysicalWindowId>& h) override {
    return inner_->snapshot(t, o, h);
  }
  std::vector<macos::apply::ApplyResult> apply_managed(std::span<const reconcile::Placement> p,
                                                       const backend::ApplyContext& c,
                                                       const CancelFlag& cancel) override {
    return inner_->apply_managed(p, c, cancel);
  }
  std::vector<macos::apply::ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement> p,
                                                                   const PhysicalWindowId& d,
                                                                   const backend::ApplyContext& c,
                                                                   const CancelFlag& cancel) override {
    return inner_->apply_managed_during_drag(p, d, c, cancel);
  }

 private:
  std::unique_ptr<backend::WorkspaceBackend> inner_;
};

// Workspace 1 (shown, main) tiles alpha's two windows, workspace 2 (hidden) tiles beta's
// first; with two displays workspace 6 is shown on the side display.
class MoveTest : public RuntimeFixture {
 protected:
  // Every queued state write lands before the data folder goes (and before the process ends).
  void TearDown() override {
    if (rt) rt->backend->flush_state();
  }

  void arrange(bool two = false, config::Config config = {}) {
    if (two && !side_plugged) {
      side_plugged = true;
      desktop.plug_display(test_support::wide_desk::side_display());
    }
    if (two) outputs = two_displays();
    auto hooked = std::make_unique<SimBackend>(services, clock);
    hooks = hooked.get();
    auto failing = std::make_unique<SaveFailing>(std::move(hooked));
    saves = failing.get();
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::move(failing),
                                                     runtime::ManagedDisplays::Both, {}, std::move(config),
                                                     std::nullopt);
    rt->displays.current = outputs;
    tile(ws(1), A11);
    tile(ws(1), A12);
    tile(ws(2), B21);
    rt->app_bundles[0][A11.app] = "com.example.alpha";
    rt->app_bundles[1][B21.app] = "com.example.beta";
    focus_in_desktop(10, 11);
  }

  Rect server(std::uint32_t number) const { return *rt->backend->window_server_frame(wid(static_cast<std::int32_t>(number / 10 * 10), number)); }
  bool on_main(std::uint32_t number) const { return MAIN_FRAME.contains_center(server(number)); }
  std::string journal_text() const {
    std::ifstream in(root / "data" / "journal.jsonl");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  const PhysicalWindowId A11 = wid(10, 11);
  const PhysicalWindowId A12 = wid(10, 12);
  const PhysicalWindowId B21 = wid(20, 21);
  const PhysicalWindowId B22 = wid(20, 22);
  SaveFailing* saves = nullptr;
  bool side_plugged = false;
};

TEST_F(MoveTest, MoveToItsOwnWorkspaceChangesNothing) {
  arrange();
  const auto before = rt->workspaces;
  auto moved = rt->move_window_outcome(A11, ws(1), true, outputs, cancel, POINTER_STAYS);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_FALSE(moved->retired);
  EXPECT_FALSE(moved->status.hud);
  EXPECT_EQ(rt->workspaces, before);
  EXPECT_EQ(hooks->focus_calls, 0);
}

TEST_F(MoveTest, RefusalsNameTheirReason) {
  arrange();
  EXPECT_EQ(rt->move_window(A11, ws(11), outputs, cancel).error(), "Workspace A is not configured");
  // A window no cycle can adopt.
  EXPECT_EQ(rt->move_window(wid(77, 7), ws(2), outputs, cancel).error(), "Window is not managed by Velloran");
  desktop.set_focused_window(20, std::nullopt);
  desktop.activate(20);
  EXPECT_EQ(rt->move_focused(ws(2), outputs, cancel).error(), "Focused window is unavailable");
}

TEST_F(MoveTest, FocusedWindowToHiddenWorkspaceParksItAndHandsFocusOver) {
  arrange();
  rt->workspaces.remember_focus(ws(1), A12);
  auto moved = rt->move_focused(ws(2), outputs, cancel);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(rt->parked.contains_key(A11));
  EXPECT_FALSE(on_main(11));
  EXPECT_EQ(rt->workspaces.workspace_of(A11), ws(2));
  EXPECT_EQ(rt->workspaces.windows(ws(1)), (std::vector<PhysicalWindowId>{A12}));
  EXPECT_EQ(macos::focused_window(services), A12);
  ASSERT_TRUE(moved->hud);
  EXPECT_EQ(moved->hud->kind, hud_event::MOVED_WINDOW);
  // The saved state follows the move.
  EXPECT_EQ(rt->saved_state, rt->workspaces.state());
}

TEST_F(MoveTest, LastWindowToHiddenWorkspaceFocusesNothing) {
  arrange();
  ASSERT_TRUE(rt->move_window(A12, ws(3), outputs, cancel));
  const int calls = hooks->focus_calls;
  ASSERT_TRUE(rt->move_focused(ws(2), outputs, cancel));
  EXPECT_EQ(hooks->focus_calls, calls);
  EXPECT_TRUE(rt->workspaces.windows(ws(1)).empty());
  const auto* expecting = std::get_if<Expecting>(&rt->focus.state);
  ASSERT_NE(expecting, nullptr);
  EXPECT_EQ(expecting->expectation.window, A11);
}

TEST_F(MoveTest, MoveToWorkspaceShownOnAnotherDisplayBringsTheWindowAndFocusesIt) {
  struct Case {
    const char* name;
    std::uint8_t pointer;
    bool warped;
  };
  const Case cases[] = {{"pointer follows", POINTER_FOLLOWS, true}, {"pointer stays", POINTER_STAYS, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config config;
    config.mouse_follows_focus = MouseFollowsFocus::Window;
    arrange(true, config);
    clear_warps();
    auto moved = rt->move_window_outcome(A11, ws(6), true, outputs, cancel, c.pointer);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(rt->workspaces.workspace_of(A11), ws(6));
    EXPECT_TRUE(SIDE_FRAME.contains_center(server(11)));
    EXPECT_FALSE(rt->parked.contains_key(A11));
    EXPECT_EQ(macos::focused_window(services), A11);
    EXPECT_EQ(rt->focus.current_workspace, ws(6));
    EXPECT_EQ(!warps().empty(), c.warped);
    if (c.warped) {
      EXPECT_TRUE(SIDE_FRAME.contains_center(Rect{warps().back().first, warps().back().second, 1, 1}));
    }
    // Put it back for the next case.
    ASSERT_TRUE(rt->move_window(A11, ws(1), outputs, cancel));
  }
}

TEST_F(MoveTest, UnconfirmedFocusDoesNotFailTheMove) {
  arrange(true);
  front.held = 20;  // beta stays in front whatever is asked
  auto moved = rt->move_window_explicit(A11, ws(6), outputs, cancel);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(rt->workspaces.workspace_of(A11), ws(6));
  // No request was recorded for focus that never arrived.
  EXPECT_FALSE(std::holds_alternative<Pending>(rt->focus.state));
  EXPECT_NE(rt->focus.current_workspace, ws(6));
}

TEST_F(MoveTest, FloatingWindowIsCarriedToTheOtherDisplayKeepingItsPlace) {
  arrange(true);
  rt->workspaces.float_window(B22, ws(1), workspace::FloatOrigin::Manual);
  const Rect before = server(22);
  ASSERT_TRUE(rt->move_window(B22, ws(6), outputs, cancel));
  EXPECT_EQ(rt->workspaces.floating_workspace_of(B22), ws(6));
  const Rect after = server(22);
  EXPECT_TRUE(SIDE_FRAME.contains_center(after));
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  // Already there: nothing to carry.
  EXPECT_TRUE(rt->carry_floating_window(B22, MAIN_VISIBLE, SIDE_VISIBLE));
  EXPECT_EQ(server(22), after);
  // A closed window counts as carried.
  desktop.close_window(*desktop.window_key(22));
  EXPECT_TRUE(rt->carry_floating_window(B22, SIDE_VISIBLE, MAIN_VISIBLE));
}

TEST_F(MoveTest, FollowToHiddenWorkspaceShowsItAfterwards) {
  arrange();
  auto moved = rt->move_focused_follow(ws(2), outputs, cancel);
  ASSERT_TRUE(moved) << moved.error();
  auto visible = rt->visible_workspaces(outputs);
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible.front().workspace, ws(2));
  EXPECT_EQ(rt->workspaces.workspace_of(A11), ws(2));
  EXPECT_FALSE(rt->parked.contains_key(A11));
  EXPECT_TRUE(on_main(11));
  EXPECT_TRUE(rt->parked.contains_key(A12));
  EXPECT_EQ(macos::focused_window(services), A11);
  ASSERT_TRUE(moved->hud);
  EXPECT_EQ(moved->hud->kind, hud_event::SHOWN_WORKSPACE);
}

TEST_F(MoveTest, FollowToShownWorkspaceReturnsTheMove) {
  arrange(true);
  auto moved = rt->move_focused_follow(ws(6), outputs, cancel);
  ASSERT_TRUE(moved) << moved.error();
  ASSERT_TRUE(moved->hud);
  EXPECT_EQ(moved->hud->kind, hud_event::MOVED_WINDOW);
  EXPECT_EQ(rt->workspaces.workspace_of(A11), ws(6));
  EXPECT_EQ(macos::focused_window(services), A11);
}

TEST_F(MoveTest, WindowClosedWhileParkingIsRetired) {
  arrange();
  desktop.close_window(*desktop.window_key(12));
  auto moved = rt->move_window_outcome(A12, ws(2), true, outputs, cancel, POINTER_STAYS);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(moved->retired);
  EXPECT_EQ(rt->workspaces.windows(ws(1)), (std::vector<PhysicalWindowId>{A11}));
  EXPECT_EQ(rt->workspaces.windows(ws(2)), (std::vector<PhysicalWindowId>{B21}));
  EXPECT_FALSE(rt->parked.contains_key(A12));
}

TEST_F(MoveTest, FreshAutomaticPlacementUndoneByHandIsJournalled) {
  struct Case {
    const char* name;
    memory::PlacementSource source;
    int placed_on;
    base::Duration age;
    bool journalled;
    bool returning;
  };
  const Case cases[] = {
      {"active, fresh", memory::PlacementSource::Active, 1, 5s, true, true},
      {"rule, fresh", memory::PlacementSource::Rule, 1, 5s, true, false},
      {"active, too old", memory::PlacementSource::Active, 1, 121s, false, false},
      {"placed elsewhere", memory::PlacementSource::Active, 3, 5s, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    arrange();
    std::filesystem::remove(root / "data" / "journal.jsonl");
    rt->memory.recent_placements[A11] = memory::Placement{clock.now(), c.source, ws(c.placed_on)};
    clock.advance(c.age);
    ASSERT_TRUE(rt->move_window(A11, ws(2), outputs, cancel));
    EXPECT_FALSE(rt->memory.recent_placements.contains(A11));
    const std::string text = journal_text();
    EXPECT_EQ(text.find("\"kind\":\"wrong_placement\"") != std::string::npos, c.journalled) << text;
    if (c.journalled) {
      EXPECT_NE(text.find("\"bundle_id\":\"com.example.alpha\""), std::string::npos) << text;
      EXPECT_NE(text.find(fmt::format("\"after_ms\":{}", std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count())),
                std::string::npos)
          << text;
    }
    EXPECT_EQ(rt->memory.window_memory.returning.contains("com.example.alpha"), c.returning);
    // Queued memory writes finish before the next case (and before the process ends).
    rt->backend->flush_state();
  }
}

TEST_F(MoveTest, FailedSaveSaysTheMoveStands) {
  arrange();
  saves->fail_state = true;
  auto moved = rt->move_window(A12, ws(2), outputs, cancel);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "The window moved to workspace 2, but the workspace state could not be saved: disk full");
  EXPECT_EQ(rt->workspaces.workspace_of(A12), ws(2));
  // The next save tries again.
  saves->fail_state = false;
  EXPECT_TRUE(rt->persist_workspace_state_if_changed());
  EXPECT_EQ(rt->saved_state, rt->workspaces.state());
}

TEST_F(MoveTest, WindowsForBundleListsTilesThenFloats) {
  arrange();
  rt->workspaces.float_window(wid(10, 13), ws(2), workspace::FloatOrigin::Manual);
  ASSERT_TRUE(rt->move_window(A11, ws(3), outputs, cancel));
  EXPECT_EQ(rt->windows_for_bundle("com.example.alpha"), (std::vector<PhysicalWindowId>{A12, A11, wid(10, 13)}));
  EXPECT_EQ(rt->windows_for_bundle("com.example.beta"), (std::vector<PhysicalWindowId>{B21}));
  EXPECT_TRUE(rt->windows_for_bundle("com.example.gamma").empty());
}

}  // namespace
}  // namespace velloran::app::focus::testing
