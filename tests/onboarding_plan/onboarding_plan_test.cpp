#include <gtest/gtest.h>
#include <velloran/onboarding_plan.hpp>

#include <string>
#include <vector>

namespace {

namespace op = velloran::onboarding_plan;
using op::Inventory;
using op::OpenWindow;
using op::Role;
using op::Screen;
using op::WorkspaceId;
using Ids = std::vector<std::string>;

WorkspaceId ws(std::uint8_t n) { return *WorkspaceId::make(n); }

op::Lane lane(std::uint8_t first, std::uint8_t last, std::int32_t width) {
  op::Lane l;
  for (std::uint8_t n = first; n <= last; ++n) l.workspaces.push_back(ws(n));
  l.width = width;
  return l;
}

void add(Inventory& inv, const std::string& id, int count, std::int32_t w = 1100, std::int32_t h = 760,
         bool tileable = true) {
  for (int i = 0; i < count; ++i) inv.add_window(id, OpenWindow{w, h, tileable});
}

std::vector<Ids> lists(const op::Plan& p) {
  std::vector<Ids> out;
  for (const auto& w : p.workspaces) out.push_back(w.apps);
  return out;
}

const std::string SAFARI = "com.apple.Safari";
const std::string TERMINAL = "com.apple.Terminal";
const std::string CODE = "com.microsoft.VSCode";
const std::string SLACK = "com.tinyspeck.slackmacgap";
const std::string NOTES = "com.apple.Notes";
const std::string MUSIC = "com.apple.Music";
const std::string STICKIES = "com.apple.Stickies";
const std::string TOOL = "org.example.tool";

TEST(OnboardingPlan, Plans) {
  struct Case {
    const char* name;
    Inventory inventory;
    std::vector<Ids> expected;
    Ids floating;
  };
  std::vector<Case> cases;
  {
    Inventory inv{{}, lane(1, 10, 1512), std::nullopt};
    add(inv, SAFARI, 1);
    add(inv, TERMINAL, 3);
    add(inv, CODE, 1);
    cases.push_back({"example", inv, {{SAFARI}, {TERMINAL, TERMINAL}, {TERMINAL, CODE}, {}}, {}});
  }
  {
    // 1728 wide still takes two a workspace; 1729 takes three.
    Inventory narrow{{}, lane(1, 10, 1728), std::nullopt};
    add(narrow, TERMINAL, 3);
    cases.push_back({"1728", narrow, {{TERMINAL}, {TERMINAL, TERMINAL}, {}, {}}, {}});
    Inventory wide = narrow;
    wide.main.width = 1729;
    cases.push_back({"1729", wide, {{}, {TERMINAL, TERMINAL, TERMINAL}, {}, {}}, {}});
  }
  {
    // One display: communication third, documents and other fourth, media fifth.
    Inventory inv{{}, lane(1, 10, 1512), std::nullopt};
    add(inv, SLACK, 1);
    add(inv, NOTES, 1);
    add(inv, MUSIC, 1);
    add(inv, TOOL, 1);
    cases.push_back({"single display roles", inv, {{}, {}, {SLACK}, {NOTES, TOOL}, {MUSIC}}, {}});
    Inventory two = inv;
    two.secondary = lane(6, 10, 2560);
    cases.push_back({"second display roles", two, {{}, {}, {SLACK}, {NOTES, TOOL}, {MUSIC}}, {}});
    // A secondary lane without workspaces counts as one display.
    Inventory empty_second = inv;
    empty_second.secondary = op::Lane{{}, 2560};
    cases.push_back({"empty secondary", empty_second, {{}, {}, {SLACK}, {NOTES, TOOL}, {MUSIC}}, {}});
  }
  {
    // Two workspaces only: browser first, the rest cut down to the second, each filling the room left.
    Inventory inv{{}, lane(1, 2, 1512), std::nullopt};
    add(inv, SAFARI, 1);
    add(inv, TERMINAL, 1);
    add(inv, SLACK, 1);
    add(inv, NOTES, 1);
    cases.push_back({"two workspaces", inv, {{SAFARI, NOTES}, {TERMINAL, SLACK}}, {}});
  }
  {
    // Five tiles: parts 2, 2, 1; the target takes 2, the rest is groups of 2 and 1.
    Inventory inv{{}, lane(1, 10, 1512), std::nullopt};
    add(inv, TERMINAL, 5);
    cases.push_back({"five", inv, {{TERMINAL, TERMINAL}, {TERMINAL, TERMINAL}, {TERMINAL}, {}}, {}});
  }
  {
    // Nowhere empty: the overflow joins the fewest-tile workspace of its display, the first of equals.
    Inventory inv{{}, lane(1, 2, 1512), std::nullopt};
    add(inv, SAFARI, 1);
    add(inv, TERMINAL, 4);
    cases.push_back({"full", inv, {{SAFARI, TERMINAL, TERMINAL}, {TERMINAL, TERMINAL}}, {}});
  }
  {
    Inventory inv{{}, lane(1, 10, 1512), std::nullopt};
    add(inv, TOOL, 2, 300, 200);
    add(inv, "org.example.wide", 1, 480, 200);
    add(inv, NOTES, 1, 300, 200);
    add(inv, STICKIES, 1);
    add(inv, "org.example.dialogs", 1, 1100, 760, false);
    cases.push_back({"float tests",
                     inv,
                     {{}, {}, {}, {NOTES, "org.example.wide"}},
                     {TOOL, STICKIES, "org.example.dialogs"}});
  }
  {
    Inventory inv{{}, op::Lane{{}, 1512}, std::nullopt};
    add(inv, SAFARI, 1);
    add(inv, STICKIES, 1);
    cases.push_back({"no main workspaces", inv, {}, {STICKIES}});
  }
  cases.push_back({"empty", Inventory{{}, lane(1, 5, 1512), std::nullopt}, {{}, {}, {}, {}}, {}});
  cases.push_back({"empty, two displays", Inventory{{}, lane(1, 5, 1512), lane(6, 10, 2560)}, {{}, {}, {}, {}}, {}});
  cases.push_back({"empty, short lane", Inventory{{}, lane(1, 3, 1512), std::nullopt}, {{}, {}, {}}, {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const op::Plan p = op::plan(c.inventory);
    EXPECT_EQ(lists(p), c.expected);
    EXPECT_EQ(p.floating, c.floating);
  }
}

TEST(OnboardingPlan, WorkspacesAndScreensOfTwoDisplays) {
  Inventory inv{{}, lane(1, 5, 1512), lane(6, 10, 2560)};
  add(inv, SLACK, 1);
  const op::Plan p = op::plan(inv);
  ASSERT_EQ(p.workspaces.size(), 4u);
  EXPECT_EQ(p.workspaces[1].workspace, ws(2));
  EXPECT_EQ(p.workspaces[1].screen, Screen::Main);
  EXPECT_EQ(p.workspaces[2].workspace, ws(6));
  EXPECT_EQ(p.workspaces[2].screen, Screen::Secondary);
  EXPECT_EQ(p.workspaces[2].apps, Ids{SLACK});
  EXPECT_TRUE(p.is_trivial());
}

TEST(OnboardingPlan, Roles) {
  struct Case {
    std::string id;
    std::optional<std::string> category;
    Role role;
  };
  const Case cases[] = {
      {"COM.APPLE.SAFARI", std::nullopt, Role::Browser},
      {"com.jetbrains.pycharm", std::nullopt, Role::Developer},
      {"com.jetbrains.", std::nullopt, Role::Developer},
      {"com.jetbrains", std::nullopt, Role::Other},
      {"com.mitchellh.ghostty", std::nullopt, Role::Developer},
      {"com.colliderli.iina", std::nullopt, Role::Media},
      {TOOL, "public.app-category.word-games", Role::Media},
      {TOOL, "games", Role::Media},
      {TOOL, "public.app-category.games", Role::Media},
      {TOOL, "xgames", Role::Media},
      {TOOL, "developer-tools", Role::Developer},
      {TOOL, "public.app-category.developer-tools", Role::Developer},
      {TOOL, "PUBLIC.APP-CATEGORY.developer-tools", Role::Other},
      {TOOL, "public.app-category.social-networking", Role::Communication},
      {TOOL, "public.app-category.productivity", Role::Documents},
      {TOOL, "public.app-category.sports", Role::Media},
      {TOOL, "public.app-category.utilities", Role::Other},
      {TOOL, std::nullopt, Role::Other},
      {SAFARI, "public.app-category.games", Role::Browser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.category.value_or("-"));
    EXPECT_EQ(op::role(c.id, c.category), c.role);
  }
  EXPECT_FALSE(op::known_role(TOOL));
}

TEST(OnboardingPlan, Rules) {
  Inventory inv{{}, lane(1, 10, 1512), std::nullopt};
  add(inv, STICKIES, 1);
  add(inv, TOOL, 1, 300, 200);
  add(inv, "org.example.dialogs", 1, 1100, 760, false);
  add(inv, SAFARI, 1);
  op::Plan p = op::plan(inv);
  EXPECT_EQ(p.floating, (Ids{STICKIES, TOOL, "org.example.dialogs"}));
  // Stickies floats anyway, the dialogs app has no tileable window: only the small tool needs a rule.
  EXPECT_EQ(p.float_rules(inv), Ids{TOOL});
  EXPECT_TRUE(p.tile_rules(inv).empty());
  p.set_floating(STICKIES, false, inv);
  EXPECT_EQ(p.tile_rules(inv), Ids{STICKIES});
  EXPECT_EQ(p.floating, (Ids{TOOL, "org.example.dialogs"}));
  // A floating id missing from the inventory needs no rule.
  p.floating.push_back("org.example.gone");
  EXPECT_EQ(p.float_rules(inv), Ids{TOOL});
}

TEST(OnboardingPlan, SetFloating) {
  Inventory inv{{}, lane(1, 10, 1512), std::nullopt};
  add(inv, TERMINAL, 3);
  add(inv, STICKIES, 2);
  op::Plan p = op::plan(inv);
  EXPECT_EQ(lists(p), (std::vector<Ids>{{TERMINAL}, {TERMINAL, TERMINAL}, {}, {}}));
  p.set_floating(TERMINAL, true, inv);
  EXPECT_EQ(lists(p), (std::vector<Ids>{{}, {}, {}, {}}));
  EXPECT_EQ(p.floating, (Ids{STICKIES, TERMINAL}));
  p.set_floating(TERMINAL, true, inv);
  EXPECT_EQ(p.floating, (Ids{STICKIES, TERMINAL}));
  // Back onto its role's workspace, every tile at once: no limit of two.
  p.set_floating(TERMINAL, false, inv);
  EXPECT_EQ(lists(p), (std::vector<Ids>{{}, {TERMINAL, TERMINAL, TERMINAL}, {}, {}}));
  p.set_floating(STICKIES, false, inv);
  EXPECT_EQ(lists(p), (std::vector<Ids>{{}, {TERMINAL, TERMINAL, TERMINAL}, {}, {STICKIES, STICKIES}}));
  EXPECT_TRUE(p.floating.empty());
  // Not floating, or not in the inventory: nothing.
  p.floating.push_back("org.example.gone");
  p.set_floating("org.example.gone", false, inv);
  EXPECT_EQ(p.floating, Ids{"org.example.gone"});

  // A browser always goes to the main display; with only secondary workspaces planned it stays floating.
  Inventory browser{{}, lane(1, 5, 1512), lane(6, 10, 2560)};
  add(browser, SAFARI, 1);
  op::Plan q{{{{}, Screen::Secondary, ws(6)}}, {SAFARI}};
  q.set_floating(SAFARI, false, browser);
  EXPECT_EQ(q.floating, Ids{SAFARI});
  EXPECT_TRUE(q.workspaces[0].apps.empty());
  op::Plan none{{}, {SAFARI}};
  none.set_floating(SAFARI, false, browser);
  EXPECT_EQ(none.floating, Ids{SAFARI});
  // Communication with two displays goes to the secondary one.
  add(browser, SLACK, 1);
  op::Plan r = op::plan(browser);
  r.set_floating(SLACK, true, browser);
  r.set_floating(SLACK, false, browser);
  EXPECT_EQ(r.workspaces[2].workspace, ws(6));
  EXPECT_EQ(r.workspaces[2].apps, Ids{SLACK});
}

TEST(OnboardingPlan, MoveTileAndNextWorkspace) {
  op::Plan p{{{{SAFARI, TERMINAL}, Screen::Main, ws(1)}, {{}, Screen::Main, ws(2)}, {{}, Screen::Main, ws(3)}}, {}};
  EXPECT_FALSE(p.move_tile(ws(1), 2, ws(2)));  // position equal to the length
  EXPECT_FALSE(p.move_tile(ws(1), 0, ws(1)));
  EXPECT_FALSE(p.move_tile(ws(1), 0, ws(9)));
  EXPECT_FALSE(p.move_tile(ws(9), 0, ws(1)));
  EXPECT_EQ(lists(p), (std::vector<Ids>{{SAFARI, TERMINAL}, {}, {}}));
  EXPECT_TRUE(p.move_tile(ws(1), 0, ws(3)));
  EXPECT_EQ(lists(p), (std::vector<Ids>{{TERMINAL}, {}, {SAFARI}}));

  EXPECT_EQ(p.next_workspace(ws(1)), ws(2));
  EXPECT_EQ(p.next_workspace(ws(3)), ws(1));
  EXPECT_EQ(p.next_workspace(ws(7)), std::nullopt);
  const op::Plan one{{{{SAFARI}, Screen::Main, ws(1)}}, {}};
  EXPECT_EQ(one.next_workspace(ws(1)), std::nullopt);
  EXPECT_EQ(op::Plan{}.next_workspace(ws(1)), std::nullopt);
}

TEST(OnboardingPlan, Arrangement) {
  const op::Plan p{{{{TERMINAL, TERMINAL, TERMINAL}, Screen::Main, ws(1)}, {{SAFARI, TERMINAL}, Screen::Main, ws(2)}},
                   {STICKIES, SAFARI}};
  const auto a = p.arrangement();
  ASSERT_EQ(a.size(), 3u);
  using Slot = op::ArrangedSlot;
  EXPECT_EQ(a[0].bundle_id, TERMINAL);
  EXPECT_EQ(a[0].placements, (std::vector<Slot>{{false, ws(1)}, {false, ws(1)}, {false, ws(1)}, {false, ws(2)}}));
  EXPECT_EQ(a[1].bundle_id, SAFARI);
  EXPECT_EQ(a[1].placements, (std::vector<Slot>{{false, ws(2)}}));
  EXPECT_EQ(a[2].bundle_id, STICKIES);
  ASSERT_EQ(a[2].placements.size(), 1u);
  EXPECT_TRUE(a[2].placements[0].floating);
}

TEST(OnboardingPlan, Trivial) {
  EXPECT_TRUE(op::Plan{}.is_trivial());
  EXPECT_TRUE((op::Plan{{{{SAFARI}, Screen::Main, ws(1)}, {{}, Screen::Main, ws(2)}}, {TERMINAL}}.is_trivial()));
  EXPECT_FALSE((op::Plan{{{{SAFARI}, Screen::Main, ws(1)}, {{SAFARI}, Screen::Main, ws(2)}}, {}}.is_trivial()));
}

TEST(OnboardingPlan, Dwindle) {
  using R = op::UnitRect;
  EXPECT_TRUE(op::dwindle(0).empty());
  EXPECT_EQ(op::dwindle(1), (std::vector<R>{{0, 0, 1, 1}}));
  EXPECT_EQ(op::dwindle(2), (std::vector<R>{{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}}));
  EXPECT_EQ(op::dwindle(3), (std::vector<R>{{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}}));
  EXPECT_EQ(op::dwindle(4), (std::vector<R>{{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 0.25f, 0.5f},
                                            {0.75f, 0.5f, 0.25f, 0.5f}}));
  EXPECT_EQ(op::dwindle(6).size(), 6u);
}

}  // namespace
