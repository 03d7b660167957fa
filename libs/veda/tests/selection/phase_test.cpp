#include <veda/runtime/selection/click_units.hpp>
#include <veda/runtime/selection/edge_steps.hpp>
#include <veda/runtime/selection/selectable.hpp>

#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace sel = veda::runtime::selection::selectable;
using sel::phase::Event;
using sel::phase::Phase;
using sel::phase::SelectUnit;

std::vector<std::uint8_t> effects_of(sel::phase::Effects effects) {
  std::vector<std::uint8_t> out;
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) out.push_back(*e);
  return out;
}

Event press(std::string path, std::uint64_t s, std::uint64_t e, SelectUnit unit = SelectUnit::Char) {
  return Event{Event::Press{std::move(path), "hello world", s, e, unit}};
}

TEST(SelectionPhase, PressDragReleaseAndClear) {
  Phase phase;
  EXPECT_EQ(effects_of(sel::phase::step(phase, Event{Event::Drag{std::nullopt, 1, 2}})), std::vector<std::uint8_t>{});
  EXPECT_EQ(phase.tag(), 0);
  EXPECT_EQ(effects_of(sel::phase::step(phase, press("a", 6, 11, SelectUnit::Word))), std::vector<std::uint8_t>{1});
  ASSERT_EQ(phase.tag(), 1);
  const auto& s = std::get<Phase::Dragging>(phase.v);
  EXPECT_EQ(s.unit, SelectUnit::Word);
  EXPECT_EQ(s.selection.anchor, 6u);
  EXPECT_EQ(s.selection.focus, 11u);
  EXPECT_EQ(s.selection.unit_start, 6u);

  struct Case {
    const char* name;
    Event event;
    std::vector<std::uint8_t> effects;
    bool far_after;
  };
  const Case cases[] = {
      {"the same ends change nothing", Event{Event::Drag{std::nullopt, 6, 11}}, {}, false},
      {"new indices in the anchor element", Event{Event::Drag{std::nullopt, 6, 3}}, {0}, false},
      {"a far element moves the ends", Event{Event::Drag{std::pair<std::string, std::string>{"b", "x"}, 6, 1}}, {1}, true},
      {"the same far element keeps its text", Event{Event::Drag{std::pair<std::string, std::string>{"b", "y"}, 6, 2}}, {0}, true},
      {"back into the anchor drops the far end", Event{Event::Drag{std::nullopt, 6, 4}}, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(effects_of(sel::phase::step(phase, c.event)), c.effects);
    const auto* sel_ = sel::phase::selection_of(phase);
    ASSERT_NE(sel_, nullptr);
    EXPECT_EQ(sel_->far.has_value(), c.far_after);
    if (sel_->far) {
      EXPECT_EQ(sel_->far->text, "x");
    }
  }
  EXPECT_TRUE(effects_of(sel::phase::step(phase, Event{Event::Release{}})).empty());
  EXPECT_EQ(phase.tag(), 2);
  // Drags of a settled selection are ignored; a shift-press extends it and drags again.
  EXPECT_TRUE(effects_of(sel::phase::step(phase, Event{Event::Drag{std::nullopt, 0, 1}})).empty());
  EXPECT_EQ(effects_of(sel::phase::step(phase, Event{Event::Extend{std::nullopt, 9}})), std::vector<std::uint8_t>{1});
  ASSERT_EQ(phase.tag(), 1);
  const auto& x = std::get<Phase::Dragging>(phase.v);
  EXPECT_EQ(x.unit, SelectUnit::Char);
  EXPECT_EQ(x.selection.focus, 9u);
  EXPECT_EQ(x.selection.unit_start, x.selection.anchor);  // the pivot collapses to the anchor
  EXPECT_EQ(effects_of(sel::phase::step(phase, Event{Event::Clear{}})), std::vector<std::uint8_t>{0});
  EXPECT_EQ(phase.tag(), 0);
  EXPECT_TRUE(effects_of(sel::phase::step(phase, Event{Event::Extend{std::nullopt, 1}})).empty());
  EXPECT_EQ(phase.tag(), 0);
}

TEST(SelectionUnits, CharsWordsAndLines) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t index;
    SelectUnit unit;
    std::pair<std::uint64_t, std::uint64_t> range;
  };
  const Case cases[] = {
      {"a char stays put", "hello world", 3, SelectUnit::Char, {3, 3}},
      {"a char moves back to a boundary", "h\xC3\xA9llo", 2, SelectUnit::Char, {1, 1}},
      {"a word", "hello world", 7, SelectUnit::Word, {6, 11}},
      {"after the last character: the last word", "hello world", 11, SelectUnit::Word, {6, 11}},
      {"a line end takes the word before it", "ab cd\nef", 5, SelectUnit::Word, {3, 5}},
      {"a line with its newline", "one\ntwo\nthree", 5, SelectUnit::Line, {4, 8}},
      {"the last line", "one\ntwo", 7, SelectUnit::Line, {4, 7}},
      {"an index past the text is clamped", "one", 40, SelectUnit::Char, {3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sel::unit_at(c.text, c.text.size(), c.index, c.unit), c.range);
  }
}

TEST(SelectionUnits, KeyedPathsAndKeptText) {
  struct PathCase {
    const char* a;
    const char* b;
    bool same;
  };
  const PathCase paths[] = {
      {"root/list/item", "root/list/item", true},
      {"root/list/item/#0", "root/#2/list/#1/item/#0", true},  // unkeyed wrappers in between
      {"root/list/item", "root/list/renamed", false},
      {"root/list/item/#0", "root/list/item/#1", false},
      {"#0/#1", "#0/#1", false},  // nothing keyed never matches
  };
  for (const auto& c : paths) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(sel::same_keyed_path(c.a, c.b), c.same);
  }
  struct KeptCase {
    const char* name;
    const char* stored;
    const char* current;
    std::uint64_t length;
    bool kept;
  };
  const KeptCase kept[] = {
      {"appending after the compared part keeps it", "hello", "hello world", 5, true},
      {"editing before the range drops it", "hello", "jello", 5, false},
      {"length 0 wants the whole stored prefix", "hello", "hello!", 0, true},
      {"length 0 and a shorter text", "hello", "hell", 0, false},
      {"a cut inside a character", "h\xC3\xA9", "h\xC3\xA9", 2, false},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sel::kept(c.stored, c.current, c.length), c.kept);
  }
}

TEST(SelectionUnits, InputClicks) {
  namespace click = veda::runtime::selection::click;
  auto pill = dudo_veru::TextEdit::from_html("<p>a <span data-pill=\"x\">pill</span> b</p>");
  ASSERT_EQ(pill.text.view(), "a pill b");
  auto secure = dudo_veru::TextEdit::from_html("<p>one two</p>");
  secure.secure = true;
  auto single = dudo_veru::TextEdit::from_html("<p>one two</p>");
  single.line_mode = dudo_veru::LineMode::Single;
  dudo_veru::TextEdit multi;
  multi.text = dudo_veru::Wiped(std::string_view("one\ntwo"));
  multi.line_mode = dudo_veru::LineMode::Multi;
  struct Case {
    const char* name;
    const dudo_veru::TextEdit* edit;
    std::size_t hit;
    SelectUnit unit;
    std::pair<std::size_t, std::size_t> range;
  };
  const Case cases[] = {
      {"a click in a pill goes to its nearer start", &pill, 3, SelectUnit::Char, {2, 2}},
      {"a click in a pill goes to its nearer end", &pill, 5, SelectUnit::Char, {6, 6}},
      {"a double click selects the pill", &pill, 3, SelectUnit::Word, {2, 6}},
      {"a word beside a pill", &pill, 0, SelectUnit::Word, {0, 1}},
      {"a double click in a secure input selects all", &secure, 1, SelectUnit::Word, {0, 7}},
      {"a triple click in a single-line input selects all", &single, 1, SelectUnit::Line, {0, 7}},
      {"a triple click in a multi-line input takes one line", &multi, 1, SelectUnit::Line, {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(click::unit_at(*c.edit, c.hit, c.unit), c.range);
  }
}

namespace es = veda::runtime::selection::selectable::edge_scroll;

std::vector<es::Effect> es_effects(es::EdgeEffects effects) {
  std::vector<es::Effect> out;
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) out.push_back(std::move(*e));
  return out;
}

es::EdgeInfo es_edge(double offset, double max, float past) {
  es::EdgeInfo e;
  e.scroller = 7;
  e.offset = offset;
  e.max = max;
  e.speed = es::edge_speed(past);
  e.room = max - offset;
  return e;
}

TEST(EdgeScroll, SpeedGrowsWithDistance) {
  struct Case {
    float past;
    float speed;
  };
  const Case cases[] = {{5, 80}, {50, 500}, {1000, 4000}, {0, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.past);
    EXPECT_EQ(es::edge_speed(c.past), c.speed);
  }
}

TEST(EdgeScroll, StepsStopAtTheEndAndResumeWhenContentGrows) {
  es::EdgeScroll s;
  auto fx = es_effects(es::step(s, es::EdgeEvent{es::EdgeEvent::Pointer{es_edge(0, 30, 50), 1.0}}));
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(s.phase, 1u);
  // 0.05 s at 500 pt/s: 25 points of the 30 there are.
  fx = es_effects(es::step(s, es::EdgeEvent{es::EdgeEvent::Due{es_edge(0, 30, 50), 1.05, s.generation}}));
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_DOUBLE_EQ(std::get<es::Effect::Scroll>(fx[0].v).delta, 25.0);
  fx = es_effects(es::step(s, es::EdgeEvent{es::EdgeEvent::Heard{}}));
  ASSERT_EQ(fx.size(), 1u);  // the selection follows
  EXPECT_EQ(s.phase, 1u);
  // The next step takes exactly the 5 points left, and holds.
  fx = es_effects(es::step(s, es::EdgeEvent{es::EdgeEvent::Due{es_edge(25, 30, 50), 1.10, s.generation}}));
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_DOUBLE_EQ(std::get<es::Effect::Scroll>(fx[0].v).delta, 5.0);
  es_effects(es::step(s, es::EdgeEvent{es::EdgeEvent::Heard{}}));
  EXPECT_EQ(s.phase, 3u);
  // More content below: scrolling starts again.
  fx = es_effects(es::step(s, es::EdgeEvent{es::EdgeEvent::Extent{es_edge(30, 80, 50), 1.2}}));
  EXPECT_EQ(s.phase, 1u);
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<es::Effect::WakeAt>(fx[0].v));
  // Any other selection event stops it.
  es_effects(es::step(s, es::EdgeEvent{es::EdgeEvent::Stop{}}));
  EXPECT_EQ(s.phase, 0u);
}

}  // namespace
