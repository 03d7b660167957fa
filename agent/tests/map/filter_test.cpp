// The title filter sheet's state changes, adding apps from the add menu, and the
// default-float chips.
#include <velloran_agent/map/defaults.hpp>
#include <velloran_agent/map/filter.hpp>
#include <velloran_agent/ui.hpp>

#include <velloran/defaults.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace map_filter_test {

using velloran_agent::FilterSheet;
using velloran_agent::Pane;
using velloran_agent::Ui;
using velloran_agent::map::MapMenu;
using velloran_agent::map::defaults::DefaultFloat;
using velloran_agent::map::filter::FilterDraft;
using velloran_agent::rules::Doc;
using velloran_agent::rules::Place;
using velloran_agent::rules::Rule;
using velloran_agent::rules::WorkspaceId;
namespace filter = velloran_agent::map::filter;
namespace defaults = velloran_agent::map::defaults;

WorkspaceId ws(const char* text) { return WorkspaceId::parse(text).value(); }

constexpr const char* TEXT =
    "version = 1\n"
    "\n"
    "[[rules]]\n"
    "bundle_id = \"com.apple.Safari\"\n"
    "title_contains = \"docs\"\n"
    "action = \"route\"\n"
    "workspace = 2\n"
    "\n"
    "[[rules]]\n"
    "bundle_id = \"com.apple.Notes\"\n"
    "action = \"float\"\n";

Ui playground(const char* text = TEXT) {
  Ui ui(Doc::parse(text));
  ui.in_playground = true;
  return ui;
}

const FilterDraft* draft(const Ui& ui) {
  if (!ui.sheet) return nullptr;
  const auto* s = std::get_if<FilterSheet>(&*ui.sheet);
  return s ? &s->draft : nullptr;
}

void type(Ui& ui, const char* text) { ui.filter_text = dudo_veru::TextEdit(text); }

TEST(MapFilter, TitlesAndDescriptions) {
  EXPECT_EQ(filter::title(Place::route(ws("3")), "Safari"), "Safari on workspace 3");
  EXPECT_EQ(filter::title(Place::route(ws("C")), "Safari"), "Safari on workspace C");
  EXPECT_EQ(filter::title(Place::of(Place::Float), "Notes"), "Notes floating");
  EXPECT_EQ(filter::title(Place::of(Place::Pin), "Notes"), "Notes pinned");
  EXPECT_EQ(filter::title(Place::of(Place::Tile), "Notes"), "Notes tiled");
  EXPECT_EQ(filter::title(Place::of(Place::Ignore), "Notes"), "Notes ignored");
  EXPECT_EQ(filter::description(false, false), "Every window");
  EXPECT_EQ(filter::description(false, true), "Only matching windows");
  EXPECT_EQ(filter::description(true, false), "Every window already has a rule");
  EXPECT_EQ(filter::description(true, true), "These windows already have a rule");
}

TEST(MapFilter, OpeningDropsTheMenuTheDragAndAnyOtherSheet) {
  Ui ui = playground();
  ui.map_menu = MapMenu::add(Place::of(Place::Float));
  ui.pending_rule.emplace();
  ui.sheet = velloran_agent::HudSheet{};
  ui.open_filter({"com.apple.Safari", std::nullopt, Place::route(ws("3"))}, "Work");
  EXPECT_FALSE(ui.map_menu.has_value());
  EXPECT_FALSE(ui.pending_rule.has_value());
  ASSERT_NE(draft(ui), nullptr);
  EXPECT_EQ(ui.filter_text.text.view(), "Work");
}

TEST(MapFilter, EditingARuleShowsItsFilter) {
  Ui ui = playground();
  const std::vector<Rule> rules = ui.doc.rules();
  ui.edit_filter(rules[0]);
  ASSERT_NE(draft(ui), nullptr);
  EXPECT_EQ(draft(ui)->rule, rules[0]);
  EXPECT_EQ(draft(ui)->place, Place::route(ws("2")));
  EXPECT_EQ(ui.filter_text.text.view(), "docs");
  ui.close_sheet();
  Rule anonymous = rules[1];
  anonymous.bundle_id.reset();
  ui.edit_filter(anonymous);
  EXPECT_EQ(draft(ui), nullptr);
}

TEST(MapFilter, SpacesAreNoFilterAndANewRuleBecomesACatchAll) {
  Ui ui = playground();
  ui.open_filter({"com.apple.Mail", std::nullopt, Place::route(ws("4"))}, "   ");
  EXPECT_FALSE(filter::current_filter(ui).has_value());
  ui.commit_filter();
  EXPECT_EQ(draft(ui), nullptr);
  EXPECT_EQ(ui.filter_text.text.view(), "");
  EXPECT_EQ(ui.doc.app_place("com.apple.Mail"), Place::route(ws("4")));
}

TEST(MapFilter, ADuplicateKeepsTheSheetOpenAndWritesNothing) {
  struct Case {
    const char* name;
    const char* bundle;
    const char* typed;
  };
  const Case cases[] = {
      {"a catch-all exists", "com.apple.Notes", ""},
      {"the same filter in another case", "com.apple.Safari", "  Docs "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui = playground();
    ui.add_app(c.bundle, Place::route(ws("3")));
    ASSERT_NE(draft(ui), nullptr);
    type(ui, c.typed);
    EXPECT_TRUE(filter::duplicate(ui, *draft(ui), filter::current_filter(ui)).has_value());
    ui.commit_filter();
    EXPECT_NE(draft(ui), nullptr);
    EXPECT_EQ(ui.doc.text(), TEXT);
  }
}

TEST(MapFilter, TheEditedRuleIsNoDuplicateOfItself) {
  Ui ui = playground();
  ui.edit_filter(ui.doc.rules()[0]);
  type(ui, "Docs");
  EXPECT_FALSE(filter::duplicate(ui, *draft(ui), filter::current_filter(ui)).has_value());
  ui.commit_filter();
  EXPECT_EQ(draft(ui), nullptr);
  EXPECT_EQ(ui.doc.rules()[0].title_contains, "Docs");
}

TEST(MapFilter, SavingAnUnchangedFilterWritesNothing) {
  Ui ui = playground();
  ui.edit_filter(ui.doc.rules()[0]);
  type(ui, " docs ");
  ui.commit_filter();
  EXPECT_EQ(draft(ui), nullptr);
  EXPECT_EQ(ui.doc.text(), TEXT);
}

TEST(MapFilter, ClearingTheOnlyFilterMakesTheCatchAll) {
  Ui ui = playground();
  ui.edit_filter(ui.doc.rules()[0]);
  type(ui, "");
  ui.commit_filter();
  EXPECT_EQ(ui.doc.app_place("com.apple.Safari"), Place::route(ws("2")));
}

TEST(MapFilter, ARuleChangedMeanwhileIsReportedAndTheDocumentKept) {
  Ui ui = playground();
  ui.edit_filter(ui.doc.rules()[0]);
  ui.edit([](Doc& d) { (void)d.remove_matching(d.rules()[0]); });
  const std::string before = ui.doc.text();
  type(ui, "Work");
  ui.commit_filter();
  EXPECT_EQ(ui.config_error, velloran_agent::rules::RULE_CHANGED);
  EXPECT_EQ(ui.doc.text(), before);
  EXPECT_EQ(draft(ui), nullptr);
}

TEST(MapFilter, CommitWithoutAFilterSheetDoesNothing) {
  Ui ui = playground();
  ui.commit_filter();
  ui.sheet = velloran_agent::HudSheet{};
  ui.commit_filter();
  EXPECT_TRUE(ui.sheet.has_value());
  EXPECT_EQ(ui.doc.text(), TEXT);
}

TEST(MapFilter, AddingAnApp) {
  Ui ui = playground();
  ui.open_add_menu(Place::route(ws("3")));
  EXPECT_EQ(ui.map_menu, MapMenu::add(Place::route(ws("3"))));
  ASSERT_EQ(ui.running_apps.size(), 5u);
  EXPECT_EQ(ui.running_apps[2].bundle_id, "com.apple.Safari");
  for (const auto& app : ui.running_apps) EXPECT_NE(ui.app_catalog.find(app.bundle_id), nullptr);
  // An app some rule names opens the sheet for a new rule.
  ui.add_app("com.apple.Safari", Place::route(ws("3")));
  EXPECT_FALSE(ui.map_menu.has_value());
  ASSERT_NE(draft(ui), nullptr);
  EXPECT_EQ(*draft(ui), (FilterDraft{"com.apple.Safari", std::nullopt, Place::route(ws("3"))}));
  EXPECT_EQ(ui.filter_text.text.view(), "");
  EXPECT_EQ(ui.doc.text(), TEXT);
  // One without rules gets a catch-all entry at once.
  ui.close_sheet();
  ui.add_app("com.apple.Stickies", Place::of(Place::Float));
  EXPECT_EQ(draft(ui), nullptr);
  EXPECT_EQ(ui.doc.app_place("com.apple.Stickies"), Place::of(Place::Float));
  EXPECT_EQ(filter::ruled_apps(ui.doc.rules()),
            (std::vector<std::string>{"com.apple.Safari", "com.apple.Notes", "com.apple.Stickies"}));
}

TEST(MapFilter, PlaygroundSheetFixture) {
  Ui ui = playground();
  filter::fixture_sheet(ui, "Docs");
  ASSERT_NE(draft(ui), nullptr);
  EXPECT_EQ(draft(ui)->place, Place::route(ws("3")));
  EXPECT_EQ(ui.filter_text.text.view(), "Docs");
  EXPECT_NE(ui.app_catalog.find("com.apple.Safari"), nullptr);
}

TEST(MapDefaults, DefaultChipsWriteOnlyAChange) {
  Ui ui = playground();
  ui.map_menu = MapMenu::default_chip(1);
  ui.set_default_float("com.apple.Notes", Place::of(Place::Float));
  EXPECT_FALSE(ui.map_menu.has_value());
  EXPECT_EQ(ui.doc.text(), TEXT);
  ui.set_default_float("com.apple.calculator", std::nullopt);
  EXPECT_EQ(ui.doc.text(), TEXT);
  ui.set_default_float("com.apple.calculator", Place::of(Place::Tile));
  EXPECT_EQ(ui.doc.app_place("com.apple.calculator"), Place::of(Place::Tile));
  ui.set_default_float("com.apple.calculator", std::nullopt);
  EXPECT_EQ(ui.doc.text(), TEXT);
}

TEST(MapDefaults, Listed) {
  const std::string_view built_in[] = {"com.apple.Stickies", "com.apple.calculator", "com.apple.clock",
                                       "com.apple.weather", "com.apple.Dictionary"};
  const Doc doc = Doc::parse(
      "[[rules]]\nbundle_id = \"com.apple.CALCULATOR\"\naction = \"tile\"\n"
      "[[rules]]\nbundle_id = \"com.apple.clock\"\ntitle_contains = \"Timer\"\naction = \"tile\"\n"
      "[[rules]]\nbundle_id = \"com.apple.weather\"\naction = \"float\"\n"
      "[[rules]]\nbundle_id = \"com.apple.Dictionary\"\naction = \"route\"\nworkspace = 2\n");
  const std::vector<std::string> running = {"COM.APPLE.STICKIES", "com.apple.weather", "com.apple.Dictionary"};
  // Stickies runs; the calculator is tiled though not running; the clock neither runs nor has
  // a catch-all; the weather and the dictionary have one that places them otherwise.
  EXPECT_EQ(defaults::listed(doc.rules(), running, built_in),
            (std::vector<DefaultFloat>{{"com.apple.Stickies", 0, false}, {"com.apple.calculator", 1, true}}));
  EXPECT_TRUE(defaults::listed({}, {}, velloran::defaults::built_in()).empty());
  EXPECT_EQ(velloran::defaults::built_in().size(), 19u);
}

TEST(MapDefaults, PollsOnlyTheRulesPaneEveryTwoSeconds) {
  Ui ui(Doc::parse(TEXT));
  ui.selected_pane = Pane::General;
  EXPECT_FALSE(defaults::poll(ui, 100));
  EXPECT_FALSE(ui.apps_polled_at.has_value());
  ui.selected_pane = Pane::Rules;
  defaults::poll(ui, 100);
  EXPECT_EQ(ui.apps_polled_at, 100);
  EXPECT_FALSE(defaults::poll(ui, 101.5));
  EXPECT_EQ(ui.apps_polled_at, 100);
  defaults::poll(ui, 102);
  EXPECT_EQ(ui.apps_polled_at, 102);
  ui.in_playground = true;
  EXPECT_FALSE(defaults::poll(ui, 200));
  EXPECT_EQ(ui.apps_polled_at, 102);
}

}  // namespace map_filter_test
