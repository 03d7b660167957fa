// Keyboard paging through key routing: a focused scroll area under arrows and the space bar,
// the paging keys on the area routing picks, the half-point pageable rule, and Page Up and
// Page Down moving focus by one viewport in a list box.
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

namespace el = veda::el;
using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;
using veda::runtime::scroll::ScrollMode;

// An area 300 × 200 over `rows` rows of `row_height`; with `group` the rows are a list box
// whose members take focus.
struct Pages {
  int rows = 20;
  float row_height = 20;
  std::uint8_t mode = 0;
  bool group = false;
  bool area_presses = false;
  int presses = 0;
};

el::El pg_sized(float w, float h) {
  el::El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  e.style.set_flex_shrink(0);
  return e;
}

el::El pages_view(Pages& app, veda::runtime::cx::CxCore&) {
  el::El list;
  veda_layout::style::modify_cold(list.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  list.style.set_flex_shrink(0);
  for (int i = 0; i < app.rows; ++i) {
    el::El row = pg_sized(300, app.row_height).key("row-" + std::to_string(i));
    if (app.group) row = std::move(row).focusable(true);
    list.push_child(std::move(row));
  }
  if (app.group) list = std::move(list).focus_group().a11y_role("listbox");
  el::El area = pg_sized(300, 200);
  area.set_scroll(app.mode);
  veda_layout::style::modify_cold(area.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  area.push_child(std::move(list).key("list"));
  area = std::move(area).key("area").focusable(true);
  if (app.area_presses) area = std::move(area).on_press<Pages>([](Pages& p) { ++p.presses; });
  el::El root;
  root.push_child(std::move(area));
  return root;
}

struct PagesKit : veda::testkit::Harness<Pages> {
  explicit PagesKit(Pages app = {}) : Harness(std::move(app), hooks()) {
    step();
    step();
    core.frame.trace_channels.emplace();
  }
  static veda::runtime::driver::RuntimeHooks<Pages> hooks() {
    veda::runtime::driver::RuntimeHooks<Pages> h;
    h.view = &pages_view;
    return h;
  }
  veda::runtime::scroll::ScrollState& area() { return core.scroll.states[node("area")->id]; }
  void focus(std::string_view key) { core.keyboard.focus.focus = {true, false, std::nullopt, node(key)->path}; }
  void press(Key k, Mods m = {}) {
    core.event_log.clear();
    key(KeyEvent{std::move(k), m});
    step();
  }
  bool logged(std::string_view line) const {
    return std::find(core.event_log.begin(), core.event_log.end(), line) != core.event_log.end();
  }
  std::string at() const {
    const auto& f = core.keyboard.focus.focus;
    return f.focused && f.path ? f.path->substr(f.path->rfind('/') + 1) : "-";
  }
};

Key space() { return Key{Key::Text{dudo_veru::Wiped(" ")}}; }

TEST(Paging, ArrowsSpaceAndThePagingKeysMoveTheArea) {
  struct Case {
    const char* name;
    bool focused;  // the area holds focus
    Key key;
    bool shift;
    double from;
    double to;
    const char* line;  // none: the key is not routed here
  };
  // 20 rows of 20 in 200 points: the largest offset is 200, a page 180.
  const Case cases[] = {
      {"down", true, Key{Key::Down{}}, false, 0, 40, "scroll Down"},
      {"up clamps", true, Key{Key::Up{}}, false, 20, 0, "scroll Up"},
      {"shift down", true, Key{Key::Down{}}, true, 0, 0, nullptr},
      {"space", true, space(), false, 0, 180, "scroll Text(\" \")"},
      {"shift space", true, space(), true, 190, 10, "scroll Text(\" \")"},
      {"end", false, Key{Key::End{}}, false, 0, 200, "page End"},
      {"home", true, Key{Key::Home{}}, false, 150, 0, "page Home"},
      {"page down at the end", false, Key{Key::PageDown{}}, false, 200, 200, "page PageDown"},
      {"page up", false, Key{Key::PageUp{}}, false, 200, 20, "page PageUp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagesKit kit;
    ASSERT_EQ(kit.area().max_y, 200);
    if (c.focused) kit.focus("area");
    kit.area().offset_y = c.from;
    kit.press(c.key, Mods{.shift = c.shift});
    EXPECT_EQ(kit.area().offset_y, c.to);
    if (c.line) {
      EXPECT_TRUE(kit.logged(c.line));
    }
  }
}

TEST(Paging, EndRestsAStickingAreaAtItsEnd) {
  PagesKit kit(Pages{.mode = 1});
  kit.area().offset_y = 0;
  kit.area().mode.v = ScrollMode::Resting{};
  kit.press(Key{Key::End{}});
  EXPECT_EQ(kit.area().offset_y, 200);
  EXPECT_TRUE(std::holds_alternative<ScrollMode::PinnedToEnd>(kit.area().mode.v));
  kit.press(Key{Key::Home{}});
  EXPECT_FALSE(std::holds_alternative<ScrollMode::PinnedToEnd>(kit.area().mode.v));
}

// A keep or a reveal that held the area would pull a paged area back: paging lets them go.
TEST(Paging, PagingDropsTheKeepsAndRevealsThatHeldTheArea) {
  PagesKit kit;
  veda::runtime::scroll::requests::Keep keep;
  keep.element = kit.node("row-0")->path;
  keep.scroller = kit.node("area")->path;
  kit.core.scroll.requests.keeps.push_back(keep);
  veda::runtime::scroll::requests::Reveal reveal;
  reveal.target = "row-0";
  reveal.scroller = keep.scroller;
  kit.core.scroll.requests.reveals.push_back(reveal);
  kit.press(Key{Key::PageDown{}});
  EXPECT_TRUE(kit.core.scroll.requests.keeps.empty());
  EXPECT_TRUE(kit.core.scroll.requests.reveals.empty());
  kit.step();
  EXPECT_EQ(kit.area().offset_y, 180);
}

TEST(Paging, AnAreaWithHalfAPointToScrollIsNotPageable) {
  struct Case {
    float content;
    bool pageable;
  };
  const Case cases[] = {{200.5f, false}, {201, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    PagesKit kit(Pages{.rows = 1, .row_height = c.content});
    const auto i = kit.core.tree.index_of_path(kit.node("area")->path);
    EXPECT_EQ(kit.core.pageable(*i), c.pageable);
    kit.press(Key{Key::End{}});
    EXPECT_EQ(kit.logged("page End"), c.pageable);
    EXPECT_EQ(kit.area().offset_y, c.pageable ? c.content - 200 : 0);
  }
}

TEST(Paging, SpaceOnAnAreaWithAPressHandlerPressesIt) {
  PagesKit kit(Pages{.area_presses = true});
  kit.focus("area");
  kit.press(space());
  EXPECT_EQ(kit.app().presses, 1);
  EXPECT_EQ(kit.area().offset_y, 0);
  kit.press(Key{Key::Down{}});
  EXPECT_EQ(kit.area().offset_y, 40);  // arrows still scroll it
}

TEST(Paging, PageKeysInAListBoxMoveFocusByOneViewport) {
  struct Case {
    float row_height;
    const char* from;
    Key key;
    const char* to;
  };
  const Case cases[] = {
      {20, "row-0", Key{Key::PageDown{}}, "row-9"},    // the last row ending within 200.5 points
      {20, "row-9", Key{Key::PageDown{}}, "row-18"},
      {20, "row-19", Key{Key::PageUp{}}, "row-10"},   // the first row starting within reach
      {20, "row-19", Key{Key::PageDown{}}, "row-19"},
      {20, "row-0", Key{Key::PageUp{}}, "row-0"},
      {250, "row-0", Key{Key::PageDown{}}, "row-1"},  // each row taller than the viewport
      {250, "row-1", Key{Key::PageDown{}}, "row-2"},
      {250, "row-2", Key{Key::PageUp{}}, "row-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    PagesKit kit(Pages{.row_height = c.row_height, .group = true});
    kit.focus(c.from);
    kit.press(c.key);
    EXPECT_EQ(kit.at(), c.to);
  }
}

}  // namespace
