#include <platform/main_loop.hpp>
#include <platform/main_queue.hpp>
#include <platform/sim/desktop.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <thread>

namespace platform::sim {
namespace {

using namespace std::chrono_literals;

WindowSpec window_spec(std::uint32_t number, Frame frame, std::optional<std::string> title = std::nullopt) {
  WindowSpec w;
  w.number = number;
  w.frame = frame;
  w.title = std::move(title);
  return w;
}

AppSpec app_spec(std::int32_t pid, double launch_date, std::string name = "A") {
  AppSpec a;
  a.pid = pid;
  a.launch_date = launch_date;
  a.name = std::move(name);
  return a;
}

DisplaySpec display_spec(std::uint32_t number, std::string name, screens::AppKitRect frame,
                         screens::AppKitRect visible) {
  DisplaySpec d;
  d.number = number;
  d.name = std::move(name);
  d.frame = frame;
  d.visible_frame = visible;
  return d;
}

WindowBehaviour clamp_to(double w, double h) {
  WindowBehaviour b;
  b.min_size = ax::Size{w, h};
  return b;
}
WindowBehaviour refusing(ax::AXError error) {
  WindowBehaviour b;
  b.refuse_size = true;
  b.refuse_error = error;
  return b;
}
WindowBehaviour bouncing(base::Duration after) {
  WindowBehaviour b;
  b.bounce_after = after;
  return b;
}
WindowBehaviour settling(base::Duration after) {
  WindowBehaviour b;
  b.settle_after = after;
  return b;
}

// One application with one window, on one display.
class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() : desktop(clock) {
    DisplaySpec display = display_spec(1, "Built-in", {0, 0, 1440, 900}, {0, 0, 1440, 875});
    display.uuid = "UUID-1";
    display.built_in = true;
    AppSpec app = app_spec(42, 1700000000.5);
    app.bundle_id = "com.example.a";
    app.windows.push_back(window_spec(7, {100, 100, 400, 300}, "one"));
    app.focused = 7;
    Scenario scenario;
    scenario.displays = {display};
    scenario.apps = {app};
    desktop.load(scenario);
    key = *desktop.window_key(7);
    element = desktop.window_element(key);
  }

  ax::AXError set_size(double w, double h) {
    return desktop.set_attribute_value(element, "AXSize", ax::Value(ax::Size{w, h}));
  }
  ax::AXError set_position(double x, double y) {
    return desktop.set_attribute_value(element, "AXPosition", ax::Value(ax::Point{x, y}));
  }
  Frame ax_frame() { return desktop.window(key)->ax_frame; }
  Frame server_frame() { return desktop.window(key)->server_frame; }

  base::VirtualClock clock;
  Desktop desktop;
  WindowKey key = 0;
  ax::Element element;
};

TEST_F(DesktopTest, WritesFollowTheWindowsBehaviour) {
  struct Case {
    const char* name;
    WindowBehaviour behaviour;
    ax::Size request;
    ax::AXError result;
    Frame after;
  };
  const Case cases[] = {
      {"accept", {}, {500, 350}, ax::SUCCESS, {100, 100, 500, 350}},
      {"clamp", clamp_to(450, 320), {300, 200}, ax::SUCCESS, {100, 100, 450, 320}},
      {"refuse silently", refusing(ax::SUCCESS), {500, 350}, ax::SUCCESS, {100, 100, 400, 300}},
      {"refuse with error", refusing(ax::CANNOT_COMPLETE), {500, 350},
       ax::CANNOT_COMPLETE, {100, 100, 400, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.set_window_frame(key, {100, 100, 400, 300});
    desktop.set_window_behaviour(key, c.behaviour);
    EXPECT_EQ(set_size(c.request.width, c.request.height), c.result);
    EXPECT_EQ(ax_frame(), c.after);
    EXPECT_EQ(server_frame(), c.after);
  }
}

TEST_F(DesktopTest, BounceUndoesAWriteOnVirtualTime) {
  desktop.set_window_behaviour(key, bouncing(300ms));
  ASSERT_EQ(set_position(600, 50), ax::SUCCESS);
  EXPECT_EQ(ax_frame(), (Frame{600, 50, 400, 300}));
  clock.advance(299ms);
  EXPECT_EQ(ax_frame(), (Frame{600, 50, 400, 300}));
  clock.advance(1ms);
  EXPECT_EQ(ax_frame(), (Frame{100, 100, 400, 300}));
  EXPECT_EQ(server_frame(), (Frame{100, 100, 400, 300}));
}

TEST_F(DesktopTest, LateSettleLagsTheWindowServerFrame) {
  desktop.set_window_behaviour(key, settling(200ms));
  ASSERT_EQ(set_position(10, 20), ax::SUCCESS);
  EXPECT_EQ(ax_frame(), (Frame{10, 20, 400, 300}));
  EXPECT_EQ(server_frame(), (Frame{100, 100, 400, 300}));
  auto listed = [&] {
    auto list = desktop.copy_window_info(17, 0);
    return list->front().bounds->x;
  };
  EXPECT_EQ(listed(), 100);
  clock.advance(200ms);
  EXPECT_EQ(server_frame(), (Frame{10, 20, 400, 300}));
  EXPECT_EQ(listed(), 10);
}

TEST_F(DesktopTest, AHungApplicationCostsTheTimeOutOfEachCall) {
  desktop.set_hangs(42, true);
  auto app = desktop.create_application(42);
  ASSERT_EQ(desktop.set_messaging_timeout(app, 0.5f), ax::SUCCESS);
  base::Instant start = clock.now();
  EXPECT_EQ(desktop.copy_attribute_value(app, "AXWindows").error(), ax::CANNOT_COMPLETE);
  EXPECT_EQ(clock.now().saturating_since(start), 500ms);
  // An element without its own time-out waits the system default.
  start = clock.now();
  EXPECT_EQ(set_size(10, 10), ax::CANNOT_COMPLETE);
  EXPECT_EQ(clock.now().saturating_since(start), 6s);
  std::string names[] = {"AXRole"};
  EXPECT_EQ(desktop.copy_multiple_attribute_values(element, names, 0).error(), ax::CANNOT_COMPLETE);
  EXPECT_EQ(ax_frame(), (Frame{100, 100, 400, 300}));
  desktop.set_hangs(42, false);
  EXPECT_TRUE(desktop.copy_attribute_value(app, "AXWindows").has_value());
}

TEST_F(DesktopTest, PidReuseInvalidatesTheOldIncarnation) {
  auto old_app = desktop.create_application(42);
  desktop.reuse_pid(app_spec(42, 1700000500.0, "B"));
  EXPECT_EQ(desktop.copy_attribute_value(element, "AXRole").error(), ax::INVALID_ELEMENT);
  EXPECT_EQ(desktop.copy_attribute_value(old_app, "AXWindows").error(), ax::INVALID_ELEMENT);
  auto fresh = desktop.create_application(42);
  auto windows = desktop.copy_attribute_value(fresh, "AXWindows");
  ASSERT_TRUE(windows.has_value());
  EXPECT_TRUE(windows->get_if<ax::Array>()->empty());
  EXPECT_EQ(desktop.running_application_with_pid(42)->launch_date, 1700000500.0);
  EXPECT_FALSE(desktop.window_key(7).has_value());
}

TEST_F(DesktopTest, ElementsOfClosedWindowsAndMissingProcessesFail) {
  desktop.close_window(key);
  EXPECT_EQ(desktop.copy_attribute_value(element, "AXRole").error(), ax::INVALID_ELEMENT);
  auto nobody = desktop.create_application(9999);
  EXPECT_EQ(desktop.copy_attribute_value(nobody, "AXWindows").error(), ax::CANNOT_COMPLETE);
}

TEST_F(DesktopTest, ScreensCanBePluggedUnpluggedAndMoved) {
  ASSERT_EQ(desktop.screens().size(), 1u);
  desktop.plug_display(display_spec(2, "Side", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}));
  auto list = desktop.screens();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].localized_name, "Side");
  EXPECT_EQ(desktop.display_uuid(2), std::nullopt);
  EXPECT_EQ(desktop.display_uuid(1), "UUID-1");
  EXPECT_EQ(*desktop.online_display_count(), 2u);
  EXPECT_EQ(*desktop.online_display_list(1), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(desktop.display_is_builtin(1));
  EXPECT_FALSE(desktop.display_is_builtin(2));
  desktop.set_display_frames(2, {-1920, 900, 1920, 1080}, {-1920, 900, 1920, 1080});
  EXPECT_EQ(desktop.screens()[1].frame, (screens::AppKitRect{-1920, 900, 1920, 1080}));
  desktop.unplug_display(1);
  list = desktop.screens();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].display_number, 2u);
}

// Every plug, unplug and move reaches the watchers on the main thread's next drain, with a wake;
// a desktop gone by then calls nobody.
TEST_F(DesktopTest, DisplayChangesReachTheWatchersThroughTheMainQueue) {
  (void)platform::main_queue::drain();
  int heard = 0;
  ASSERT_TRUE(desktop.watch_changes([&] { ++heard; }));
  const auto wakes = platform::main_loop::wakes();
  desktop.plug_display(display_spec(2, "Side", {1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}));
  EXPECT_EQ(heard, 0) << "never inside the change";
  EXPECT_GT(platform::main_loop::wakes(), wakes);
  (void)platform::main_queue::drain();
  EXPECT_EQ(heard, 1);
  desktop.set_display_frames(2, {-1920, 900, 1920, 1080}, {-1920, 900, 1920, 1080});
  desktop.unplug_display(2);
  (void)platform::main_queue::drain();
  EXPECT_EQ(heard, 3);
  int late = 0;
  {
    base::VirtualClock other_clock;
    Desktop gone(other_clock);
    ASSERT_TRUE(gone.watch_changes([&] { ++late; }));
    gone.plug_display(display_spec(3, "Gone", {0, 0, 800, 600}, {0, 0, 800, 600}));
  }
  (void)platform::main_queue::drain();
  EXPECT_EQ(late, 0);
}

TEST_F(DesktopTest, BatchModesShapeTheAnswer) {
  std::string names[] = {"AXRole", "AXSubrole", "AXDocument"};
  struct Case {
    BatchMode mode;
    std::optional<ax::AXError> error;
    std::optional<std::size_t> count;  // absent: a null array
  };
  const Case cases[] = {
      {BatchMode::Normal, std::nullopt, 3},    {BatchMode::TimedOut, ax::CANNOT_COMPLETE, 0},
      {BatchMode::Failure, ax::FAILURE, 0},    {BatchMode::NullArray, std::nullopt, std::nullopt},
      {BatchMode::Short, std::nullopt, 2},     {BatchMode::Long, std::nullopt, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    desktop.set_batch_mode(42, c.mode);
    auto r = desktop.copy_multiple_attribute_values(element, names, 0);
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->has_value(), c.count.has_value());
    if (c.count) {
      EXPECT_EQ((*r)->size(), *c.count);
    }
  }
  desktop.set_batch_mode(42, BatchMode::Normal);
  auto r = desktop.copy_multiple_attribute_values(element, names, 0);
  EXPECT_EQ(*(**r)[0].get_if<std::string>(), "AXWindow");
  EXPECT_EQ((**r)[2].get_if<ax::ErrorValue>()->code, ax::NO_VALUE);
}

TEST_F(DesktopTest, ObserversReceiveNotificationsWhenTheirSourceIsDispatched) {
  std::vector<std::string> seen;
  auto observer = desktop.observer_create(
      42, [&](const ax::ObserverRef&, const ax::Element&, std::string_view n, void*) { seen.emplace_back(n); });
  ASSERT_TRUE(observer.has_value());
  auto app = desktop.create_application(42);
  EXPECT_EQ(desktop.observer_add_notification(*observer, app, "AXWindowCreated", nullptr), ax::SUCCESS);
  EXPECT_EQ(desktop.observer_add_notification(*observer, app, "AXWindowCreated", nullptr),
            ax::NOTIFICATION_ALREADY_REGISTERED);
  EXPECT_EQ(desktop.observer_add_notification(*observer, element, "AXMoved", nullptr), ax::SUCCESS);
  auto source = desktop.observer_run_loop_source(*observer);
  desktop.open_window(42, window_spec(8, {0, 0, 10, 10}));
  ASSERT_EQ(set_position(5, 5), ax::SUCCESS);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(source->dispatch_pending(), 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"AXWindowCreated", "AXMoved"}));
}

TEST_F(DesktopTest, PressingASplittingMenuItemMovesTheTabToANewWindow) {
  desktop.quit(42);
  AppSpec app = app_spec(43, 1.0, "Tabs");
  app.windows.push_back(window_spec(20, {0, 0, 500, 400}, "a"));
  app.windows[0].tabs = {"a", "b"};
  app.focused = 20;
  MenuItemSpec item_spec;
  item_spec.identifier = "moveTabToNewWindow:";
  item_spec.splits_tab = true;
  MenuSpec menu_spec;
  menu_spec.title = "Window";
  menu_spec.items = {item_spec};
  app.menus.push_back(menu_spec);
  desktop.launch(app);
  auto ax_app = desktop.create_application(43);
  auto bar = desktop.copy_attribute_value(ax_app, "AXMenuBar");
  auto menus = desktop.copy_attribute_value(*bar->get_if<ax::Element>(), "AXChildren");
  auto menu = desktop.copy_attribute_value(*(*menus->get_if<ax::Array>())[0].get_if<ax::Element>(), "AXChildren");
  auto items =
      desktop.copy_attribute_value(*(*menu->get_if<ax::Array>())[0].get_if<ax::Element>(), "AXChildren");
  auto item = *(*items->get_if<ax::Array>())[0].get_if<ax::Element>();
  ASSERT_EQ(desktop.perform_action(item, "AXPress"), ax::SUCCESS);
  auto windows = desktop.windows_of(43);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].title, "a");
  EXPECT_EQ(windows[1].title, "b");
  EXPECT_EQ(windows[0].tabs, std::vector<std::string>{"a"});
  EXPECT_EQ(windows[1].tabs, std::vector<std::string>{"b"});
}

TEST_F(DesktopTest, ApplicationStateThroughTheRegistryAndAccessibility) {
  auto app = desktop.create_application(42);
  EXPECT_EQ(*desktop.copy_attribute_value(app, "AXEnhancedUserInterface")->get_if<bool>(), false);
  EXPECT_EQ(desktop.is_attribute_settable(app, "AXEnhancedUserInterface"), true);
  EXPECT_EQ(desktop.set_attribute_value(app, "AXEnhancedUserInterface", ax::Value(true)), ax::SUCCESS);
  EXPECT_TRUE(desktop.enhanced_user_interface(42));
  EXPECT_EQ(desktop.set_attribute_value(app, "AXEnhancedUserInterface", ax::Value("yes")), ax::ILLEGAL_ARGUMENT);

  auto focused = desktop.copy_attribute_value(app, "AXFocusedWindow");
  ASSERT_TRUE(focused.has_value());
  EXPECT_EQ(*focused->get_if<ax::Element>(), element);  // the same element, by identity
  desktop.set_focused_window(42, std::nullopt);
  EXPECT_EQ(desktop.copy_attribute_value(app, "AXFocusedWindow").error(), ax::NO_VALUE);

  desktop.set_hidden(42, true);
  EXPECT_TRUE(desktop.copy_window_info(17, 0)->empty());
  EXPECT_EQ(desktop.copy_window_info(16, 0)->size(), 1u);
  EXPECT_TRUE(desktop.activate(42));
  EXPECT_FALSE(desktop.running_application_with_pid(42)->hidden);
  EXPECT_EQ(desktop.frontmost_application()->pid, 42);
  EXPECT_TRUE(desktop.terminate(42));
  EXPECT_FALSE(desktop.frontmost_application().has_value());
  EXPECT_TRUE(desktop.running_applications().empty());
  EXPECT_FALSE(desktop.terminate(42));
}

TEST_F(DesktopTest, WindowsLeavingTheListAndTheirNotifications) {
  std::vector<std::string> seen;
  auto observer = desktop.observer_create(
      42, [&](const ax::ObserverRef&, const ax::Element&, std::string_view n, void*) { seen.emplace_back(n); });
  auto app = desktop.create_application(42);
  for (const char* n : {"AXUIElementDestroyed", "AXWindowMiniaturized", "AXTitleChanged"})
    ASSERT_EQ(desktop.observer_add_notification(*observer, app, n, nullptr), ax::SUCCESS);
  desktop.set_minimized(key, true);
  EXPECT_TRUE(desktop.copy_window_info(17, 0)->empty());
  auto windows = desktop.copy_attribute_value(app, "AXWindows");
  EXPECT_EQ(windows->get_if<ax::Array>()->size(), 1u);  // minimized windows stay listed
  desktop.set_minimized(key, false);
  desktop.set_other_desktop(key, true);
  EXPECT_TRUE(desktop.copy_window_info(17, 0)->empty());
  EXPECT_TRUE(desktop.copy_attribute_value(app, "AXWindows")->get_if<ax::Array>()->empty());
  desktop.set_title(key, "renamed");
  desktop.close_window(key);
  desktop.observer_run_loop_source(*observer)->dispatch_pending();
  EXPECT_EQ(seen, (std::vector<std::string>{"AXWindowMiniaturized", "AXTitleChanged", "AXUIElementDestroyed"}));
}

TEST_F(DesktopTest, InputStateFollowsVirtualTime) {
  using cg::EventSourceState;
  desktop.move_pointer({100.5, 20.25});
  EXPECT_EQ(desktop.pointer_location(), (cg::Location{100.5, 20.25}));
  desktop.set_pointer_unavailable(true);
  EXPECT_EQ(desktop.pointer_location(), std::nullopt);
  desktop.set_button(cg::MouseButton::Left, true);
  EXPECT_TRUE(desktop.button_state(EventSourceState::HidSystem, cg::MouseButton::Left));
  EXPECT_FALSE(desktop.button_state(EventSourceState::HidSystem, cg::MouseButton::Right));
  clock.advance(1500ms);
  desktop.press_key();
  clock.advance(250ms);
  EXPECT_DOUBLE_EQ(desktop.seconds_since_last_event_type(EventSourceState::HidSystem, cg::EventType::LeftMouseDown),
                   1.75);
  EXPECT_DOUBLE_EQ(desktop.seconds_since_last_event_type(EventSourceState::HidSystem, cg::EventType::KeyDown), 0.25);
  EXPECT_GT(desktop.seconds_since_last_event_type(EventSourceState::HidSystem, cg::EventType::FlagsChanged), 1.0);
  desktop.set_flags(cg::FLAG_MASK_COMMAND);
  EXPECT_EQ(desktop.flags_state(EventSourceState::HidSystem), cg::FLAG_MASK_COMMAND);
}

TEST_F(DesktopTest, PointerWarpMovesThePointerAndIsCounted) {
  desktop.move_pointer({5, 5});
  EXPECT_TRUE(desktop.warp_pointer({300, 250}));
  EXPECT_EQ(desktop.pointer_location(), (cg::Location{300, 250}));
  desktop.set_warp_fails(true);
  EXPECT_FALSE(desktop.warp_pointer({10, 10}));
  EXPECT_EQ(desktop.pointer_location(), (cg::Location{300, 250}));
  EXPECT_EQ(desktop.warps(), (std::vector<cg::Location>{{300, 250}, {10, 10}}));
}

TEST_F(DesktopTest, RegistryNotificationsRunOnThePostingThread) {
  using apps::Notification;
  std::vector<std::pair<Notification, std::int32_t>> seen;
  auto token = desktop.add_observer([&](Notification n, const std::optional<apps::RunningApplication>& app) {
    seen.emplace_back(n, app ? app->pid : 0);
  });
  desktop.set_hidden(42, true);
  desktop.activate(42);
  desktop.change_space();
  desktop.reuse_pid(app_spec(42, 1700000900.0));
  desktop.terminate(42);
  desktop.remove_observer(token);
  desktop.launch(app_spec(43, 1.0));
  const std::vector<std::pair<Notification, std::int32_t>> expected = {
      {Notification::DidHideApplication, 42},      {Notification::DidUnhideApplication, 42},
      {Notification::DidActivateApplication, 42},  {Notification::ActiveSpaceDidChange, 0},
      {Notification::DidTerminateApplication, 42}, {Notification::DidLaunchApplication, 42},
      {Notification::DidTerminateApplication, 42},
  };
  EXPECT_EQ(seen, expected);
}

TEST(DesktopScenario, DefaultScenarioLoads) {
  auto scenario = load_scenario(std::filesystem::path(TEST_DATA_DIR).parent_path().parent_path() / "scenarios" / "default.json");
  ASSERT_TRUE(scenario.has_value()) << scenario.error();
  base::VirtualClock clock;
  Desktop desktop(clock);
  desktop.load(*scenario);
  EXPECT_EQ(desktop.screens().size(), 2u);
  EXPECT_EQ(desktop.running_applications().size(), 3u);
  EXPECT_EQ(desktop.own_pid(), 100);
  EXPECT_EQ(desktop.frontmost_application()->pid, 501);
}

TEST(DesktopScenario, ErrorsNameTheField) {
  auto bad = parse_scenario(R"({"displays": [{"number": 1, "name": "x"}]})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("frame"), std::string::npos) << bad.error();
  auto batch = parse_scenario(R"({"displays": [], "apps": [{"pid": 1, "batch": "sometimes"}]})");
  ASSERT_FALSE(batch.has_value());
  EXPECT_NE(batch.error().find("sometimes"), std::string::npos) << batch.error();
}

TEST(DesktopThreads, ConcurrentReadersAndWritersAgree) {
  base::VirtualClock clock;
  Desktop desktop(clock);
  AppSpec app = app_spec(5, 1.0);
  app.windows = {window_spec(1, {0, 0, 10, 10})};
  desktop.launch(app);
  auto key = *desktop.window_key(1);
  auto element = desktop.window_element(key);
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i)
      desktop.set_attribute_value(element, "AXPosition", ax::Value(ax::Point{double(i), double(i)}));
  });
  for (int i = 0; i < 200; ++i) {
    auto list = desktop.copy_window_info(17, 0);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->front().bounds->x, list->front().bounds->y);
  }
  writer.join();
  EXPECT_EQ(desktop.window(key)->ax_frame, (Frame{199, 199, 10, 10}));
}

// A wake made before the wait ends it at once, and counts once; without one a past
// deadline ends it at once too. Input changes on the desktop wake the main loop.
TEST(MainLoop, AWakeBeforeTheWaitEndsItOnceAndInputChangesWake) {
  const auto past = std::chrono::steady_clock::now() - 1s;
  (void)main_loop::wait_until(past);
  EXPECT_FALSE(main_loop::wait_until(past));
  main_loop::wake();
  main_loop::wake();
  EXPECT_TRUE(main_loop::wait_until(std::chrono::steady_clock::now() + 60s));
  EXPECT_FALSE(main_loop::wait_until(past)) << "the two wakes counted once";

  base::VirtualClock clock;
  Desktop desktop(clock);
  const auto before = main_loop::wakes();
  desktop.set_button(cg::MouseButton::Left, true);
  desktop.set_button(cg::MouseButton::Left, false);
  desktop.move_pointer(cg::Location{10, 10});
  EXPECT_EQ(main_loop::wakes(), before + 3);
  EXPECT_TRUE(main_loop::wait_until(past));
}

// A window event loop that runs the main thread instead hears every wake too, from the
// waking thread; clearing the forward stops that.
TEST(MainLoop, WakesAreForwardedWhileAForwardIsSet) {
  std::atomic<int> forwarded{0};
  main_loop::set_forward([&] { forwarded.fetch_add(1); });
  std::thread([] { main_loop::wake(); }).join();
  main_loop::wake();
  main_loop::set_forward(nullptr);
  main_loop::wake();
  EXPECT_EQ(forwarded.load(), 2);
  EXPECT_TRUE(main_loop::wait_until(std::chrono::steady_clock::now() - 1s));
}

}  // namespace
}  // namespace platform::sim
