#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_cache.hpp>

#include "../macos/sim_support.hpp"

#include <gtest/gtest.h>

namespace velloran::macos {
namespace {

using namespace velloran::macos::testing;
namespace pax = platform::ax;
using geometry::Rect;
using model::AppInstanceId;
using model::PhysicalWindowId;
using observation::Observed;
using observation::Unavailable;

constexpr double LAUNCH = 1700000000.0;
constexpr std::uint64_t LAUNCH_MS = 1700000000000;
const Rect SCREEN{0, 0, 1920, 1080};

PhysicalWindowId wid(std::int32_t pid, std::uint32_t number) { return {{pid, LAUNCH_MS}, number}; }

class SnapshotTest : public ::testing::Test {
 protected:
  SnapshotTest() : desktop(clock), services(desktop.services()) {
    apply::managed_windows().with([](apply::ManagedWindows& m) { m.clear(); });
    desktop.plug_display(display_spec(1, "Main", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}));
  }

  std::vector<observation::AppObservation> observe() {
    auto taken = snapshot_in_output(services, SCREEN);
    EXPECT_TRUE(taken.has_value());
    if (!taken) return {};
    EXPECT_EQ(taken->second.frame, SCREEN);
    EXPECT_EQ(taken->second.tolerance, 2);
    return taken->first.apps;
  }

  base::VirtualClock clock;
  sim::Desktop desktop;
  platform::Services services;
};

TEST_F(SnapshotTest, ObservesScriptedDesktop) {
  sim::AppSpec a = app_spec(10, LAUNCH, "Editor");
  a.windows.push_back(window_spec(11, {0, 0, 800, 600}, "one"));
  a.windows.push_back(window_spec(12, {800, 0, 800, 600}, "two"));
  a.windows.push_back(window_spec(13, {0, 700, 63, 300}, "narrow"));
  sim::WindowSpec mini = window_spec(14, {100, 100, 400, 400});
  mini.minimized = true;
  a.windows.push_back(mini);
  a.windows.back().document = "  /tmp/notes.txt \n";
  a.focused = 12;
  desktop.launch(a);

  sim::AppSpec b = app_spec(20, LAUNCH, "Viewer");
  b.windows.push_back(window_spec(21, {1820, 100, 200, 200}, "centre on right edge"));
  b.windows.push_back(window_spec(22, {-100, 100, 200, 200}, "centre on left edge"));
  sim::WindowSpec sheet = window_spec(0, {0, 0, 300, 200});
  sheet.number.reset();
  sheet.subrole = "AXSheet";
  b.windows.push_back(sheet);
  sim::WindowSpec floating = window_spec(23, {300, 300, 300, 300});
  floating.layer = 3;
  b.windows.push_back(floating);
  desktop.launch(b);

  sim::AppSpec hidden = app_spec(30, LAUNCH, "Hidden");
  hidden.hidden = true;
  hidden.windows.push_back(window_spec(31, {0, 0, 500, 500}));
  desktop.launch(hidden);
  sim::AppSpec own = app_spec(40, LAUNCH, "Self");
  own.bundle_id = OWN_BUNDLE_ID;
  own.windows.push_back(window_spec(41, {0, 0, 500, 500}));
  desktop.launch(own);
  sim::AppSpec none = app_spec(50, LAUNCH, "Windowless");
  desktop.launch(none);
  sim::AppSpec empty = app_spec(60, LAUNCH, "Narrow");
  empty.windows.push_back(window_spec(61, {0, 0, 63, 500}));
  desktop.launch(empty);
  desktop.set_button(platform::cg::MouseButton::Left, true);

  auto taken = snapshot_in_output(services, SCREEN);
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(taken->first.left_button_down);
  const auto& apps = taken->first.apps;
  ASSERT_EQ(apps.size(), 3u);

  const auto* editor = std::get_if<Observed>(&apps[0]);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->bundle_id, "com.example.Editor");
  EXPECT_EQ(editor->focused, wid(10, 12));
  ASSERT_EQ(editor->windows.size(), 2u);
  EXPECT_EQ(editor->windows[0].window, wid(10, 12));  // focused first, listed once
  EXPECT_EQ(editor->windows[1].window, wid(10, 11));
  EXPECT_EQ(editor->windows[1].frame, (Rect{0, 0, 800, 600}));
  EXPECT_EQ(*editor->windows[1].title, "one");
  EXPECT_TRUE(editor->windows[1].resizable);

  const auto* viewer = std::get_if<Observed>(&apps[1]);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->focused, std::nullopt);
  ASSERT_EQ(viewer->windows.size(), 1u);
  EXPECT_EQ(viewer->windows[0].window, wid(20, 22));

  const auto* narrow = std::get_if<Observed>(&apps[2]);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->app, (AppInstanceId{60, LAUNCH_MS}));
  EXPECT_TRUE(narrow->windows.empty());

  // Observed windows are cached for the writes that follow.
  EXPECT_EQ(apply::managed_window_count(), 3u);
}

TEST_F(SnapshotTest, DocumentIsTrimmedAndUnreadableTitleIsAbsent) {
  sim::AppSpec a = app_spec(10, LAUNCH);
  sim::WindowSpec w = window_spec(11, {0, 0, 800, 600});
  w.document = "  /tmp/notes.txt \n";
  a.windows.push_back(w);
  sim::WindowSpec blank = window_spec(12, {0, 0, 800, 600});
  blank.document = "   ";
  a.windows.push_back(blank);
  desktop.launch(a);
  auto apps = observe();
  ASSERT_EQ(apps.size(), 1u);
  const auto& windows = std::get<Observed>(apps[0]).windows;
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(*windows[0].document, "/tmp/notes.txt");
  EXPECT_EQ(windows[0].title, nullptr);
  EXPECT_EQ(windows[1].document, nullptr);
}

TEST_F(SnapshotTest, LockedScreenMakesEveryAppUnavailable) {
  sim::AppSpec login = app_spec(5, LAUNCH, "Login");
  login.bundle_id = LOGIN_WINDOW_BUNDLE_ID;
  login.windows.push_back(window_spec(51, {0, 0, 1920, 1080}));
  desktop.launch(login);
  sim::AppSpec a = app_spec(10, LAUNCH);
  a.windows.push_back(window_spec(11, {0, 0, 800, 600}));
  desktop.launch(a);
  sim::AppSpec hidden = app_spec(30, LAUNCH, "Hidden");
  hidden.hidden = true;
  hidden.windows.push_back(window_spec(31, {0, 0, 500, 500}));
  desktop.launch(hidden);
  desktop.activate(5);

  std::uint64_t before = desktop.ax_call_count();
  auto apps = observe();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0], observation::AppObservation(Unavailable{"screen is locked", {10, LAUNCH_MS}}));
  EXPECT_EQ(desktop.ax_call_count(), before);
  EXPECT_EQ(frontmost_application(services), std::nullopt);
}

TEST_F(SnapshotTest, UnlistedProcessesAreReadLastInPidOrder) {
  for (std::int32_t pid : {90, 70, 10}) {
    sim::AppSpec a = app_spec(pid, LAUNCH, fmt::format("A{}", pid));
    a.unlisted = pid != 10;
    a.windows.push_back(window_spec(static_cast<std::uint32_t>(pid + 1), {0, 0, 800, 600}));
    desktop.launch(a);
  }
  auto apps = observe();
  ASSERT_EQ(apps.size(), 3u);
  std::vector<std::int32_t> pids;
  for (const auto& a : apps) pids.push_back(std::get<Observed>(a).app.pid);
  EXPECT_EQ(pids, (std::vector<std::int32_t>{10, 70, 90}));
}

TEST_F(SnapshotTest, EachUnreadableStepNamesItsReason) {
  struct Case {
    const char* reason;  // expected; empty: Observed with no focus
    std::map<std::string, pax::Value> app_attributes;
    std::map<std::string, pax::Value> window_attributes;
    bool no_number = false;
    bool no_launch = false;
  };
  const pax::Value timeout = pax::ErrorValue{pax::CANNOT_COMPLETE};
  const pax::Value failure = pax::ErrorValue{pax::FAILURE};
  const Case cases[] = {
      {"AXWindows: AXError(-25204)", {{"AXWindows", timeout}}, {}},
      {"AXFocusedWindow: AXError(-25200)", {{"AXFocusedWindow", failure}}, {}},
      {"", {{"AXFocusedWindow", pax::ErrorValue{pax::NO_VALUE}}}, {}},
      {"physical window ID unavailable", {}, {}, true},
      {"application launch date is unavailable", {}, {}, false, true},
      {"AXRole: AXError(-25204)", {}, {{"AXRole", timeout}}},
      {"AXSubrole: AXError(-25200)", {}, {{"AXSubrole", failure}}},
      {"AXMinimized: AXError(-25200)", {}, {{"AXMinimized", failure}}},
      {"AXFullScreen: AXError(-25200)", {}, {{"AXFullScreen", failure}}},
      {"AXPosition settable: AXError(-25200)", {}, {{"AXPosition.settable", failure}}},
      {"AX frame was unavailable", {}, {{"AXPosition", failure}}},
      {"AXSize settable: AXError(-25200)", {}, {{"AXSize.settable", failure}}},
  };
  std::int32_t pid = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    sim::Desktop local(clock);
    platform::Services s = local.services();
    sim::AppSpec a = app_spec(++pid, LAUNCH);
    if (c.no_launch) a.launch_date.reset();
    a.attributes = c.app_attributes;
    sim::WindowSpec numbered = window_spec(7, {0, 0, 800, 600});
    a.windows.push_back(numbered);
    sim::WindowSpec w = window_spec(8, {0, 0, 800, 600});
    w.attributes = c.window_attributes;
    if (c.no_number) w.number.reset();
    a.windows.push_back(w);
    a.focused = 7;
    local.launch(a);
    auto taken = snapshot_in_output(s, SCREEN);
    ASSERT_TRUE(taken.has_value());
    ASSERT_EQ(taken->first.apps.size(), 1u);
    const auto& got = taken->first.apps[0];
    if (std::string_view(c.reason).empty()) {
      const auto* o = std::get_if<Observed>(&got);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->focused, std::nullopt);
      EXPECT_EQ(o->windows.size(), 2u);
      continue;
    }
    const auto* u = std::get_if<Unavailable>(&got);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->reason, c.reason);
    EXPECT_EQ(u->app, (AppInstanceId{pid, c.no_launch ? 0 : LAUNCH_MS}));
    apply::managed_windows().with([](apply::ManagedWindows& m) { m.clear(); });
  }
}

TEST_F(SnapshotTest, FailsWithoutTrustOrWindowList) {
  desktop.set_trusted(false);
  std::uint64_t before = desktop.ax_call_count();
  EXPECT_EQ(snapshot_in_output(services, SCREEN).error(), SnapshotError::AccessibilityRequired);
  EXPECT_EQ(desktop.ax_call_count(), before);
  desktop.set_trusted(true);
  desktop.set_window_list_available(false);
  EXPECT_EQ(snapshot_in_output(services, SCREEN).error(), SnapshotError::OnScreenListUnavailable);
}

TEST_F(SnapshotTest, AppLevelQuestions) {
  sim::AppSpec a = app_spec(10, LAUNCH);
  a.windows.push_back(window_spec(11, {0, 0, 800, 600}));
  a.focused = 11;
  desktop.launch(a);
  sim::AppSpec b = app_spec(20, LAUNCH, "Empty");
  desktop.launch(b);
  desktop.activate(10);

  EXPECT_EQ(frontmost_application(services), (AppInstanceId{10, LAUNCH_MS}));
  EXPECT_EQ(focused_window(services), wid(10, 11));
  EXPECT_TRUE(confirms_no_windows(services, {20, LAUNCH_MS}));
  EXPECT_FALSE(confirms_no_windows(services, {10, LAUNCH_MS}));
  EXPECT_FALSE(confirms_no_windows(services, {20, LAUNCH_MS + 1}));  // another incarnation
  EXPECT_TRUE(is_process_incarnation_running(services, {10, LAUNCH_MS}));

  apply::cache_managed_window(wid(10, 11), desktop.window_element(*desktop.window_key(11)));
  EXPECT_FALSE(is_process_incarnation_running(services, {10, LAUNCH_MS + 5}));
  EXPECT_EQ(apply::managed_window_count(), 1u);  // another incarnation's entries stay
  desktop.quit(10);
  EXPECT_FALSE(is_process_incarnation_running(services, {10, LAUNCH_MS}));
  EXPECT_EQ(apply::managed_window_count(), 0u);

  desktop.move_pointer({10.5, -3.5});
  EXPECT_EQ(mouse_position(desktop), (MousePosition{11, -4}));
  desktop.set_pointer_unavailable(true);
  EXPECT_EQ(mouse_position(desktop), std::nullopt);
}

}  // namespace
}  // namespace velloran::macos
