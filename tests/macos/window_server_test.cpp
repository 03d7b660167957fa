#include <velloran/macos/window_server.hpp>

#include "sim_support.hpp"

#include <gtest/gtest.h>

namespace velloran::macos {
namespace {

using namespace velloran::macos::testing;
namespace cg = platform::cg;
using ax::WindowServerWindow;
using geometry::Rect;
using model::AppInstanceId;
using model::PhysicalWindowId;

// Own window (pid 1) in front, then a floating palette, a normal window and one behind it.
class WindowServerTest : public ::testing::Test {
 protected:
  WindowServerTest() : desktop(clock, 1) {
    sim::AppSpec own = app_spec(1, 1700000000.0, "Own");
    own.windows.push_back(window_spec(5, {0, 0, 50, 50}));
    sim::AppSpec palette = app_spec(20, 1700000001.0, "Palette");
    sim::WindowSpec floating = window_spec(30, {600, 0, 100, 100});
    floating.layer = 3;
    palette.windows.push_back(floating);
    sim::AppSpec editor = app_spec(21, 1700000002.0, "Editor");
    editor.windows.push_back(window_spec(31, {100, 100, 400, 300}));
    editor.windows.push_back(window_spec(32, {0, 0, 1000, 800}));
    sim::WindowSpec minimized = window_spec(33, {10, 10, 10, 10});
    minimized.minimized = true;
    editor.windows.push_back(minimized);
    // Listed back to front, so the own application's window ends in front.
    desktop.launch(editor);
    desktop.launch(palette);
    desktop.launch(own);
  }

  cg::WindowInfo raw(cg::Field number, cg::Field pid, cg::Field layer,
                     std::optional<cg::Bounds> bounds = cg::Bounds{0, 0, 2000, 2000}) {
    cg::WindowInfo info;
    info.number = number;
    info.owner_pid = pid;
    info.layer = layer;
    info.bounds = bounds;
    return info;
  }

  std::optional<std::uint32_t> hover(std::int32_t x, std::int32_t y) {
    return ax::hover_window_at(desktop, desktop, x, y);
  }

  base::VirtualClock clock;
  sim::Desktop desktop;
};

TEST_F(WindowServerTest, ListsKeepNormalAndFloatingLayersFrontToBack) {
  auto on_screen = ax::window_server_windows(desktop, true);
  ASSERT_TRUE(on_screen.has_value());
  std::vector<std::uint32_t> numbers;
  for (const auto& w : *on_screen) numbers.push_back(w.window_id);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{5, 30, 31, 32}));
  EXPECT_EQ((*on_screen)[1], (WindowServerWindow{Rect{600, 0, 100, 100}, 3, 20, 30}));
  EXPECT_EQ(ax::onscreen_window_order(desktop), numbers);
  auto by_pid = ax::onscreen_windows(desktop);
  EXPECT_EQ(by_pid->at(20).at(30), 3);
  EXPECT_EQ(by_pid->at(21).size(), 2u);
  // The minimized window exists, but only the all-windows list has it.
  EXPECT_FALSE(ax::window_server_frame_map(desktop, true)->contains(33));
  EXPECT_EQ(ax::window_server_frame_map(desktop, false)->at(33), (Rect{10, 10, 10, 10}));
}

TEST_F(WindowServerTest, NoListMeansAbsence) {
  desktop.set_window_list_available(false);
  EXPECT_EQ(ax::window_server_windows(desktop, true), std::nullopt);
  EXPECT_EQ(ax::window_server_frame_map(desktop, false), std::nullopt);
  EXPECT_EQ(ax::onscreen_window_order(desktop), std::nullopt);
  EXPECT_EQ(ax::onscreen_windows(desktop), std::nullopt);
  EXPECT_TRUE(ax::windows_at_point(desktop, desktop, 200, 200).empty());
  EXPECT_EQ(hover(200, 200), std::nullopt);
  EXPECT_TRUE(ax::window_owners(desktop, desktop, {31}).empty());
}

TEST_F(WindowServerTest, MalformedEntriesAreSkippedOneByOne) {
  struct Case {
    const char* name;
    cg::WindowInfo entry;
    bool read;
  };
  cg::WindowInfo not_dictionary = raw(std::int64_t{900}, std::int64_t{21}, std::int64_t{0});
  not_dictionary.dictionary = false;
  const Case cases[] = {
      {"well formed", raw(std::int64_t{900}, std::int64_t{21}, std::int64_t{0}), true},
      {"integral float", raw(900.0, std::int64_t{21}, 0.0), true},
      {"largest window number", raw(std::int64_t{4294967295}, std::int64_t{21}, std::int64_t{0}), true},
      {"window number too large", raw(std::int64_t{4294967296}, std::int64_t{21}, std::int64_t{0}), false},
      {"negative window number", raw(std::int64_t{-1}, std::int64_t{21}, std::int64_t{0}), false},
      {"pid beyond 32 bits", raw(std::int64_t{900}, std::int64_t{2147483648}, std::int64_t{0}), false},
      {"fractional layer", raw(std::int64_t{900}, std::int64_t{21}, 0.5), false},
      {"number as text", raw(std::string("900"), std::int64_t{21}, std::int64_t{0}), false},
      {"missing pid", raw(std::int64_t{900}, std::monostate{}, std::int64_t{0}), false},
      {"not a dictionary", not_dictionary, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ax::window_server_entry(c.entry).has_value(), c.read);
    desktop.clear_raw_window_entries();
    desktop.add_raw_window_entry(c.entry);
    auto list = ax::window_server_windows(desktop, true);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), c.read ? 5u : 4u);
    EXPECT_EQ(ax::window_server_frame_map(desktop, true)->size(), c.read ? 5u : 4u);
  }
  // Without bounds an entry is left out of the lists but still shows in the per-process view.
  desktop.clear_raw_window_entries();
  desktop.add_raw_window_entry(raw(std::int64_t{901}, std::int64_t{21}, std::int64_t{0}, std::nullopt));
  EXPECT_EQ(ax::window_server_windows(desktop, true)->size(), 4u);
  EXPECT_FALSE(ax::window_server_frame_map(desktop, true)->contains(901));
  EXPECT_TRUE(ax::onscreen_windows(desktop)->at(21).contains(901));
  // A window listed twice keeps the frame of its front entry.
  desktop.clear_raw_window_entries();
  desktop.add_raw_window_entry(raw(std::int64_t{31}, std::int64_t{21}, std::int64_t{0}));
  EXPECT_EQ(ax::window_server_frame_map(desktop, true)->at(31), (Rect{0, 0, 2000, 2000}));
}

TEST_F(WindowServerTest, WindowsAtPointReachTenPoints) {
  struct Case {
    std::int32_t x, y;
    bool found;
  };
  // Window 31 is {100, 100, 400, 300}; window 32 behind it covers 0..1000 anyway,
  // so look at 31 alone.
  const Case cases[] = {
      {90, 150, true}, {89, 150, false}, {509, 150, true}, {510, 150, false},
      {150, 90, true}, {150, 89, false}, {150, 409, true}, {150, 410, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x * 10000 + c.y);
    bool found = false;
    for (const auto& [id, frame] : ax::windows_at_point(desktop, desktop, c.x, c.y))
      if (id.window_id == 31) {
        found = true;
        EXPECT_EQ(id.app, (AppInstanceId{21, 1700000002000}));
        EXPECT_EQ(frame, (Rect{100, 100, 400, 300}));
      }
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(WindowServerTest, ExitedOwnersAreLeftOut) {
  // An entry whose owner is not running (it quit after the list was taken).
  desktop.add_raw_window_entry(raw(std::int64_t{950}, std::int64_t{77}, std::int64_t{0}));
  auto at = ax::windows_at_point(desktop, desktop, 1500, 1500);
  for (const auto& [id, frame] : at) EXPECT_NE(id.window_id, 950u);
  auto owners = ax::window_owners(desktop, desktop, {950, 31, 30, 33});
  EXPECT_FALSE(owners.contains(950));
  EXPECT_FALSE(owners.contains(30));  // floating layer
  EXPECT_EQ(owners.at(31), (AppInstanceId{21, 1700000002000}));
  EXPECT_EQ(owners.at(33), (AppInstanceId{21, 1700000002000}));  // all windows, minimized too
}

TEST_F(WindowServerTest, HoverTakesTheFrontWindowUnderThePointer) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::optional<std::uint32_t> window;
  };
  const Case cases[] = {
      {"inside the front foreign window", 150, 150, 31},
      {"right edge is outside", 500, 150, 32},
      {"floating window is never the answer", 650, 50, std::nullopt},
      {"own window in front hides the one behind", 10, 10, std::nullopt},
      {"nothing there", 3000, 3000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hover(c.x, c.y), c.window);
  }
  // An open menu hides every window.
  desktop.add_raw_window_entry(raw(std::int64_t{990}, std::int64_t{21}, std::int64_t{101},
                                   cg::Bounds{5000, 5000, 10, 10}));
  EXPECT_EQ(hover(150, 150), std::nullopt);
}

TEST(LaunchTime, FromLaunchDateElseProcessStart) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock);
  sim::AppSpec started = app_spec(8, 0);
  started.launch_date.reset();
  started.process_start = cg::ProcessStartTime{1700000000, 123999};
  desktop.launch(started);
  struct Case {
    const char* name;
    std::optional<double> launch_date;
    std::int32_t pid;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"launch date", 1700000000.25, 8, 1700000000250},
      {"half a millisecond rounds up", 0.0005, 8, 1},
      {"negative date", -5.0, 8, 0},
      {"process start", std::nullopt, 8, 1700000000123},
      {"no record", std::nullopt, 9, 0},
      {"pid zero", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::apps::RunningApplication app;
    app.pid = c.pid;
    app.launch_date = c.launch_date;
    EXPECT_EQ(launch_time(desktop, app, c.pid), c.expected);
  }
}

}  // namespace
}  // namespace velloran::macos
