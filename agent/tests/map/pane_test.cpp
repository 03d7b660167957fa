// The Rules pane as built elements: columns, overflow, the floating area, names, the active
// and target looks, the add and app menus, default chips and the playground scenes.
#include <velloran_agent/map/drag.hpp>
#include <velloran_agent/map/filter.hpp>
#include <velloran_agent/map/map.hpp>
#include <velloran_agent/map/scenes.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/el/a11y.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/doc_fixture.hpp"

namespace map_pane_test {

using veda::el::El;
using velloran_agent::Ui;
using velloran_agent::map::MapMenu;
using velloran_agent::map::MapView;
using velloran_agent::map::Place;
using velloran_agent::map::Rule;
using velloran_agent::map::WorkspaceId;
using velloran_agent::rules::Doc;
namespace map = velloran_agent::map;

WorkspaceId ws(const char* text) { return WorkspaceId::parse(text).value(); }

const El* find(const El& e, std::string_view key) {
  if (e.key_text && *e.key_text == key) return &e;
  for (const El& c : e.children) {
    if (const El* f = find(c, key)) return f;
  }
  return nullptr;
}
const El* find_in(const std::vector<El>& list, std::string_view key) {
  for (const El& e : list) {
    if (const El* f = find(e, key)) return f;
  }
  return nullptr;
}
void each(const El& e, const std::function<void(const El&)>& visit) {
  visit(e);
  for (const El& c : e.children) each(c, visit);
}
std::size_t count_prefix(const El& e, std::string_view prefix) {
  std::size_t n = 0;
  each(e, [&](const El& x) {
    if (x.key_text && x.key_text->starts_with(prefix) && !x.key_text->ends_with("-menu") &&
        !x.key_text->ends_with("-trigger"))
      ++n;
  });
  return n;
}
std::vector<std::string> texts(const El& e) {
  std::vector<std::string> out;
  each(e, [&](const El& x) {
    if (x.text) out.push_back(x.text->text);
  });
  return out;
}
std::string_view label(const El& e) {
  return e.cold.present() && e.cold->label ? e.cold->label->view() : std::string_view();
}
// The labels of a menu's rows, and whether each is disabled.
std::vector<std::pair<std::string, bool>> items(const El& surface) {
  std::vector<std::pair<std::string, bool>> out;
  each(surface, [&](const El& x) {
    if (x.key_text && x.key_text->find("-item") != std::string::npos && x.cold.present() && x.cold->label)
      out.emplace_back(std::string(label(x)), x.cold->a11y.disabled);
  });
  return out;
}
void press(Ui& ui, const El& e) {
  ASSERT_TRUE(e.handlers.present() && e.handlers->on_press);
  veda::el::Tx tx;
  (*e.handlers->on_press)(veda::States{veda::states::StateRef::of(ui), std::nullopt}, tx);
}

struct Built {
  El pane;
  std::vector<El> layers;
};

Built build(Ui& ui) {
  Built b;
  b.pane = map::pane(ui, veda_theme_sablecot::kit(false), b.layers, 0.5f);
  return b;
}

Ui playground(std::string_view text) {
  Ui ui(Doc::parse(text));
  ui.in_playground = true;
  ui.selected_pane = velloran_agent::Pane::Rules;
  return ui;
}

std::string routes(int n, const char* workspace, const char* prefix = "app") {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += fmt::format("[[rules]]\nbundle_id = \"com.{}{}\"\naction = \"route\"\nworkspace = \"{}\"\n", prefix, i,
                       workspace);
  return out;
}
std::string floats(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("[[rules]]\nbundle_id = \"com.f{}\"\naction = \"float\"\n", i);
  return out;
}

TEST(MapPane, EmptyRulesShowTenColumnsAndTheAddChip) {
  Ui ui = playground("rules = []\n");
  const Built b = build(ui);
  EXPECT_EQ(count_prefix(b.pane, "tile-"), 10u);
  ASSERT_NE(find(b.pane, "tile-10"), nullptr);
  EXPECT_EQ(find(b.pane, "tile-A"), nullptr);
  const El* box = find(b.pane, "float-box");
  ASSERT_NE(box, nullptr);
  EXPECT_NE(find(*box, "add-float"), nullptr);
  EXPECT_EQ(count_prefix(*box, "rule-"), 0u);
  EXPECT_EQ(find(b.pane, "defaults"), nullptr);
  EXPECT_TRUE(b.layers.empty());
  EXPECT_EQ(label(*find(b.pane, "tile-4")), "Workspace 4");
}

TEST(MapPane, ALetteredRouteAddsAColumn) {
  Ui ui = playground(routes(1, "C"));
  const Built b = build(ui);
  EXPECT_EQ(count_prefix(b.pane, "tile-"), 11u);
  EXPECT_NE(find(b.pane, "tile-C"), nullptr);
}

TEST(MapPane, SevenRulesShowFiveIconsAndTheOverflow) {
  for (int n : {6, 7}) {
    SCOPED_TRACE(n);
    Ui ui = playground(routes(n, "2"));
    const Built b = build(ui);
    const El& col = *find(b.pane, "tile-2");
    EXPECT_EQ(count_prefix(col, "rule-"), n == 7 ? 5u : 6u);
    const El* more = find(col, "more");
    if (n == 7) {
      ASSERT_NE(more, nullptr);
      EXPECT_EQ(texts(*more), std::vector<std::string>{"+2"});
    } else {
      EXPECT_EQ(more, nullptr);
    }
  }
}

TEST(MapPane, FourFloatsWrapTheAddChip) {
  Ui three = playground(floats(3));
  Ui four = playground(floats(4));
  const Built b3 = build(three), b4 = build(four);
  const auto height = [](const El& e) { return veda_layout::style::to_style(e.style).height.value; };
  EXPECT_FLOAT_EQ(height(*find(b4.pane, "map")) - height(*find(b3.pane, "map")), 40);
  EXPECT_FLOAT_EQ(height(*find(b4.pane, "float-box")), 88);
}

TEST(MapPane, TileRulesAreNotDrawn) {
  Ui ui = playground("[[rules]]\nbundle_id = \"com.t\"\naction = \"tile\"\n");
  EXPECT_EQ(count_prefix(build(ui).pane, "rule-"), 0u);
}

TEST(MapPane, Names) {
  Ui ui = playground("version = 1\n");
  ui.app_catalog.get("com.apple.Safari");
  struct Case {
    Rule rule;
    const char* name;
    const char* chip;
  };
  const auto rule = [](std::optional<std::string> bundle, std::optional<std::string> title,
                       std::optional<std::string> contains, Place::Kind kind) {
    return Rule{std::move(bundle), std::move(title), std::move(contains), 0, Place::of(kind)};
  };
  const Case cases[] = {
      {rule(std::nullopt, std::nullopt, "Mail", Place::Float), "Mail", "Mail"},
      {rule(std::nullopt, std::nullopt, std::nullopt, Place::Float), "Any app", "Any app"},
      {rule("com.apple.Safari", std::nullopt, "Work", Place::Float), "Safari", "Safari “Work”"},
      {rule("com.apple.Safari", std::nullopt, "Work", Place::Pin), "Safari", "Safari “Work” · pinned"},
      {rule("com.apple.Safari", "Exact", "Work", Place::Ignore), "Safari", "Safari “Exact” · ignored"},
      {rule("com.example.notcached", std::nullopt, std::nullopt, Place::Float), "Notcached", "Notcached"},
  };
  const map::Layout layout = map::Layout::with_running(ui.doc, {}, 660);
  const MapView view{ui, veda_theme_sablecot::kit(false), 1, layout, {}, std::nullopt};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    EXPECT_EQ(MapView::rule_name(ui, c.rule), c.name);
    EXPECT_EQ(view.chip_text(c.rule), c.chip);
    EXPECT_EQ(find(view.app_icon(c.rule, 24), "title-dot") != nullptr, c.rule.filtered());
  }
}

TEST(MapPane, ActiveAndTargetColumns) {
  Ui ui = playground(routes(1, "2"));
  velloran::app::bridge::UiAgentSnapshot snap;
  snap.active_workspaces = {ws("3")};
  ui.snapshot = snap;
  const auto& kit = veda_theme_sablecot::kit(false);
  {
    const Built b = build(ui);
    const El& active = *find(b.pane, "tile-3");
    EXPECT_FLOAT_EQ(active.visual.box().border_width, 1.5f);
    EXPECT_EQ(active.visual.box().border_color, kit.palette.border_strong);
    EXPECT_EQ(find(active, "number")->text->color, kit.palette.text_base);
    const El& other = *find(b.pane, "tile-4");
    EXPECT_FLOAT_EQ(other.visual.box().border_width, 0.5f);
    EXPECT_EQ(find(other, "number")->text->color, kit.palette.text_muted);
  }
  // A moved drag over column 5 marks it; the ghost is drawn last in the map.
  map::drag::Drag d;
  d.rule = ui.doc.rules()[0];
  d.size = {24, 24};
  d.moved = true;
  d.target = Place::route(ws("5"));
  ui.pending_rule = d;
  const Built b = build(ui);
  const El& target = *find(b.pane, "tile-5");
  EXPECT_EQ(target.visual.background, kit.palette.bg_layer_02);
  EXPECT_EQ(target.visual.box().border_color, kit.palette.border_focus);
  EXPECT_EQ(find(b.pane, "map")->children.back().key_text, "ghost");
  EXPECT_FLOAT_EQ(find(b.pane, "rule-0")->visual.opacity, 0.3f);
  // Add buttons hide during a drag.
  EXPECT_FLOAT_EQ(find(*find(b.pane, "tile-4"), "add")->visual.opacity, 0);
}

TEST(MapPane, TheAddMenu) {
  Ui ui = playground(routes(1, "2", "apple.Safari"));
  ui.open_add_menu(Place::route(ws("5")));
  ui.running_apps = {{"com.apple.Safari0", "Safari"}, {"com.apple.Notes", "Notes"}};
  Built b = build(ui);
  const El* surface = find_in(b.layers, "add-5-menu-menu");
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(items(*surface), (std::vector<std::pair<std::string, bool>>{{"Safari…", false}, {"Notes", false}}));
  EXPECT_NE(find_in(b.layers, "add-5-menu-scrim"), nullptr);
  // The open menu's button stays visible; the others follow their column's hover.
  EXPECT_FLOAT_EQ(find(*find(b.pane, "tile-5"), "add")->visual.opacity, 1);
  EXPECT_TRUE(find(*find(b.pane, "tile-4"), "add")->visual.cold->group_opacity.has_value());

  ui.running_apps.clear();
  b = build(ui);
  EXPECT_EQ(items(*find_in(b.layers, "add-5-menu-menu")),
            (std::vector<std::pair<std::string, bool>>{{"No apps are running", true}}));
  // Pressing the scrim closes it.
  press(ui, *find_in(b.layers, "add-5-menu-scrim"));
  EXPECT_FALSE(ui.map_menu.has_value());
}

TEST(MapPane, AnAppMenuOffersWhatFitsTheRule) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"exact title", "[[rules]]\nbundle_id = \"com.a\"\ntitle = \"Inbox\"\naction = \"float\"\n",
       {"Pin on all workspaces", "Remove rule"}},
      {"no bundle id", "[[rules]]\ntitle_contains = \"Mail\"\naction = \"route\"\nworkspace = 3\n",
       {"Float", "Remove rule"}},
      {"pinned", "[[rules]]\nbundle_id = \"com.a\"\naction = \"pin\"\n",
       {"Title contains…", "Float", "Remove rule"}},
      {"floating", "[[rules]]\nbundle_id = \"com.a\"\ntitle_contains = \"x\"\naction = \"float\"\n",
       {"Title contains…", "Pin on all workspaces", "Remove rule"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui = playground(c.text);
    ui.map_menu = MapMenu::rule(0, {100, 120});
    const Built b = build(ui);
    const El* surface = find_in(b.layers, "rule-0-menu-menu");
    ASSERT_NE(surface, nullptr);
    std::vector<std::string> labels;
    for (const auto& [l, disabled] : items(*surface)) labels.push_back(l);
    EXPECT_EQ(labels, c.want);
    EXPECT_NE(find_in(b.layers, "rule-0-menu-point"), nullptr);
  }
}

TEST(MapPane, AppMenuItemsEdit) {
  Ui ui = playground("[[rules]]\nbundle_id = \"com.a\"\naction = \"float\"\n");
  ui.map_menu = MapMenu::rule(0, {10, 10});
  Built b = build(ui);
  press(ui, *find_in(b.layers, "rule-0-menu-item0"));
  EXPECT_TRUE(ui.sheet.has_value());
  ui.close_sheet();
  ui.map_menu = MapMenu::rule(0, {10, 10});
  b = build(ui);
  press(ui, *find_in(b.layers, "rule-0-menu-item1"));
  EXPECT_FALSE(ui.map_menu.has_value());
  EXPECT_EQ(ui.doc.rules()[0].place, Place::of(Place::Pin));
  ui.map_menu = MapMenu::rule(0, {10, 10});
  b = build(ui);
  press(ui, *find_in(b.layers, "rule-0-menu-item2"));
  EXPECT_TRUE(ui.doc.rules().empty());
}

TEST(MapPane, DefaultChips) {
  Ui ui = playground("[[rules]]\nbundle_id = \"com.apple.calculator\"\naction = \"tile\"\n");
  ui.running_ids = {"com.apple.Stickies"};
  ui.map_menu = MapMenu::default_chip(1);
  const Built b = build(ui);
  ASSERT_NE(find(b.pane, "defaults"), nullptr);
  EXPECT_EQ(label(*find(b.pane, "default-0")), "Stickies");
  EXPECT_EQ(label(*find(b.pane, "default-1")), "Calculator · tiled");
  const El* surface = find_in(b.layers, "default-1-menu-menu");
  ASSERT_NE(surface, nullptr);
  std::vector<std::uint8_t> ticks;
  each(*surface, [&](const El& x) {
    if (x.key_text && x.key_text->find("-item") != std::string::npos && x.cold.present() && x.cold->label)
      ticks.push_back(x.cold->a11y.checked);
  });
  EXPECT_EQ(ticks, (std::vector<std::uint8_t>{0, 1, 0}));
  press(ui, *find_in(b.layers, "default-1-menu-item0"));
  EXPECT_FALSE(ui.map_menu.has_value());
  EXPECT_FALSE(ui.doc.app_place("com.apple.calculator").has_value());
}

TEST(MapPane, Scenes) {
  ASSERT_EQ(map::SCENES.size(), 6u);
  const char* names[] = {"rules", "rules-drag", "rules-add", "rules-filter", "rules-filter-taken", "rules-default"};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(map::SCENES[i].name, names[i]);
    Ui ui;
    map::SCENES[i].setup(ui);
    EXPECT_TRUE(ui.in_playground);
    EXPECT_EQ(ui.selected_pane, velloran_agent::Pane::Rules);
    EXPECT_TRUE(ui.doc.rule_matching("com.apple.Safari", "Work", std::nullopt).has_value());
    const Built b = build(ui);
    EXPECT_NE(find(b.pane, "rules-body"), nullptr);
    switch (i) {
      case 1:
        ASSERT_TRUE(ui.pending_rule.has_value());
        EXPECT_EQ(ui.pending_rule->target, Place::route(ws("4")));
        EXPECT_NE(find(b.pane, "ghost"), nullptr);
        break;
      case 2:
        EXPECT_NE(find_in(b.layers, "add-3-menu-menu"), nullptr);
        break;
      case 3:
      case 4:
        EXPECT_TRUE(ui.sheet.has_value());
        break;
      case 5:
        EXPECT_NE(find_in(b.layers, "default-0-menu-menu"), nullptr);
        EXPECT_EQ(ui.doc.app_place("com.apple.calculator"), Place::of(Place::Tile));
        break;
      default:
        break;
    }
  }
}

TEST(MapPane, ThePlaygroundGroupsTheScenesUnderRules) {
  std::vector<std::string> grouped;
  for (const auto& entry : velloran_agent::playground::scenes::all()) {
    if (entry.name.starts_with("Rules/")) grouped.push_back(entry.name);
  }
  EXPECT_EQ(grouped, (std::vector<std::string>{"Rules/rules", "Rules/rules-drag", "Rules/rules-add", "Rules/rules-filter",
                                               "Rules/rules-filter-taken", "Rules/rules-default"}));
}

TEST(MapPane, TheFilterSheet) {
  struct Case {
    const char* scene;
    const char* description;
    const char* confirm;
    bool enabled;
  };
  const Case cases[] = {
      {"rules-filter", "Only matching windows", "Add", true},
      {"rules-filter-taken", "Every window already has a rule", "Add", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    Ui ui;
    for (const auto& scene : map::SCENES) {
      if (scene.name == c.scene) scene.setup(ui);
    }
    const auto* open = std::get_if<velloran_agent::FilterSheet>(&*ui.sheet);
    ASSERT_NE(open, nullptr);
    std::vector<El> layers;
    map::filter::sheet(ui, open->draft, veda_theme_sablecot::kit(false), layers, 0.5f);
    ASSERT_NE(find_in(layers, "filter-scrim"), nullptr);
    const El* panel = find_in(layers, "filter-sheet");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(label(*panel), "Safari on workspace 3");
    const std::vector<std::string> shown = texts(*find(*panel, "title-contains"));
    EXPECT_NE(std::ranges::find(shown, c.description), shown.end());
    EXPECT_NE(find(*panel, "title-filter"), nullptr);
    const El* confirm = find(*panel, "confirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->cold.present() && confirm->cold->a11y.disabled, !c.enabled);
    const std::vector<std::string> words = texts(*confirm);
    EXPECT_NE(std::ranges::find(words, c.confirm), words.end());
    // Cancel closes the sheet and keeps the text.
    press(ui, *find(*panel, "cancel"));
    EXPECT_FALSE(ui.sheet.has_value());
  }
}

}  // namespace map_pane_test
