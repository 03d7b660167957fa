// Selecting shown text with the pointer and the keyboard, and copying it.
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/selection/text_selection.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using veda::el::El;

struct Texts {
  std::string first = "hello world";
  std::string second = "one\ntwo\nthree";
  bool grouped = true;
  bool wrapped = false;  // an unkeyed wrapper around the first text
  std::string first_key = "a";
  float gap = 1;  // between the two labels of the last line
  // A copy handler that describes what it got: 1 on the group, 3 on the first text; 2 on the
  // group without an answer.
  int copy = 0;
  std::vector<std::pair<std::string, bool>> heard;  // text, dragging
};

El st_text(std::string text, std::string key) {
  El t = veda::el::text(std::move(text));
  return std::move(t).wrap().selectable().key(std::move(key));
}

El st_column() {
  El e;
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}

El st_view(Texts& app, veda::runtime::cx::CxCore&) {
  El group = st_column();
  El first = st_text(app.first, app.first_key);
  if (app.wrapped) {
    El w = st_column();
    w.push_child(std::move(first));
    group.push_child(std::move(w));
  } else {
    group.push_child(std::move(first));
  }
  group.push_child(st_text(app.second, "b"));
  El row;  // two labels side by side
  row.push_child(st_text("Name", "c"));
  El gap;
  gap.style.set_width(flexgrid::Dim::length(app.gap));
  row.push_child(std::move(gap));
  row.push_child(st_text("Value", "d"));
  group.push_child(std::move(row));
  group.handlers.deref_mut().on_selection_change =
      veda::el::handlers::share<void(veda::States, const veda::el::handler_set::SelectionNote&, veda::el::Tx&)>(
          [](veda::States s, const veda::el::handler_set::SelectionNote& n, veda::el::Tx&) {
            s.as<Texts>().heard.emplace_back(n.selection ? n.selection->text : "-", n.dragging != 0);
          });
  const auto copy = [declines = app.copy == 2](
                        const veda::runtime::selection::selectable::text_selection::TextSelection& s) {
    std::optional<std::string> out;
    if (declines) return out;
    out = "";
    for (const auto& p : s.pieces)
      out->append(p.path + " " + std::to_string(p.start) + "-" + std::to_string(p.end) + " '" + p.text + "'\n");
    out->append(s.text);
    return out;
  };
  if (app.copy == 1 || app.copy == 2) group = std::move(group).on_copy(copy);
  if (app.copy == 3) group.children.front() = std::move(group.children.front()).on_copy(copy);
  El root = st_column();
  if (app.grouped) group = std::move(group).selection_group().key("group");
  root.push_child(std::move(group).key("group"));
  return root;
}

struct SelectKit : veda::testkit::Harness<Texts> {
  SelectKit() : Harness(Texts{}, hooks(), 400, 300) {
    window_focus(true);
    step();
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Texts> hooks() {
    veda::runtime::driver::RuntimeHooks<Texts> h;
    h.view = &st_view;
    return h;
  }
  // A point in the text with the key: `dx` points from its left edge (negative: from its
  // right edge), at a fraction of its height.
  std::array<float, 2> at(std::string_view key, float dx, float fy = 0.5f) {
    const auto r = rect(key).value();
    return {dx >= 0 ? r[0] + dx : r[0] + r[2] + dx, r[1] + r[3] * fy};
  }
  void click(std::array<float, 2> p, int times = 1) {
    for (int i = 0; i < times; ++i) {
      press(p[0], p[1]);
      release(p[0], p[1]);
    }
    step();
  }
  std::vector<std::array<std::size_t, 3>> ranges() const { return core.selection_ranges(); }
  std::string selected() const { return core.selection_value() ? core.selection_value()->text : "-"; }
  void copy() {
    key(KeyEvent{Key{Key::Command{U'c'}}, {.cmd = true}});
    step();
    step();
  }
};

TEST(Selecting, ClickUnitsAndDrags) {
  SelectKit kit;
  // A double click selects a word; a drag extends it by words both ways.
  const auto world = kit.at("a", -1);  // past the last character: the last word
  kit.click(world, 2);
  EXPECT_EQ(kit.selected(), "world");
  kit.advance(1.0);
  kit.press(world[0], world[1]);
  kit.release(world[0], world[1]);
  kit.press(world[0], world[1]);
  const auto hello = kit.at("a", 2);
  kit.pointer_move(hello[0], hello[1]);
  kit.step();
  EXPECT_EQ(kit.selected(), "hello world");
  kit.release(hello[0], hello[1]);
  kit.step();
  // A triple click takes the line with its newline.
  kit.advance(1.0);
  kit.click(kit.at("b", 2, 0.1f), 3);
  EXPECT_EQ(kit.selected(), "one\n");
  // A drag from one text into the next selects across them.
  kit.advance(1.0);
  const auto from = kit.at("a", 1);
  kit.press(from[0], from[1]);
  const auto to = kit.at("b", -1, 0.1f);
  kit.pointer_move(to[0], to[1]);
  kit.release(to[0], to[1]);
  kit.step();
  ASSERT_EQ(kit.ranges().size(), 2u);
  EXPECT_EQ(kit.ranges()[0][1], 0u);
  EXPECT_EQ(kit.ranges()[0][2], kit.app().first.size());
  EXPECT_EQ(kit.ranges()[1][1], 0u);
  // A press on no text clears it.
  kit.advance(1.0);
  kit.click({390, 290});
  EXPECT_TRUE(kit.ranges().empty());
}

TEST(Selecting, ShiftClickAndSelectAll) {
  SelectKit kit;
  const auto p = kit.at("a", 1);
  kit.click(p);
  kit.core.keyboard_options.held_modifiers = 1;  // shift
  kit.advance(1.0);
  kit.click(kit.at("b", -1, 0.9f));
  kit.core.keyboard_options.held_modifiers = 0;
  EXPECT_EQ(kit.ranges().size(), 2u);
  EXPECT_EQ(kit.ranges()[1][2], kit.app().second.size());

  kit.key(KeyEvent{Key{Key::Command{U'a'}}, {.cmd = true}});
  kit.step();
  EXPECT_EQ(kit.ranges().size(), 4u);
  EXPECT_EQ(kit.selected(), "hello world\none\ntwo\nthree\nName\tValue");
  kit.copy();
  ASSERT_TRUE(kit.clipboard());
  EXPECT_EQ(kit.clipboard()->text.view(), "hello world\none\ntwo\nthree\nName\tValue");
  ASSERT_TRUE(kit.clipboard()->html);
  EXPECT_EQ(kit.clipboard()->html->view().substr(0, 18), "<p>hello world</p>");
}

TEST(Selecting, CopyHandlersDecideTheCopiedText) {
  struct Case {
    int copy;
    bool all;  // select everything rather than the first word
    std::string expected;
  };
  const std::string everything = "hello world\none\ntwo\nthree\nName\tValue";
  const Case cases[] = {
      // Every text of the group, the unselected with empty ranges, paths below the group.
      {1, false, "a 0-5 'hello'\nb 0-0 ''\n#2/c 0-0 ''\n#2/d 0-0 ''\nhello"},
      {2, false, "hello"},  // no answer: the joined text
      {3, false, " 0-5 'hello'\nhello"},
      {3, true, everything},  // the first text's handler does not hold the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    SelectKit kit;
    kit.app().copy = c.copy;
    kit.core.commit.rebuild = true;
    kit.step();
    kit.click(kit.at("a", 2), 2);
    ASSERT_EQ(kit.selected(), "hello");
    if (c.all) {
      ASSERT_TRUE(kit.core.select_all_key());
    }
    kit.copy();
    ASSERT_TRUE(kit.clipboard());
    EXPECT_EQ(kit.clipboard()->text.view(), c.expected);
  }
}

// The selection's rectangles: the two labels of the last line, 1 point apart, paint as one
// band; 41 points apart, as two.
TEST(Selecting, BandsMergeAlongALine) {
  struct Case {
    float gap;
    std::size_t bands;
  };
  const Case cases[] = {{1, 1}, {41, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    SelectKit kit;
    kit.app().gap = c.gap;
    kit.core.commit.rebuild = true;
    kit.step();
    kit.advance(2.0);  // the moved label has landed: its band follows where it is drawn
    kit.step();
    ASSERT_TRUE(kit.core.select_all_key());
    kit.step();
    kit.step();
    // The bands of the last line, where the two labels sit.
    const auto line = kit.rect("c").value();
    std::size_t bands = 0;
    std::string seen;
    for (const auto& i : kit.core.instances)
      if (i.params[1] == 0 && std::fabs(i.fill[3] - 0.25f) < 1e-4f && i.rect[1] < line[1] + line[3] &&
          i.rect[1] + i.rect[3] > line[1]) {
        ++bands;
        seen += " [" + std::to_string(i.rect[0]) + " " + std::to_string(i.rect[2]) + "]";
      }
    const auto d = kit.rect("d").value();
    EXPECT_EQ(bands, c.bands) << "bands" << seen << "; c " << line[0] << "+" << line[2] << ", d " << d[0];
  }
}

TEST(Selecting, SelectAllNeedsOneGroup) {
  SelectKit kit;
  kit.app().grouped = false;
  kit.core.commit.rebuild = true;
  kit.step();
  EXPECT_FALSE(kit.core.select_all_key());
}

TEST(Selecting, CommitsKeepOrDropTheSelection) {
  struct Case {
    const char* name;
    void (*change)(Texts&);
    bool kept;
  };
  const Case cases[] = {
      {"appending after the range", [](Texts& t) { t.first += " again"; }, true},
      {"editing before the range", [](Texts& t) { t.first = "jello world"; }, false},
      {"an unkeyed wrapper", [](Texts& t) { t.wrapped = true; }, true},
      {"a renamed key", [](Texts& t) { t.first_key = "renamed"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectKit kit;
    kit.click(kit.at("a", 2), 2);
    ASSERT_EQ(kit.selected(), "hello");
    c.change(kit.app());
    kit.core.commit.rebuild = true;
    kit.step();
    EXPECT_EQ(!kit.ranges().empty(), c.kept);
  }
}

TEST(Selecting, ListenersHearChangesAndTheDragEnd) {
  SelectKit kit;
  const auto p = kit.at("a", -1);
  kit.press(p[0], p[1]);
  kit.release(p[0], p[1]);
  kit.press(p[0], p[1]);
  kit.step();
  kit.step();
  kit.release(p[0], p[1]);
  kit.step();
  kit.step();
  const auto& heard = kit.app().heard;
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard.front(), (std::pair<std::string, bool>{"world", true}));
  EXPECT_EQ(heard.back(), (std::pair<std::string, bool>{"world", false}));  // unchanged, heard again
}

// Escape during a drag of selected text keeps what is selected and lets the press go, so later
// moves extend nothing and the key goes no further.
TEST(Selecting, EscapeEndsASelectionDragWhereItIs) {
  SelectKit kit;
  const auto from = kit.at("a", 1);
  kit.press(from[0], from[1]);
  const auto mid = kit.at("a", -1);
  kit.pointer_move(mid[0], mid[1]);
  kit.step();
  ASSERT_EQ(kit.core.text_input.phase.tag(), 1) << "dragging";
  const std::string held = kit.selected();
  const std::size_t queued = kit.core.frame.actions.size();
  kit.key(KeyEvent{Key{Key::Escape{}}, {}});
  EXPECT_EQ(kit.core.frame.actions.size(), queued) << "the key is taken";
  EXPECT_EQ(kit.core.text_input.phase.tag(), 2) << "settled";
  EXPECT_EQ(kit.core.pointer.press.held(), nullptr);
  const auto later = kit.at("b", -1, 0.1f);
  kit.pointer_move(later[0], later[1]);
  kit.release(later[0], later[1]);
  kit.step();
  EXPECT_EQ(kit.selected(), held);
}

}  // namespace
