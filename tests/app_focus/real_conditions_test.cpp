// Switching under the conditions users meet: an application that stops answering, a
// workspace crowded enough that the layout makes tiles smaller than a fresh window may be,
// and a switch to an empty workspace while focus stays behind.
#include "support.hpp"

#include <velloran/macos/displays.hpp>

#include <platform/sim/desktop.hpp>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>

namespace velloran::app::focus::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// What the simulated desktop charges a call to a hung application: the element's time-out.
constexpr base::Duration TIMEOUT = 500ms;

bool shown_on(const Rect& visible, const Rect& frame) { return visible.contains_center(frame); }

// Workspace 1 shows 11, 21 and 31 on the main display; workspace 2 holds 12, 22 and 42,
// parked. Application 30 has a window only on workspace 1, application 40 only on 2.
class HungApplicationTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    desktop.launch(test_support::app(30, "gamma", {{31, {500, 500, 700, 500}}}));
    desktop.launch(test_support::app(40, "delta", {{42, {600, 600, 700, 500}}}));
  }

  void arrange(DisplayOutputs shown) {
    outputs = std::move(shown);
    build();
    for (auto w : {wid(10, 11), wid(20, 21), wid(30, 31)}) tile(ws(1), w);
    for (auto w : {wid(10, 12), wid(20, 22), wid(40, 42)}) tile(ws(2), w);
    focus_in_desktop(10, 11);
    settle();
    for (auto w : {wid(10, 12), wid(20, 22), wid(40, 42)}) ASSERT_TRUE(rt->parked.contains_key(w));
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      auto cycled = rt->cycle(outputs, cancel);
      ASSERT_TRUE(cycled) << cycled.error();
      clock.advance(3s);
    }
  }
  Rect frame_of(const PhysicalWindowId& w) {
    return test_support::rect(desktop.window(*desktop.window_key(w.window_id))->server_frame);
  }
  // How long `f` kept the worker; a hung application's time-out dominates it.
  template <class F>
  base::Duration timed(F&& f) {
    const auto before = clock.now();
    f();
    return clock.now().saturating_since(before);
  }
};

TEST_F(HungApplicationTest, HungIncomingWindowStaysParkedAndComesBackOnceItAnswers) {
  arrange(one_display());
  desktop.set_hangs(40, true);
  LogCapture log;
  std::expected<CycleStatus, std::string> switched;
  const auto took = timed([&] { switched = rt->switch_with(ws(2), outputs, cancel, false, POINTER_STAYS); });
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(rt->visible_workspaces(outputs).front().workspace, ws(2));
  for (auto w : {wid(10, 12), wid(20, 22)}) {
    EXPECT_FALSE(rt->parked.contains_key(w));
    EXPECT_TRUE(shown_on(MAIN_VISIBLE, frame_of(w)));
  }
  for (auto w : {wid(10, 11), wid(20, 21), wid(30, 31)}) EXPECT_TRUE(rt->parked.contains_key(w));
  EXPECT_TRUE(rt->parked.contains_key(wid(40, 42)));
  EXPECT_THAT(log.text(), HasSubstr("window_id: 42 } stays parked; its application did not answer in time"));
  EXPECT_TRUE(switched->retry_at) << "the cycle is asked to finish what the switch left";
  // One time-out, not one per call: the other waits of a switch are far shorter.
  EXPECT_GE(took, TIMEOUT);
  EXPECT_LT(took, 2 * TIMEOUT);

  desktop.set_hangs(40, false);
  auto cycled = rt->cycle(outputs, cancel);
  ASSERT_TRUE(cycled) << cycled.error();
  EXPECT_FALSE(rt->parked.contains_key(wid(40, 42)));
  EXPECT_TRUE(shown_on(MAIN_VISIBLE, frame_of(wid(40, 42))));
  EXPECT_TRUE(rt->workspaces.engine(ws(2)).slot_for_window(wid(40, 42)));
}

TEST_F(HungApplicationTest, HungOutgoingWindowStaysOutAndIsParkedOnceItAnswers) {
  arrange(one_display());
  desktop.set_hangs(30, true);
  const Rect before = frame_of(wid(30, 31));
  LogCapture log;
  std::expected<CycleStatus, std::string> switched;
  const auto took = timed([&] { switched = rt->switch_with(ws(2), outputs, cancel, false, POINTER_STAYS); });
  ASSERT_TRUE(switched) << switched.error();
  EXPECT_EQ(rt->visible_workspaces(outputs).front().workspace, ws(2));
  for (auto w : {wid(10, 12), wid(20, 22), wid(40, 42)}) EXPECT_FALSE(rt->parked.contains_key(w));
  for (auto w : {wid(10, 11), wid(20, 21)}) EXPECT_TRUE(rt->parked.contains_key(w));
  EXPECT_FALSE(rt->parked.contains_key(wid(30, 31)));
  EXPECT_EQ(frame_of(wid(30, 31)), before);
  EXPECT_THAT(log.text(), HasSubstr("window_id: 31 } stays where it is; its application did not answer in time"));
  EXPECT_TRUE(switched->retry_at) << "the cycle is asked to finish what the switch left";
  EXPECT_GE(took, TIMEOUT);
  EXPECT_LT(took, 2 * TIMEOUT);

  desktop.set_hangs(30, false);
  auto cycled = rt->cycle(outputs, cancel);
  ASSERT_TRUE(cycled) << cycled.error();
  EXPECT_TRUE(rt->parked.contains_key(wid(30, 31)));
  EXPECT_FALSE(shown_on(MAIN_VISIBLE, frame_of(wid(30, 31))));
}

TEST_F(HungApplicationTest, HungReplacementWindowDoesNotHoldAWorkspaceMoveUp) {
  arrange(two_displays());
  // Workspace 2 was shown on the main display before 1: it replaces 1 there.
  const auto clean = rt->switch_with(ws(2), outputs, cancel, false, POINTER_STAYS);
  ASSERT_TRUE(clean);
  EXPECT_FALSE(clean->retry_at) << "a switch that left nothing asks for no cycle";
  clock.advance(1s);
  ASSERT_TRUE(rt->switch_with(ws(1), outputs, cancel, false, POINTER_STAYS));
  focus_in_desktop(10, 11);
  clock.advance(3s);
  desktop.set_hangs(40, true);
  LogCapture log;
  std::expected<CycleStatus, std::string> moved;
  const auto took = timed([&] {
    moved = rt->move_workspace_to_display(shortcuts::DisplayTarget{shortcuts::DisplayTarget::Next{}}, outputs, cancel);
  });
  ASSERT_TRUE(moved) << moved.error();
  for (auto w : {wid(10, 12), wid(20, 22)}) {
    EXPECT_FALSE(rt->parked.contains_key(w));
    EXPECT_TRUE(shown_on(MAIN_VISIBLE, frame_of(w)));
  }
  EXPECT_TRUE(rt->parked.contains_key(wid(40, 42)));
  for (auto w : {wid(10, 11), wid(20, 21), wid(30, 31)}) EXPECT_TRUE(shown_on(SIDE_VISIBLE, frame_of(w)));
  EXPECT_THAT(log.text(), HasSubstr("window_id: 42 } stays parked; its application did not answer in time"));
  EXPECT_GE(took, TIMEOUT);
  EXPECT_LT(took, 2 * TIMEOUT);

  desktop.set_hangs(40, false);
  auto cycled = rt->cycle(outputs, cancel);
  ASSERT_TRUE(cycled) << cycled.error();
  EXPECT_FALSE(rt->parked.contains_key(wid(40, 42)));
  EXPECT_TRUE(shown_on(MAIN_VISIBLE, frame_of(wid(40, 42))));
}

// Twenty windows in the dwindle layout on a small display: the last tiles come out
// narrower than a fresh window may be, and every window stays managed all the same.
TEST(CrowdedWorkspaceTest, EveryWindowStaysManagedThroughTenCycles) {
  test_support::reset_process_state();
  base::VirtualClock clock;
  macos::spaces::epoch(clock);
  sim::Desktop desktop(clock);
  desktop.plug_display(test_support::display_spec(1, "MAIN", "Main", {0, 0, 1024, 640}, {0, 0, 1024, 615}));
  desktop.move_pointer({5, 5});
  std::vector<PhysicalWindowId> windows;
  for (int a = 0; a < 4; ++a) {
    std::vector<std::pair<std::uint32_t, sim::Frame>> specs;
    for (int w = 0; w < 5; ++w) {
      const auto number = static_cast<std::uint32_t>(100 * (a + 1) + w);
      specs.push_back({number, {double(40 + 10 * w), double(60 + 10 * a), 500, 400}});
      windows.push_back(wid(10 * (a + 1), number));
    }
    desktop.launch(test_support::app(10 * (a + 1), "app" + std::to_string(a), specs));
  }
  platform::Services services = desktop.services();
  const auto outputs = *macos::displays::outputs(desktop);
  test_support::TempFolder folder("crowded");
  auto rt = WorkspaceRuntime::with_backend_config_state(services, clock,
                                                        std::make_unique<SimBackend>(services, clock, folder.env()),
                                                        runtime::ManagedDisplays::Both, {}, config::Config{}, std::nullopt);
  rt->displays.current = outputs;
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  std::int32_t narrowest = 1 << 30;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    auto cycled = rt->cycle(outputs, cancel);
    ASSERT_TRUE(cycled) << cycled.error();
    clock.advance(1s);
  }
  const auto bound = rt->workspaces.engine(ws(1)).bound_windows();
  EXPECT_EQ(bound.size(), windows.size());
  for (const auto& w : windows) {
    EXPECT_TRUE(rt->workspaces.engine(ws(1)).slot_for_window(w)) << fmt::format("{}", w);
    const auto frame = test_support::rect(desktop.window(*desktop.window_key(w.window_id))->ax_frame);
    narrowest = std::min({narrowest, frame.width, frame.height});
  }
  // The case is only the one meant when the layout did make a tile below 64 points.
  EXPECT_LT(narrowest, 64);
  rt.reset();
  test_support::reset_process_state();
}

// The default scenario through the worker's commands: workspace 2 is empty, and focus stays
// on the editor's window as workspace 1 is parked.
class EmptyWorkspaceChoiceTest : public ::testing::Test {
 protected:
  EmptyWorkspaceChoiceTest() {
    test_support::reset_process_state();
    macos::spaces::epoch(clock);
    auto scenario = sim::load_scenario(SCENARIO_DIR "/default.json");
    if (!scenario) ADD_FAILURE() << scenario.error();
    desktop.load(*scenario);
    outputs = *macos::displays::outputs(desktop);
    rt = WorkspaceRuntime::with_backend_config_state(services, clock,
                                                     std::make_unique<SimBackend>(services, clock, folder.env()),
                                                     runtime::ManagedDisplays::Both, {}, config::Config{},
                                                     std::nullopt);
  }
  ~EmptyWorkspaceChoiceTest() override {
    rt.reset();
    test_support::reset_process_state();
  }

  void run(WorkerAction action) {
    auto result = rt->execute(WorkerCommand(WorkerCommand::Run{outputs, std::move(action)}), cancel);
    ASSERT_TRUE(result);
    const auto* executed = result->get_if<WorkerResult::Executed>();
    ASSERT_NE(executed, nullptr);
    ASSERT_TRUE(executed->outcome) << executed->outcome.error();
  }
  // The tick's retiles, every 25 ms for the time given.
  void retile_for(base::Duration span) {
    for (auto end = clock.now() + span; clock.now() < end;) {
      clock.advance(25ms);
      run(WorkerAction(WorkerAction::Retile{}));
    }
  }
  WorkspaceId shown_on_main() {
    for (const auto& r : rt->visible_workspaces(outputs)) {
      if (r.name == outputs.outputs[outputs.main].id) return r.workspace;
    }
    return ws(36);
  }

  base::VirtualClock clock;
  sim::Desktop desktop{clock};
  platform::Services services = desktop.services();
  test_support::TempFolder folder{"empty-choice"};
  DisplayOutputs outputs = test_support::displays({{"MAIN", "Main", MAIN_VISIBLE, MAIN_FRAME}});  // replaced
  std::unique_ptr<WorkspaceRuntime> rt;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(EmptyWorkspaceChoiceTest, SwitchToAnEmptyWorkspaceStandsUntilTheUserClicks) {
  struct Case {
    const char* name;
    std::uint32_t clicked;  // the window of workspace 1 the click lands on
  };
  const Case cases[] = {{"the other window", 102}, {"the window that kept the focus", 101}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    retile_for(200ms);
    ASSERT_EQ(shown_on_main(), ws(1));
    run(WorkerAction(WorkerAction::Switch{ws(2)}));
    ASSERT_EQ(shown_on_main(), ws(2));
    ASSERT_EQ(macos::focused_window(services), (PhysicalWindowId{{501, 1700000000250}, 101}));  // the editor's
    retile_for(2s);
    EXPECT_EQ(shown_on_main(), ws(2));

    desktop.set_button(platform::cg::MouseButton::Left, true);
    desktop.set_button(platform::cg::MouseButton::Left, false);
    desktop.set_focused_window(501, desktop.window_key(c.clicked));
    retile_for(100ms);
    EXPECT_EQ(shown_on_main(), ws(1));
    desktop.set_focused_window(501, desktop.window_key(101));
  }
}

}  // namespace
}  // namespace velloran::app::focus::testing
