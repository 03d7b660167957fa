#include <velloran/app/hud_event.hpp>
#include <velloran/app/runtime/debug.hpp>
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/macos/snapshot.hpp>

#include <platform/sim/desktop.hpp>

#include <base/clock.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace velloran::app::runtime {
namespace {

using geometry::Rect;
using status_item::TileRect;

// Accepts everything and touches nothing: these operations only read the runtime.
class QuietBackend final : public backend::WorkspaceBackend {
 public:
  void flush_state() override {}
  bool focus_window(const PhysicalWindowId&) override { return false; }
  std::optional<macos::RecentInput> recent_input() override { return std::nullopt; }
  std::expected<void, std::string> persist_parked(const backend::ParkedFrames&) override { return {}; }
  std::optional<macos::MousePosition> pointer_location() override { return std::nullopt; }
  bool confirms_set_aside(const PhysicalWindowId&) override { return false; }
  std::optional<Rect> window_server_frame(const PhysicalWindowId&) override { return std::nullopt; }
  bool any_mouse_button_down() override { return false; }
  std::optional<std::vector<std::uint32_t>> onscreen_window_order() override { return std::nullopt; }
  std::expected<void, std::string> persist_window_memory(const window_memory::WindowMemory&) override { return {}; }
  std::expected<void, std::string> persist_workspace_state(const workspace::WorkspaceState&) override { return {}; }
  std::expected<void, std::string> persist_workspace_monitor(WorkspaceId, const DisplaySelector&) override {
    return {};
  }
  void journal(const backend::JournalEvent&) override {}
  std::expected<observation::NativeObservation, std::string> snapshot(const std::optional<PhysicalWindowId>&,
                                                                      const DisplayOutputs&,
                                                                      const std::unordered_set<PhysicalWindowId>&) override {
    return std::unexpected(std::string("no snapshot here"));
  }
  std::vector<macos::apply::ApplyResult> apply_managed(std::span<const reconcile::Placement>,
                                                       const backend::ApplyContext&, const CancelFlag&) override {
    return {};
  }
  std::vector<macos::apply::ApplyResult> apply_managed_during_drag(std::span<const reconcile::Placement>,
                                                                   const PhysicalWindowId&,
                                                                   const backend::ApplyContext&,
                                                                   const CancelFlag&) override {
    return {};
  }
};

WorkspaceId ws(std::string_view text) { return *WorkspaceId::parse(text); }

PhysicalWindowId win(std::int32_t pid, std::uint32_t number) {
  return PhysicalWindowId{AppInstanceId{pid, 100}, number};
}

DisplayOutput display(std::string id, std::string name, Rect visible, bool is_main) {
  return DisplayOutput{std::move(id), std::move(name), visible, is_main};
}

// Main display first in the list; the secondary one stands upright to its left, and has
// the same name.
DisplayOutputs two_displays() {
  return *DisplayOutputs::with_bounds(
      {display("main-uuid", "Studio", {0, 25, 1500, 1075}, true),
       display("side-uuid", "Studio", {-1100, 25, 1100, 1475}, false)},
      {{0, 0, 1500, 1100}, {-1100, 0, 1100, 1500}});
}

class HudTest : public ::testing::Test {
 protected:
  void make(config::Config config = {}, ManagedDisplays scope = ManagedDisplays::Both) {
    rt = WorkspaceRuntime::with_backend_config_state(services, clock, std::make_unique<QuietBackend>(), scope, {},
                                                     std::move(config), std::nullopt);
    rt->displays.current = outputs;
  }

  // A tiled window of the workspace, whose application is known by the bundle id.
  PhysicalWindowId tile(std::string_view workspace, std::int32_t pid, std::uint32_t number,
                        std::string bundle = "") {
    const auto w = ws(workspace);
    const auto window = win(pid, number);
    const auto canvas = rt->settings_for(WorkspaceRuntime::output_for(rt->workspaces, w, outputs), 2).canvas();
    rt->workspaces.adopt_tile(window, w, false, canvas, std::nullopt);
    rt->app_bundles[w.index()][window.app] = std::move(bundle);
    return window;
  }

  PhysicalWindowId floating(std::string_view workspace, std::int32_t pid, std::uint32_t number,
                            std::string bundle = "") {
    const auto w = ws(workspace);
    const auto window = win(pid, number);
    EXPECT_TRUE(rt->workspaces.float_window(window, w, workspace::FloatOrigin::Manual));
    rt->app_bundles[w.index()][window.app] = std::move(bundle);
    return window;
  }

  std::vector<std::string> labels(const CycleStatus& status) {
    std::vector<std::string> out;
    for (const auto& layout : status.layouts) out.push_back(layout.label);
    return out;
  }

  base::VirtualClock clock;
  platform::sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  DisplayOutputs outputs = two_displays();
  std::unique_ptr<WorkspaceRuntime> rt;
};

// --- list rules

TEST(HudRules, FloatingAppsTakeEightKnownBundlesInProcessOrder) {
  std::vector<std::pair<PhysicalWindowId, std::optional<std::string>>> windows;
  for (std::int32_t pid = 9; pid >= 1; --pid) windows.emplace_back(win(pid, 1), "app." + std::to_string(pid));
  windows.emplace_back(win(0, 5), std::nullopt);        // unknown
  windows.emplace_back(win(0, 4), std::string());       // not yet known
  windows.emplace_back(win(2, 0), std::string("app.2"));  // already listed
  const auto apps = hud_event::floating_apps(windows);
  EXPECT_EQ(apps, (std::vector<std::string>{"app.1", "app.2", "app.3", "app.4", "app.5", "app.6", "app.7", "app.8"}));
}

TEST(HudRules, DistinctPidsKeepFirstAppearance) {
  const std::vector<PhysicalWindowId> windows{win(7, 1), win(3, 2), win(7, 3), win(5, 4), win(3, 5)};
  EXPECT_EQ(hud_event::distinct_pids(windows), (std::vector<std::int32_t>{7, 3, 5}));
}

TEST(HudRules, BringTileForwardKeepsTheOthersInOrder) {
  std::vector<UiHudTile> tiles;
  for (model::SlotId s = 1; s <= 4; ++s) tiles.push_back(UiHudTile{std::nullopt, s, {}});
  hud_event::bring_tile_forward(tiles, 3);
  std::vector<model::SlotId> order;
  for (const auto& t : tiles) order.push_back(t.slot);
  EXPECT_EQ(order, (std::vector<model::SlotId>{3, 1, 2, 4}));
  hud_event::bring_tile_forward(tiles, 99);
  EXPECT_EQ(tiles.front().slot, 3u);
}

TEST(HudRules, PreviousNeedsTheOriginOnThisDisplayShowingTheEventWorkspace) {
  struct Case {
    const char* name;
    std::optional<WorkspaceId> origin;
    std::optional<WorkspaceId> active;
    const char* origin_display;
    std::optional<WorkspaceId> expected;
  };
  const Case cases[] = {
      {"switch on this display", ws("2"), ws("1"), "d1", ws("2")},
      {"no origin", std::nullopt, ws("1"), "d1", std::nullopt},
      {"display shows another workspace", ws("2"), ws("3"), "d1", std::nullopt},
      {"display shows nothing", ws("2"), std::nullopt, "d1", std::nullopt},
      {"origin is the event workspace", ws("1"), ws("1"), "d1", std::nullopt},
      {"origin lives on another display", ws("2"), ws("1"), "d2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hud_event::previous_for(c.origin, c.active, ws("1"), c.origin_display, "d1"), c.expected);
  }
}

// --- status summaries

TEST_F(HudTest, MainOnlyScopeDropsTheSecondaryFromStatusButNotFromTheHud) {
  make({}, ManagedDisplays::Main);
  tile("1", 10, 1);
  tile("6", 11, 2);
  const auto status = rt->status(3, outputs);
  EXPECT_EQ(status.active_workspaces, (std::vector<WorkspaceId>{ws("1")}));
  EXPECT_EQ(labels(status), (std::vector<std::string>{"1"}));
  EXPECT_EQ(status.failed, 3u);
  EXPECT_FALSE(status.frontmost);
  EXPECT_FALSE(status.hud);
  EXPECT_FALSE(status.retry_at);
  ASSERT_EQ(status.workspace_menu.size(), 1u);
  EXPECT_EQ(status.workspace_menu[0].name, "Studio");

  const auto event = rt->hud_for(ws("1"), hud_event::SHOWN_WORKSPACE, false, std::nullopt, outputs);
  ASSERT_EQ(event.displays.size(), 2u);
  EXPECT_EQ(event.displays[1].uuid, "side-uuid");
  EXPECT_EQ(event.displays[1].active, ws("6"));
  EXPECT_TRUE(event.displays[1].workspaces.empty());
  ASSERT_EQ(event.displays[0].workspaces.size(), 1u);
  EXPECT_EQ(event.displays[0].workspaces[0].workspace, ws("1"));
  EXPECT_EQ(event.displays[0].order, rt->config.ordered_workspaces());
}

TEST_F(HudTest, PhysicalDisplaysOrderTheButtonAndMenuLeftToRight) {
  struct Case {
    bool physical;
    std::vector<std::string> labels;
    std::vector<std::string> titles;
    bool side_portrait;
  };
  const Case cases[] = {
      {false, {"1", "6"}, {"Studio", "Studio"}, false},
      {true, {"6", "1"}, {"Studio (left)", "Studio (right)"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.physical);
    config::Config config;
    config.labs.physical_displays = c.physical;
    make(config);
    tile("1", 10, 1);
    tile("6", 11, 2);
    const auto status = rt->status(0, outputs);
    EXPECT_EQ(status.active_workspaces, (std::vector<WorkspaceId>{ws("1"), ws("6")}));
    EXPECT_EQ(labels(status), c.labels);
    std::vector<std::string> titles;
    for (const auto& section : status.workspace_menu) titles.push_back(section.name);
    EXPECT_EQ(titles, c.titles);

    const auto& side = status.layouts[c.physical ? 0 : 1];
    EXPECT_EQ(side.portrait, c.side_portrait);
    ASSERT_TRUE(side.tiles);
    const TileRect whole = c.side_portrait ? TileRect{0, 0, 1100, 1500} : TileRect{0, 0, 1500, 1100};
    EXPECT_EQ(*side.tiles, std::vector<TileRect>{whole});
    EXPECT_EQ(side.display.has_value(), c.physical);

    const auto event = rt->hud_for(ws("6"), hud_event::MOVED_WINDOW, false, std::nullopt, outputs);
    EXPECT_EQ(event.displays[1].portrait, c.side_portrait);
    EXPECT_FALSE(event.displays[0].portrait);
  }
}

TEST_F(HudTest, CompactIconKeepsOneMiniatureOnlyWithTheLabSwitch) {
  struct Case {
    const char* name;
    bool lab;
    std::optional<WorkspaceId> current;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"current workspace shown", true, ws("6"), {"6"}},
      {"no current workspace", true, std::nullopt, {"1"}},
      {"current workspace hidden", true, ws("3"), {"1"}},
      {"lab switch off", false, ws("6"), {"1", "6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config config;
    config.menu_bar_icon = config::choices::MenuBarIcon::Compact;
    config.labs.menu_bar_icon_style = c.lab;
    make(config);
    rt->focus.current_workspace = c.current;
    const auto status = rt->status(0, outputs);
    EXPECT_EQ(labels(status), c.labels);
    EXPECT_EQ(status.active_workspaces.size(), 2u);
  }
}

TEST_F(HudTest, MenuListsWorkspacesWithWindowsAndDistinctPids) {
  make();
  tile("1", 10, 1);
  tile("3", 20, 2);
  tile("3", 21, 3);
  floating("3", 20, 4);
  const auto status = rt->status(0, outputs);
  ASSERT_EQ(status.workspace_menu.size(), 2u);
  const auto& main = status.workspace_menu[0].workspaces;
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0], (status_item::MenuWorkspace{ws("1"), true, {10}}));
  EXPECT_EQ(main[1], (status_item::MenuWorkspace{ws("3"), false, {20, 21}}));
  // The secondary display shows 6, which is listed although it holds nothing.
  EXPECT_EQ(status.workspace_menu[1].workspaces,
            (std::vector<status_item::MenuWorkspace>{{ws("6"), true, {}}}));
}

TEST_F(HudTest, FullscreenLayoutHasNoMiniatureAndPutsTheFocusedTileFirst) {
  make();
  tile("1", 10, 1, "com.one");
  const auto second = tile("1", 11, 2, "com.two");
  tile("1", 12, 3);
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  rt->workspaces.last_focused[0] = rt->workspaces.engine(ws("1")).slot_for_window(second);

  const auto status = rt->status(0, outputs);
  ASSERT_EQ(status.layouts.size(), 2u);
  EXPECT_FALSE(status.layouts[0].tiles);

  const auto hud = rt->hud_workspace(ws("1"), hud_event::LANDSCAPE_CANVAS);
  EXPECT_TRUE(hud.fullscreen_layout);
  ASSERT_EQ(hud.tiles.size(), 3u);
  EXPECT_EQ(hud.tiles[0].bundle_id, "com.two");
  EXPECT_EQ(hud.tiles[1].bundle_id, "com.one");
  EXPECT_EQ(hud.tiles[2].bundle_id, std::nullopt);
}

TEST_F(HudTest, HudKeepsSixteenTilesAndIgnoresAFocusBeyondThem) {
  make();
  std::vector<PhysicalWindowId> windows;
  for (std::uint32_t n = 1; n <= 20; ++n) windows.push_back(tile("2", 30, n));
  rt->workspaces.deck[1] = workspace::DeckMode::Monocle;
  const auto& engine = rt->workspaces.engine(ws("2"));
  const auto before = rt->hud_workspace(ws("2"), hud_event::LANDSCAPE_CANVAS);
  ASSERT_EQ(before.tiles.size(), 16u);

  const auto placements = engine.preview_placements(hud_event::LANDSCAPE_CANVAS);
  rt->workspaces.last_focused[1] = placements[18].slot;
  EXPECT_EQ(rt->hud_workspace(ws("2"), hud_event::LANDSCAPE_CANVAS).tiles, before.tiles);

  rt->workspaces.last_focused[1] = placements[5].slot;
  const auto moved = rt->hud_workspace(ws("2"), hud_event::LANDSCAPE_CANVAS);
  EXPECT_EQ(moved.tiles[0].slot, placements[5].slot);
  EXPECT_EQ(moved.tiles[1].slot, placements[0].slot);
}

TEST_F(HudTest, HudAppsAreTheWorkspacesFloatingWindows) {
  make();
  for (std::int32_t pid = 9; pid >= 1; --pid) floating("4", pid, 1, "app." + std::to_string(pid));
  floating("4", 50, 1);              // bundle id unknown
  floating("5", 60, 1, "elsewhere");  // another workspace
  const auto hud = rt->hud_workspace(ws("4"), hud_event::LANDSCAPE_CANVAS);
  EXPECT_EQ(hud.apps, (std::vector<std::string>{"app.1", "app.2", "app.3", "app.4", "app.5", "app.6", "app.7", "app.8"}));
  EXPECT_TRUE(hud.tiles.empty());
}

TEST_F(HudTest, IdleDisplayHasNoMenuSectionButStaysInTheHud) {
  outputs = *DisplayOutputs::with_bounds({display("main-uuid", "Studio", {0, 25, 1500, 1075}, true),
                                          display("side-uuid", "Side", {1500, 0, 800, 600}, false),
                                          display("idle-uuid", "Idle", {2300, 0, 800, 600}, false)},
                                         {{0, 0, 1500, 1100}, {1500, 0, 800, 600}, {2300, 0, 800, 600}});
  make();
  const auto status = rt->status(0, outputs);
  ASSERT_EQ(status.workspace_menu.size(), 2u);
  EXPECT_EQ(status.workspace_menu[1].name, "Side");

  const auto event = rt->hud_for(ws("1"), hud_event::SHOWN_WORKSPACE, false, std::nullopt, outputs);
  ASSERT_EQ(event.displays.size(), 3u);
  EXPECT_EQ(event.displays[2].uuid, "idle-uuid");
  EXPECT_FALSE(event.displays[2].active);
  EXPECT_TRUE(event.displays[2].workspaces.empty());
}

TEST_F(HudTest, HudListsAtMostEightDisplays) {
  std::vector<DisplayOutput> list;
  std::vector<Rect> frames;
  for (int i = 0; i < 9; ++i) {
    const Rect frame{i * 1000, 0, 1000, 800};
    list.push_back(display("d" + std::to_string(i), "D", frame, i == 0));
    frames.push_back(frame);
  }
  outputs = *DisplayOutputs::with_bounds(std::move(list), std::move(frames));
  make();
  const auto event = rt->hud_for(ws("1"), hud_event::LAYOUT_AXIS, true, std::nullopt, outputs);
  ASSERT_EQ(event.displays.size(), 8u);
  EXPECT_EQ(event.displays[7].uuid, "d7");
  EXPECT_EQ(event.kind, hud_event::LAYOUT_AXIS);
  EXPECT_TRUE(event.kind_flag);
  EXPECT_EQ(event.workspace, ws("1"));
}

TEST_F(HudTest, PreviousShowsOnlyOnTheOriginsDisplay) {
  make();
  struct Case {
    const char* name;
    WorkspaceId event;
    std::optional<WorkspaceId> origin;
    std::optional<WorkspaceId> main_previous;
  };
  const Case cases[] = {
      {"switch on the main display", ws("1"), ws("2"), ws("2")},
      {"origin on the other display", ws("1"), ws("7"), std::nullopt},
      {"no origin", ws("1"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = rt->hud_for(c.event, hud_event::SHOWN_WORKSPACE, false, c.origin, outputs);
    ASSERT_EQ(event.displays.size(), 2u);
    EXPECT_EQ(event.displays[0].previous, c.main_previous);
    EXPECT_FALSE(event.displays[1].previous);
  }
}

TEST_F(HudTest, NoDisplaysGiveEmptySummaries) {
  make();
  const DisplayOutputs none;
  const auto status = rt->status(0, none);
  EXPECT_TRUE(status.active_workspaces.empty());
  EXPECT_TRUE(status.layouts.empty());
  EXPECT_TRUE(status.workspace_menu.empty());
  EXPECT_TRUE(rt->hud_for(ws("1"), hud_event::SHOWN_WORKSPACE, false, ws("2"), none).displays.empty());

  floating("3", 5, 9);
  const auto picture = rt->debug_state(none);
  EXPECT_TRUE(picture.active_workspaces.empty());
  EXPECT_TRUE(picture.displays.empty());
  EXPECT_TRUE(picture.tiles.empty());
  ASSERT_EQ(picture.floating.size(), 1u);
}

// --- debug state

TEST_F(HudTest, DebugDisplaysAndTilesFollowTheShownWorkspaces) {
  config::Config config;
  config.spacing = spacing::Spacing{.inner = 10, .left = 20, .right = 20, .single_window_max_width = 900};
  make(config);
  tile("1", 10, 1);
  tile("1", 11, 2);
  tile("1", 12, 3);
  rt->workspaces.deck[0] = workspace::DeckMode::Monocle;
  const auto lone = tile("6", 13, 4);

  const auto picture = rt->debug_state(outputs);
  EXPECT_EQ(picture.active_workspaces, (std::vector<WorkspaceId>{ws("1"), ws("6")}));
  ASSERT_EQ(picture.displays.size(), 2u);
  const auto& main = picture.displays[0];
  EXPECT_EQ(main.id, "main-uuid");
  EXPECT_EQ(main.frame, (Rect{0, 0, 1500, 1100}));
  EXPECT_TRUE(main.fullscreen_layout);
  EXPECT_EQ(main.layout, std::vector<Rect>(3, debug::LAYOUT_CANVAS));
  EXPECT_EQ(main.axis, geometry::Axis::Horizontal);
  EXPECT_EQ(picture.displays[1].layout, std::vector<Rect>{debug::LAYOUT_CANVAS});
  // The axis is the root split's as it stands, also for a lone tile.
  const auto lone_axis = picture.displays[1].axis;
  rt->workspaces.engine(ws("6")).toggle_axis();
  EXPECT_NE(rt->debug_state(outputs).displays[1].axis, lone_axis);

  // Usable frame {20, 25, 1460, 1075}, narrowed to 900 and centred.
  const Rect single{300, 25, 900, 1075};
  ASSERT_EQ(picture.tiles.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(picture.tiles[i].workspace, ws("1"));
    EXPECT_EQ(picture.tiles[i].frame, single);
  }
  EXPECT_EQ(picture.tiles[3].window, lone);
}

TEST_F(HudTest, DebugListsFloatingWindowsAndExemptWindows) {
  make();
  const auto parked = floating("3", 5, 1);
  const auto loose = floating("3", 6, 2);
  rt->parked.insert(parked, {10, 20, 300, 400}, std::nullopt);
  rt->parked.policies[win(9, 3)] = parking::table::Exempt{};
  rt->parked.policies[win(2, 8)] = parking::table::Exempt{};
  rt->parked.policies[win(4, 1)] = parking::table::Healed{clock.now()};
  const auto picture = rt->debug_state(outputs);
  EXPECT_EQ(picture.parking_exempt, (std::vector<PhysicalWindowId>{win(2, 8), win(9, 3)}));
  EXPECT_EQ(picture.floating, (std::vector<debug::DebugFloatingWindow>{{parked, ws("3"), Rect{10, 20, 300, 400}},
                                                                       {loose, ws("3"), std::nullopt}}));
}

TEST_F(HudTest, DebugFocusedIsTheRequestedWindowWhileTheRequestSettles) {
  platform::sim::Scenario scenario;
  platform::sim::AppSpec app;
  app.pid = 40;
  app.bundle_id = "com.example.editor";
  app.name = "Editor";
  platform::sim::WindowSpec window;
  window.number = 77;
  window.frame = {100, 100, 400, 300};
  app.windows.push_back(window);
  app.focused = 77;
  scenario.apps.push_back(app);
  scenario.frontmost = 40;
  desktop.load(scenario);
  make();

  const auto observed = macos::focused_window(services);
  ASSERT_TRUE(observed);
  const auto requested = win(41, 5);
  rt->focus.request(clock.now(), requested, observed);
  clock.advance(std::chrono::milliseconds(100));

  const auto picture = rt->debug_state(outputs);
  EXPECT_EQ(picture.focused, requested);
  EXPECT_EQ(picture.frontmost, observed->app);

  clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(rt->debug_state(outputs).focused, observed);

  // The user chose the empty workspace 1 while the editor kept focus.
  rt->config.labs.empty_workspace_focus = true;
  rt->focus.choice = focus::WorkspaceChoice{observed, ws("1")};
  rt->focus.current_workspace = ws("1");
  EXPECT_EQ(rt->debug_state(outputs).focused, std::nullopt);
}

TEST_F(HudTest, DebugTargetsAreTheFocusTargetsOfTheFocusedWindow) {
  make();
  const auto left = tile("1", 10, 1);
  const auto right = tile("1", 11, 2);
  rt->focus.request(clock.now(), left, std::optional<PhysicalWindowId>());
  const auto picture = rt->debug_state(outputs);
  ASSERT_EQ(picture.focused, left);
  EXPECT_EQ(picture.targets.right, right);
  EXPECT_EQ(picture.targets.left, std::nullopt);
}

TEST(DebugJson, KeysAndFormsAreTheReplyFormat) {
  debug::RuntimeDebug picture;
  picture.frontmost = AppInstanceId{7, 8};
  picture.active_workspaces = {ws("2"), ws("K")};
  picture.displays.push_back(debug::DebugDisplay{"u", "Studio", {0, 0, 10, 20}, ws("K"), geometry::Axis::Vertical,
                                                 false, {{0, 0, 5, 5}}});
  picture.tiles.push_back(navigation::NavigationTile{ws("2"), win(7, 3), {1, 2, 3, 4}, Rect{0, 0, 9, 9}});
  picture.floating.push_back(debug::DebugFloatingWindow{win(7, 4), ws("2"), std::nullopt});
  picture.parking_exempt = {win(7, 5)};
  picture.targets.right = win(7, 3);
  EXPECT_EQ(
      debug::to_json_text(picture),
      R"({"frontmost":{"pid":7,"launched_at":8},"focused":null,"active_workspaces":[2,"K"],)"
      R"("displays":[{"id":"u","name":"Studio","frame":{"x":0,"y":0,"width":10,"height":20},"workspace":"K",)"
      R"("axis":"vertical","fullscreen_layout":false,"layout":[{"x":0,"y":0,"width":5,"height":5}]}],)"
      R"("tiles":[{"workspace":2,"window":{"app":{"pid":7,"launched_at":100},"window_id":3},)"
      R"("frame":{"x":1,"y":2,"width":3,"height":4}}],)"
      R"("floating":[{"window":{"app":{"pid":7,"launched_at":100},"window_id":4},"workspace":2,)"
      R"("parked_original_frame":null}],)"
      R"("parking_exempt":[{"app":{"pid":7,"launched_at":100},"window_id":5}],)"
      R"("targets":{"left":null,"down":null,"up":null,"right":{"app":{"pid":7,"launched_at":100},"window_id":3}}})");
}

}  // namespace
}  // namespace velloran::app::runtime
