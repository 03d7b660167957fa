#include <velloran/config/configure_workspaces.hpp>

#include <gtest/gtest.h>
#include "names.hpp"

namespace {

using namespace velloran;
using config::Config;
using workspace::DisplaySelector;
using workspace::WorkspaceId;
using workspace::Workspaces;

using namespace workspace_tests;
const DisplaySelector STUDIO = DisplaySelector::preferred("Studio");

config::WindowRule route_to(std::string_view w) {
  config::WindowRule rule;
  rule.action.value = config::RuleAction::Route{ws(w), config::RouteWindows::First};
  return rule;
}

TEST(ConfigureWorkspaces, DefaultsPutOneToFiveOnMainAndSixToTenOnSecondary) {
  Workspaces set;
  config::configure_workspaces(Config{}, set);
  EXPECT_EQ(set, Workspaces{});
}

TEST(ConfigureWorkspaces, MonitorsNamesAndRetention) {
  Config cfg;
  cfg.workspaces = {{ws("A"), STUDIO}, {ws("7"), MAIN}, {ws("1"), SECONDARY}};
  cfg.rules = {route_to("C")};
  Workspaces set;
  set.enabled.insert(ws("B"));  // neither configured nor in use
  config::configure_workspaces(cfg, set);
  EXPECT_EQ(set.enabled_in_order().size(), 12u);
  EXPECT_TRUE(set.is_enabled(ws("A")));
  EXPECT_TRUE(set.is_enabled(ws("C")));
  EXPECT_FALSE(set.is_enabled(ws("B")));
  EXPECT_EQ(set.lanes[ws("A").index()], STUDIO);
  EXPECT_EQ(set.lanes[ws("C").index()], MAIN);
  EXPECT_EQ(set.lanes[ws("7").index()], MAIN);
  EXPECT_EQ(set.lanes[ws("1").index()], SECONDARY);
  EXPECT_EQ(set.displays.lane(STUDIO), ws("A"));
  EXPECT_EQ(set.displays.lane(SECONDARY), ws("6"));  // 1 joined a lane that had a front
  EXPECT_EQ(set.displays.lane(MAIN), ws("2"));
}

TEST(ConfigureWorkspaces, ReloadKeepsAShownWorkspaceInFront) {
  Workspaces set;
  set.switch_on("D1", ws("3"), true, ws("1"));
  Config cfg;
  cfg.workspaces = {{ws("3"), STUDIO}};
  config::configure_workspaces_with(cfg, set, [](WorkspaceId w, const DisplaySelector&, const DisplaySelector&) {
    return w == ws("3");
  });
  EXPECT_EQ(set.displays.lane(STUDIO), ws("3"));
  EXPECT_EQ(set.displays.fronts.at("D1").lane, STUDIO);
  EXPECT_EQ(set.displays.lane(MAIN), ws("1"));
}

TEST(ConfigureWorkspaces, SetWorkspaceMonitor) {
  struct Case {
    const char* name;
    std::string_view workspace;
    DisplaySelector monitor;
    bool routed;
    std::vector<std::pair<WorkspaceId, DisplaySelector>> after;
  };
  const std::vector<std::pair<WorkspaceId, DisplaySelector>> start = {{ws("7"), MAIN}, {ws("2"), STUDIO}};
  const Case cases[] = {
      {"7 back to its default lane", "7", SECONDARY, false, {{ws("2"), STUDIO}}},
      {"7 on main again", "7", MAIN, false, start},
      {"2 moved", "2", SECONDARY, false, {{ws("7"), MAIN}, {ws("2"), SECONDARY}}},
      {"A on main stays explicit", "A", MAIN, false, {{ws("7"), MAIN}, {ws("2"), STUDIO}, {ws("A"), MAIN}}},
      {"A on main with a route needs no entry", "A", MAIN, true, start},
      {"A elsewhere", "A", STUDIO, true, {{ws("7"), MAIN}, {ws("2"), STUDIO}, {ws("A"), STUDIO}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    cfg.workspaces = start;
    if (c.routed) cfg.rules = {route_to("A")};
    config::set_workspace_monitor(cfg, ws(c.workspace), c.monitor);
    EXPECT_EQ(cfg.workspaces, c.after);
  }
}

}  // namespace
