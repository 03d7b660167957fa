#include <gtest/gtest.h>
#include <velloran/config/config.hpp>
#include <velloran/defaults.hpp>
#include "parse.hpp"

namespace {

using namespace velloran::config;
using velloran::observation::ObservedWindow;
using velloran::observation::share_text;

using namespace config_tests;


ObservedWindow window(std::optional<std::string> title) {
  ObservedWindow w;
  if (title) w.title = share_text(*title);
  return w;
}

// Rules tried in file order; the index of the rule that matches, or -1.
const Config RULES = parse(R"(version = 1
[[rules]]
bundle_id = "com.apple.mail"
action = "float"
[[rules]]
bundle_id = "com.apple.Mail"
title = "Inbox"
action = "pin"
[[rules]]
title_contains = "INBOX"
action = "tile"
[[rules]]
bundle_id = "com.apple.Mail"
action = "route"
workspace = "m"
[[rules]]
title_contains = " "
action = "ignore"
)");

TEST(Rules, AreBuiltAsWritten) {
  ASSERT_EQ(RULES.rules.size(), 5u);
  EXPECT_EQ(RULES.rules[2].matcher.title_contains, "inbox");
  EXPECT_EQ(RULES.rules[3].action, (RuleAction{RuleAction::Route{ws("M"), RouteWindows::First}}));
  EXPECT_EQ(RULES.rules[1].matcher, (WindowMatcher{"com.apple.Mail", "Inbox", std::nullopt}));
}

TEST(Rules, MatchingRule) {
  struct Case {
    std::string_view bundle_id;
    std::optional<std::string> title;
    int rule;
  };
  const Case cases[] = {
      {"com.apple.mail", std::nullopt, 0},    // exact bundle id
      {"com.apple.Mail", "Inbox", 1},         // exact title
      {"com.apple.Mail", "inbox", 2},         // title differs in case: title_contains takes it
      {"other", "inbox - Mail", 2},           // title_contains against the lower-cased title
      {"other", "Important INBOX", 2},
      {"com.apple.Mail", std::nullopt, 3},    // no title: only bundle-only rules match
      {"com.apple.Mail", "Drafts", 3},
      {"COM.APPLE.MAIL", "a b", 4},
      {"other", "ab", -1},
      {"other", std::nullopt, -1},
      {"other", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bundle_id) + " / " + c.title.value_or("<none>"));
    const auto* rule = RULES.matching_rule(c.bundle_id, window(c.title));
    EXPECT_EQ(rule ? static_cast<int>(rule - RULES.rules.data()) : -1, c.rule);
  }
  // Lower-casing is Unicode-wide, on both sides.
  auto unicode = parse("version = 1\n[[rules]]\ntitle_contains = \"ÉTÉ\"\naction = \"float\"\n");
  EXPECT_EQ(unicode.rules[0].matcher.title_contains, "été");
  EXPECT_NE(unicode.matching_rule("x", window("Photos d'ÉTÉ")), nullptr);
}

TEST(Rules, Patch) {
  const auto config = parse(R"(version = 1
[[rules]]
bundle_id = "com.apple.calculator"
title = "Tiled"
action = "tile"
[[rules]]
bundle_id = "com.apple.calculator"
action = "route"
workspace = 4
[[rules]]
bundle_id = "a.float"
action = "float"
[[rules]]
bundle_id = "a.pin"
action = "pin"
[[rules]]
bundle_id = "a.ignore"
action = "ignore"
[[rules]]
bundle_id = "a.route"
action = "route"
workspace = "q"
windows = "all"
)");
  struct Case {
    std::string_view bundle_id;
    std::optional<std::string> title;
    WindowPatch patch;
  };
  const Case cases[] = {
      {"com.apple.calculator", "Tiled", {std::nullopt, Disposition::Tile}},        // tile beats the list
      {"com.apple.calculator", "Other", {ws("4"), Disposition::Float}},            // route keeps the list
      {"COM.APPLE.STICKIES", std::nullopt, {std::nullopt, Disposition::Float}},    // list alone, any case
      {"a.float", std::nullopt, {std::nullopt, Disposition::Float}},
      {"a.pin", std::nullopt, {std::nullopt, Disposition::Pin}},
      {"a.ignore", std::nullopt, {std::nullopt, Disposition::Ignore}},
      {"a.route", std::nullopt, {ws("Q"), std::nullopt}},
      {"unknown.app", "x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle_id);
    EXPECT_EQ(config.patch(c.bundle_id, window(c.title)), c.patch);
  }
}

TEST(Rules, RoutesEveryWindow) {
  const std::string rules = R"(
[[rules]]
bundle_id = "titled"
title_contains = "doc"
action = "route"
workspace = 2
[[rules]]
bundle_id = "exact"
title = "Main"
action = "route"
workspace = 2
[[rules]]
bundle_id = "all"
action = "route"
workspace = 2
windows = "all"
[[rules]]
bundle_id = "first"
action = "route"
workspace = 2
windows = "first"
[[rules]]
bundle_id = "plain"
action = "route"
workspace = 2
[[rules]]
bundle_id = "floater"
action = "float"
)";
  const auto off = parse("version = 1\n" + rules);
  const auto on = parse("version = 1\n[labs]\nroute_all_windows = true\n" + rules);
  struct Case {
    std::string_view bundle_id;
    std::optional<std::string> title;
    bool lab_off;
    bool lab_on;
  };
  const Case cases[] = {
      {"titled", "my doc", true, true},  {"exact", "Main", true, true}, {"all", "x", false, true},
      {"first", "x", false, false},      {"plain", std::nullopt, false, false},
      {"floater", "x", false, false},    {"nothing", "x", false, false},
      {"titled", "other", false, false},  // the titled rule does not match, nothing else does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle_id);
    EXPECT_EQ(off.routes_every_window(c.bundle_id, window(c.title)), c.lab_off);
    EXPECT_EQ(on.routes_every_window(c.bundle_id, window(c.title)), c.lab_on);
  }
}

TEST(Workspaces, EntriesAndSelectors) {
  using velloran::workspace::DisplaySelector;
  const std::vector<std::pair<WorkspaceId, DisplaySelector>> expected = {
      {ws("3"), DisplaySelector::main()},
      {ws("B"), DisplaySelector::secondary()},
      {ws("7"), DisplaySelector::preferred("Main")},
      {ws("8"), DisplaySelector::preferred(" main")},
  };
  // Array-of-tables headers and an inline array read the same.
  EXPECT_EQ(parse(R"(version = 1
[[workspaces]]
workspace = 3
monitor = "main"
[[workspaces]]
workspace = "b"
monitor = "secondary"
[[workspaces]]
workspace = "7"
monitor = "Main"
[[workspaces]]
workspace = 8
monitor = " main"
)").workspaces,
            expected);
  EXPECT_EQ(parse(R"(version = 1
workspaces = [{ workspace = 3, monitor = "main" }, { workspace = "b", monitor = "secondary" },
              { workspace = "7", monitor = "Main" }, { workspace = 8, monitor = " main" }]
)").workspaces,
            expected);
}

TEST(Workspaces, NamedWorkspaces) {
  struct Case {
    std::string_view name;
    std::string text;
    std::unordered_set<WorkspaceId> named;
  };
  const Case cases[] = {
      {"nothing", "version = 1", {}},
      {"numbered only", R"(version = 1
[[rules]]
bundle_id = "a"
action = "route"
workspace = 7
[[workspaces]]
workspace = 4
monitor = "main"
)",
       {}},
      {"route to Q", "version = 1\n[[rules]]\nbundle_id = \"a\"\naction = \"route\"\nworkspace = \"Q\"\n", {ws("Q")}},
      {"entry and route", R"(version = 1
[[rules]]
bundle_id = "a"
action = "route"
workspace = "q"
[[workspaces]]
workspace = "C"
monitor = "secondary"
[[workspaces]]
workspace = "q"
monitor = "main"
)",
       {ws("C"), ws("Q")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text).named_workspaces(), c.named);
  }
}

TEST(Workspaces, OrderedWorkspaces) {
  auto all = parse("version = 1").ordered_workspaces();
  ASSERT_EQ(all.size(), 36u);
  for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(all[i], WorkspaceId::from_index(i));

  auto ordered = parse("version = 1\n[settings]\nworkspace_order = [\"B\", 3]\n").ordered_workspaces();
  std::vector<WorkspaceId> expected = {ws("B"), ws("3"), ws("1"), ws("2")};
  for (std::size_t i = 3; i < 36; ++i) {
    auto id = WorkspaceId::from_index(i);
    if (id != ws("B")) expected.push_back(id);
  }
  EXPECT_EQ(ordered, expected);
}

TEST(FloatsByDefault, List) {
  using velloran::defaults::floats_by_default;
  EXPECT_TRUE(floats_by_default("com.apple.Stickies"));
  EXPECT_TRUE(floats_by_default("COM.APPLE.STICKIES"));
  EXPECT_TRUE(floats_by_default("com.runningwithcrayons.alfred"));
  EXPECT_TRUE(floats_by_default("halvorn.mosswick"));
  EXPECT_FALSE(floats_by_default("com.apple.Stickies "));
  EXPECT_FALSE(floats_by_default("com.apple.Notes"));
  EXPECT_FALSE(floats_by_default(""));
}

}  // namespace
