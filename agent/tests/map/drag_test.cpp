// Dragging app chips: the move threshold, which drops write, and drops on a file that
// changed meanwhile.
#include <velloran_agent/map/drag.hpp>
#include <velloran_agent/ui.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace map_drag_test {

using agent_test::read_file;
using agent_test::write_file;
using velloran_agent::Ui;
using velloran_agent::map::Layout;
using velloran_agent::map::MapMenu;
using velloran_agent::map::Place;
using velloran_agent::map::Rect;
using velloran_agent::map::Rule;
using velloran_agent::map::WorkspaceId;
using velloran_agent::map::drag::Drag;
using velloran_agent::map::drag::drag_step;
using velloran_agent::map::drag::Phase;
using velloran_agent::rules::Doc;

WorkspaceId ws(const char* text) { return WorkspaceId::parse(text).value(); }

constexpr const char* TEXT =
    "# Velloran configuration.\n"
    "version = 1\n"
    "\n"
    "[[rules]]\n"
    "bundle_id = \"com.tinyspeck.slackmacgap\"\n"
    "action = \"route\"\n"
    "workspace = 2  # chat\n"
    "\n"
    "[[rules]]\n"
    "bundle_id = \"com.apple.Notes\"\n"
    "action = \"float\"\n"
    "\n"
    "[[rules]]\n"
    "bundle_id = \"com.apple.Preview\"\n"
    "action = \"pin\"\n"
    "\n"
    "[[rules]]\n"
    "bundle_id = \"com.apple.Music\"\n"
    "action = \"ignore\"\n";

// Drives one chip's drag the way its handler does: the rule and spot as the pane captured them.
struct Chip {
  Ui& ui;
  Layout layout;
  Rule rule;
  Rect spot;

  Chip(Ui& u, std::uint64_t index) : ui(u), layout(Layout::with_running(u.doc, {}, 660)) {
    for (const Rule& r : u.doc.rules()) {
      if (r.index == index) rule = r;
    }
    spot = layout.spot(rule).value();
  }
  void step(Phase phase, std::array<float, 2> d = {}, bool cancelled = false) {
    drag_step(ui, phase, cancelled, rule, layout.grid, {12, 12}, d, spot);
  }
  // The translation that puts the pointer (which pressed at 12, 12 in the chip) at p.
  std::array<float, 2> to(float x, float y) const { return {x - spot.x - 12, y - spot.y - 12}; }
  // Press, move onto p and release.
  void drop_at(float x, float y, bool cancelled = false) {
    step(Phase::Down);
    step(Phase::Move, to(x, y));
    step(Phase::Up, to(x, y), cancelled);
  }
};

Ui playground() {
  Ui ui(Doc::parse(TEXT));
  ui.in_playground = true;
  return ui;
}

// The middle of column i (0-based) of the first row, and of the floating area.
float column_x(std::size_t i) { return (660 - 32) / 5.0f * 0.5f + ((660 - 32) / 5.0f + 8) * static_cast<float>(i); }
constexpr float ROW_Y = 74;
constexpr float FLOAT_Y = 208 + 72 + 20;

TEST(MapDrag, PressAndReleaseWithoutMovingWritesNothing) {
  Ui ui = playground();
  ui.map_menu = MapMenu::rule(1, {5, 5});
  Chip chip(ui, 0);
  chip.step(Phase::Down);
  EXPECT_FALSE(ui.map_menu.has_value());
  ASSERT_TRUE(ui.pending_rule.has_value());
  EXPECT_EQ(ui.pending_rule->index, 0u);
  EXPECT_EQ(ui.pending_rule->origin, (std::array<float, 2>{chip.spot.x, chip.spot.y}));
  EXPECT_EQ(ui.pending_rule->size, (std::array<float, 2>{24, 24}));
  EXPECT_EQ(ui.pending_rule->grab, (std::array<float, 2>{12, 12}));
  chip.step(Phase::Up);
  EXPECT_FALSE(ui.pending_rule.has_value());
  EXPECT_EQ(ui.doc.text(), TEXT);
}

TEST(MapDrag, MovedIsTheLargerAxisAndStaysSet) {
  Ui ui = playground();
  Chip chip(ui, 0);
  chip.step(Phase::Down);
  chip.step(Phase::Move, {2.5f, 2.5f});
  EXPECT_FALSE(ui.pending_rule->moved);
  EXPECT_EQ(ui.pending_rule->offset, (std::array<float, 2>{2.5f, 2.5f}));
  // The target follows from the first move on, though it shows only once moved.
  EXPECT_EQ(ui.pending_rule->target, Place::route(ws("2")));
  chip.step(Phase::Move, {0, -3});
  EXPECT_TRUE(ui.pending_rule->moved);
  chip.step(Phase::Move, {1, 1});
  EXPECT_TRUE(ui.pending_rule->moved);
}

TEST(MapDrag, AnotherChipsEventsAreIgnored) {
  Ui ui = playground();
  Chip dragged(ui, 0);
  Chip other(ui, 1);
  dragged.step(Phase::Down);
  other.step(Phase::Move, {100, 100});
  EXPECT_EQ(ui.pending_rule->offset, (std::array<float, 2>{0, 0}));
  other.step(Phase::Up, other.to(column_x(4), ROW_Y));
  EXPECT_FALSE(ui.pending_rule.has_value());
  EXPECT_EQ(ui.doc.text(), TEXT);
}

TEST(MapDrag, Drops) {
  struct Case {
    const char* name;
    std::uint64_t index;
    float x, y;
    bool cancelled;
    std::optional<Place> place;  // the rule's place after the drop
  };
  const Case cases[] = {
      {"onto its own column", 0, column_x(1), ROW_Y, false, Place::route(ws("2"))},
      {"onto column 5", 0, column_x(4), ROW_Y, false, Place::route(ws("5"))},
      {"onto the second row", 0, column_x(0), ROW_Y + 108, false, Place::route(ws("6"))},
      {"onto the floating area", 0, column_x(1), FLOAT_Y, false, Place::of(Place::Float)},
      {"cancelled over column 5", 0, column_x(4), ROW_Y, true, Place::route(ws("2"))},
      {"into the gap above the heading", 0, column_x(4), 208 + 40, false, Place::route(ws("2"))},
      {"left of the map", 0, -20, ROW_Y, false, Place::route(ws("2"))},
      {"a floating app onto a column", 1, column_x(2), ROW_Y, false, Place::route(ws("3"))},
      {"a floating app onto the floating area", 1, 600, FLOAT_Y, false, Place::of(Place::Float)},
      {"a pinned app onto the floating area", 2, 20, FLOAT_Y, false, Place::of(Place::Pin)},
      {"an ignored app onto the floating area", 3, 20, FLOAT_Y, false, Place::of(Place::Ignore)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui = playground();
    Chip(ui, c.index).drop_at(c.x, c.y, c.cancelled);
    EXPECT_FALSE(ui.pending_rule.has_value());
    EXPECT_FALSE(ui.config_error.has_value());
    const auto rules = ui.doc.rules();
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[c.index].place, c.place);
    const bool unchanged = c.place == Doc::parse(TEXT).rules()[c.index].place;
    if (unchanged) {
      EXPECT_EQ(ui.doc.text(), TEXT);
    }
  }
}

TEST(MapDrag, PlaygroundFixtureHoversTheFourthColumn) {
  const Doc doc = Doc::parse(TEXT);
  const auto d = Drag::fixture(doc, 660);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->index, 0u);
  EXPECT_TRUE(d->moved);
  EXPECT_EQ(d->target, Place::route(ws("4")));
  EXPECT_EQ(d->grab, (std::array<float, 2>{12, 12}));
  EXPECT_FLOAT_EQ(d->pointer()[0], column_x(3));
  EXPECT_FLOAT_EQ(d->pointer()[1], 74);
  EXPECT_FALSE(Drag::fixture(Doc::parse("version = 1\n"), 660).has_value());
}

class MapDragFile : public agent_test::ScratchDir {
 protected:
  Ui live() {
    path_ = dir_ / "config.toml";
    write_file(path_, TEXT);
    return Ui(Doc::load_from(path_));
  }
  std::filesystem::path path_;
};

TEST_F(MapDragFile, ADropWritesOnlyTheWorkspace) {
  Ui ui = live();
  Chip(ui, 0).drop_at(column_x(4), ROW_Y);
  EXPECT_FALSE(ui.config_error.has_value());
  std::string want = TEXT;
  want.replace(want.find("workspace = 2"), 13, "workspace = 5");
  EXPECT_EQ(read_file(path_), want);
  EXPECT_EQ(ui.doc.text(), want);
}

TEST_F(MapDragFile, ARuleDeletedMeanwhileIsReportedAndNothingIsWritten) {
  Ui ui = live();
  Chip chip(ui, 0);
  chip.step(Phase::Down);
  std::string elsewhere = TEXT;
  elsewhere.replace(elsewhere.find("[[rules]]\nbundle_id = \"com.tinyspeck"),
                    elsewhere.find("[[rules]]\nbundle_id = \"com.apple.Notes") -
                        elsewhere.find("[[rules]]\nbundle_id = \"com.tinyspeck"),
                    "");
  write_file(path_, elsewhere);
  chip.step(Phase::Move, chip.to(column_x(4), ROW_Y));
  chip.step(Phase::Up, chip.to(column_x(4), ROW_Y));
  EXPECT_EQ(ui.config_error, velloran_agent::rules::RULE_CHANGED);
  EXPECT_EQ(read_file(path_), elsewhere);
  // The pane shows the file as it now is.
  EXPECT_EQ(ui.doc.text(), elsewhere);
}

TEST_F(MapDragFile, ACancelledDragRunsThePendingReload) {
  Ui ui = live();
  Chip chip(ui, 0);
  chip.step(Phase::Down);
  std::string elsewhere = std::string(TEXT) + "\n[[rules]]\nbundle_id = \"x.y\"\naction = \"float\"\n";
  write_file(path_, elsewhere);
  ui.doc.reload_pending = true;
  chip.step(Phase::Move, chip.to(column_x(4), ROW_Y));
  chip.step(Phase::Up, chip.to(column_x(4), ROW_Y), true);
  EXPECT_FALSE(ui.config_error.has_value());
  EXPECT_EQ(read_file(path_), elsewhere);
  EXPECT_EQ(ui.doc.text(), elsewhere);
  EXPECT_FALSE(ui.doc.reload_pending);
}

}  // namespace map_drag_test
