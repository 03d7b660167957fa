#include "support.hpp"

#include <velloran/app/cycle/affinity.hpp>

namespace velloran::app::runtime::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class DepartedTest : public CycleTest {
 protected:
  void SetUp() override { build(); }
};

TEST_F(DepartedTest, ExitedApplicationIsForgottenOnEveryHiddenWorkspace) {
  launch(20, "com.example.stays", {1});
  rt->memory.app_bundles[app(30)] = "com.example.gone";
  rt->memory.apps_with_windows.insert(app(30));
  tile(ws(3), window(30, 1));
  tile(ws(3), window(20, 1));
  tile(ws(3), window(30, 2));
  tile(ws(4), window(30, 3));
  tile(ws(1), window(30, 4));  // shown: the observation retires it there
  rt->app_bundles[2][app(30)] = "com.example.gone";
  rt->parked.insert(window(30, 2), Rect{10, 10, 300, 200}, std::nullopt);
  rt->omissions[window(30, 1)] = {cycle::omission::NotProbed{}, clock.now()};

  LogCapture log;
  rt->forget_exited_apps_on_hidden_workspaces({shown(ws(1))});
  auto lines = log.take();
  EXPECT_EQ(count_of(lines, "workspace 3: forgot AppInstanceId { pid: 30, launched_at: 1000 }: app exited while "
                            "hidden (2 tile(s))"),
            1u);
  EXPECT_EQ(count_of(lines, "workspace 4: forgot AppInstanceId { pid: 30, launched_at: 1000 }: app exited while "
                            "hidden (1 tile(s))"),
            1u);
  EXPECT_EQ(rt->workspaces.engine(ws(3)).bound_windows(), (std::vector<PhysicalWindowId>{window(20, 1)}));
  EXPECT_TRUE(rt->workspaces.engine(ws(4)).model.slots.empty());
  EXPECT_EQ(rt->workspaces.engine(ws(1)).bound_windows().size(), 1u);
  EXPECT_FALSE(rt->app_bundles[2].contains(app(30)));
  EXPECT_FALSE(rt->memory.app_bundles.contains(app(30)));
  EXPECT_FALSE(rt->memory.apps_with_windows.contains(app(30)));
  EXPECT_EQ(rt->memory.departures.at("com.example.gone"), clock.now());
  EXPECT_FALSE(rt->omissions.contains(window(30, 1)));
}

TEST_F(DepartedTest, Departures) {
  struct Case {
    const char* name;
    const char* bundle;
    bool running;
    bool present;
    bool departs;
  };
  const Case cases[] = {
      {"quit", "com.example.gone", false, false, true},
      {"absent but running", "com.example.gone", true, false, false},
      {"observed", "com.example.gone", false, true, false},
      {"quit without a bundle", "unknown", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    if (c.running) launch(30, c.bundle);
    rt->memory.app_bundles[app(30)] = c.bundle;
    rt->memory.apps_with_windows.insert(app(30));
    std::unordered_set<AppInstanceId> present;
    if (c.present) present.insert(app(30));
    rt->note_absent_departures(present);
    EXPECT_EQ(rt->memory.app_bundles.contains(app(30)), !c.departs && (c.running || c.present));
    EXPECT_EQ(rt->memory.departures.contains(c.bundle), c.departs);
    if (c.running) desktop.quit(30);
  }
  // An exited application without a bundle identifier still leaves, quietly.
  EXPECT_FALSE(rt->memory.app_bundles.contains(app(30)));
}

TEST_F(DepartedTest, FloatingWindowsOfExitedApplicationsAreForgotten) {
  launch(20, "com.example.stays", {1});
  rt->workspaces.float_window(window(20, 1), ws(1), workspace::FloatOrigin::Manual);
  rt->workspaces.float_window(window(30, 1), ws(2), workspace::FloatOrigin::Manual);
  LogCapture log;
  rt->forget_exited_floating_apps();
  EXPECT_EQ(count_of(log.take(), "forget floating PhysicalWindowId { app: AppInstanceId { pid: 30, launched_at: "
                                 "1000 }, window_id: 1 }: app exited"),
            1u);
  EXPECT_TRUE(rt->workspaces.floating_workspace_of(window(20, 1)));
  EXPECT_FALSE(rt->workspaces.floating_workspace_of(window(30, 1)));
}

TEST_F(DepartedTest, FloatingWindowsMissingFromTheObservation) {
  struct Case {
    const char* name;
    bool observed;
    bool parked;
    std::optional<bool> listed;  // none: the on-screen list is unreadable
    bool kept_at_once;
    bool kept_after_grace;
    bool reads;
  };
  const Case cases[] = {
      {"observed", true, false, false, true, true, false},
      {"parked", false, true, false, true, true, false},
      {"on screen", false, false, true, true, false, true},
      {"gone from the screen", false, false, false, false, false, true},
      // A failed read is no news; the next readable list decides.
      {"list unreadable", false, false, std::nullopt, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    const auto w = window(30, 4);
    rt->workspaces.float_window(w, ws(2), workspace::FloatOrigin::Manual);
    if (c.parked) rt->parked.insert(w, Rect{10, 10, 300, 200}, std::nullopt);
    const auto entry = observed_app(30, "com.example.app", c.observed ? std::vector{observed(w)}
                                                                       : std::vector<observation::ObservedWindow>{});
    int reads = 0;
    auto read = [&]() -> std::optional<live::FrameMap> {
      ++reads;
      if (!c.listed) return std::nullopt;
      live::FrameMap map;
      if (*c.listed) map[4] = Rect{0, 0, 100, 100};
      return map;
    };
    for (bool later : {false, true}) {
      if (later) advance(seconds(2));
      cycle::affinity::OnscreenOnce onscreen(read);
      LogCapture log;
      rt->forget_omitted_floating_windows(entry, onscreen);
      rt->forget_omitted_floating_windows(entry, onscreen);
      auto lines = log.take();
      const bool kept = later ? c.kept_after_grace : c.kept_at_once;
      EXPECT_EQ(rt->workspaces.floating_workspace_of(w).has_value(), kept) << later;
      if (c.listed == true && !later) {
        EXPECT_EQ(count_of(lines, "observation omitted floating"), 1u);
        EXPECT_EQ(count_of(lines, "keeping its workspace"), 1u);
      }
      if (!kept && (later ? c.kept_at_once : true)) {
        EXPECT_EQ(count_of(lines, "not observed and not parked"), 1u);
      }
    }
    EXPECT_EQ(reads > 0, c.reads);
    EXPECT_LE(reads, 2);  // once per freeze
    if (c.observed || c.parked) {
      EXPECT_FALSE(rt->omissions.contains(w));
    }
  }
}

TEST_F(DepartedTest, CanvasFollowsTheWorkspaceDisplay) {
  EXPECT_EQ(rt->tiling_canvas(ws(1)), rt->settings_for(Rect{0, 25, 1000, 775}, 2).canvas());
  rt->displays.current.reset();
  EXPECT_EQ(rt->tiling_canvas(ws(1)), Rect{});
}

}  // namespace
}  // namespace velloran::app::runtime::test
