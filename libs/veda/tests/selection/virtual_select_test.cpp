// Selections that reach into virtual-list rows that are not mounted: ends that survive their
// row unmounting, select requests and select-all into such rows, copies that build rows
// without mounting them, and the pinned texts of rows.
#include <veda/el/el.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/selection/pins.hpp>
#include <veda/el/states.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>

namespace {

namespace el = veda::el;
namespace vs = veda::runtime::selection::selectable::virtual_selection;
namespace pins = vs::pins;
using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using End = vs::SelectionEnd;

constexpr float VT_ROW = 20;

el::El vt_column() {
  el::El e;
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}

el::El vt_text(std::string text, std::string key) {
  return std::move(el::text(std::move(text))).selectable().key(std::move(key));
}

using veda::runtime::selection::selectable::text_selection::TextSelection;

// How copies of the fixture's selections are handled.
enum class VtCopy { None, Group, GroupDeclines, Rows };

// A handler's answer that shows what it was given: the piece count, the first and last
// piece's paths, and the joined text.
std::string vt_summary(const TextSelection& s) {
  if (s.pieces.empty()) return "none";
  return std::to_string(s.pieces.size()) + " " + s.pieces.front().path + ".." + s.pieces.back().path + " " + s.text;
}

// A row: two texts side by side, "k<i>" and "v<i>"; an edited row's first text is longer.
el::El vt_row(std::string key, std::size_t i, VtCopy copy = VtCopy::None, bool edited = false) {
  el::El row;
  if (copy == VtCopy::Rows)
    row = std::move(row).on_copy(
        [](const TextSelection& s) -> std::optional<std::string> { return "row " + vt_summary(s); });
  row.style.set_width(flexgrid::Dim::length(300));
  row.style.set_height(flexgrid::Dim::length(VT_ROW));
  row.style.set_flex_shrink(0);
  row.push_child(vt_text("k" + std::to_string(i) + (edited ? " edited" : ""), "k"));
  el::El gap;
  gap.style.set_width(flexgrid::Dim::length(20));
  row.push_child(std::move(gap));
  row.push_child(vt_text("v" + std::to_string(i), "v"));
  return std::move(row).key(std::move(key));
}

struct VirtualApp {
  std::size_t rows = 100;
  bool children = false;  // keyed children instead of a row builder
  bool extras = false;    // texts above and below the list, in the same group
  std::optional<std::size_t> dropped;  // a row left out of the list
  std::optional<std::size_t> edited;   // a row whose first text changed
  VtCopy copy = VtCopy::None;
  std::size_t built = 0;

  static el::El row_of(const VirtualApp& app, const std::string& key) {
    const std::size_t i = std::stoul(key.substr(1));
    return vt_row(key, i, app.copy, app.edited == i);
  }

  static std::string key_of(const VirtualApp& app, std::size_t i) {
    return "r" + std::to_string(app.dropped && i >= *app.dropped ? i + 1 : i);
  }
  static std::size_t count(const VirtualApp& app) { return app.rows - (app.dropped ? 1 : 0); }

  static el::El view(VirtualApp& app, veda::runtime::cx::CxCore&) {
    el::El list = vt_column();
    list.style.set_flex_shrink(0);
    if (app.children) {
      for (std::size_t i = 0; i < count(app); ++i) {
        list.push_child(row_of(app, key_of(app, i)));
      }
    } else {
      el::virtual_rows::RowSource source;
      source.count = count(app);
      source.key = el::Fn<std::string(veda::States, std::size_t)>::make(
          [](veda::States s, std::size_t i) { return key_of(s.as<VirtualApp>(), i); });
      source.build = el::Fn<el::El(veda::States, std::size_t)>::make([](veda::States s, std::size_t i) {
        VirtualApp& a = s.as<VirtualApp>();
        ++a.built;
        return row_of(a, key_of(a, i));
      });
      list = std::move(list).virtual_rows(std::move(source));
    }
    list = std::move(list).virtualize(VT_ROW).growth(el::GrowthSpec{});
    el::El area = vt_column();
    area.set_scroll(0);
    area.style.set_width(flexgrid::Dim::length(400));
    area.style.set_height(flexgrid::Dim::length(200));
    area.style.set_flex_shrink(0);
    area.push_child(std::move(list).key("list"));
    el::El group = vt_column();
    if (app.extras) group.push_child(vt_text("a\xC3\xA9" "bcd", "top"));
    group.push_child(std::move(area).key("area"));
    if (app.extras) group.push_child(vt_text("below", "bottom"));
    if (app.copy == VtCopy::Group || app.copy == VtCopy::GroupDeclines) {
      const bool declines = app.copy == VtCopy::GroupDeclines;
      group = std::move(group).on_copy([declines](const TextSelection& s) -> std::optional<std::string> {
        if (declines) return std::nullopt;
        return "group " + vt_summary(s);
      });
    }
    el::El root = vt_column();
    root.push_child(std::move(group).selection_group().key("group"));
    return root;
  }
  static veda::runtime::driver::RuntimeHooks<VirtualApp> hooks() {
    veda::runtime::driver::RuntimeHooks<VirtualApp> h;
    h.view = &VirtualApp::view;
    return h;
  }
};

struct VirtualKit {
  veda::testkit::Harness<VirtualApp> kit;
  explicit VirtualKit(VirtualApp app = {}) : kit(std::move(app), VirtualApp::hooks(), 400, 400) {
    kit.window_focus(true);
    kit.step();
    kit.step();
  }
  veda::runtime::RuntimeCore& core() { return kit.core; }
  veda::States states() { return veda::States{veda::states::StateRef::of(kit.app()), std::nullopt}; }
  std::string list_path() {
    for (const auto& [path, list] : core().commit.virtual_lists) return path;
    return {};
  }
  el::virtual_list::VirtualList& list() { return core().commit.virtual_lists.begin()->second; }
  std::string text_path(std::size_t row, std::string_view inner) {
    return veda::runtime::commit::path::node_path(list_path(), "r" + std::to_string(row), 0) + "/" + std::string(inner);
  }
  bool mounted(std::size_t row) const { return kit.node("r" + std::to_string(row)) != nullptr; }
  std::size_t row_nodes() const {
    std::size_t n = 0;
    for (const auto& node : kit.core.tree.nodes)
      if (node.key && node.key->starts_with("r")) ++n;
    return n;
  }
  void scroll_to(double offset) {
    auto& s = core().scroll.states[kit.node("area")->id];
    s.offset_y = offset;
    s.land(false);
    kit.step();
    kit.step();
  }
  // The end of a row's text, pinning the row first when it is not mounted.
  End end_at(std::size_t row, std::string_view inner) {
    const veda::States st = states();
    core().pin_offscreen_row(&st, list_path(), row);
    return core().resolve_end(text_path(row, inner), std::nullopt);
  }
  void select(std::size_t from, std::size_t to) { core().select_span_ends(end_at(from, "k"), end_at(to, "v")); }
  std::string selected() {
    const veda::States st = states();
    const auto value = core().selection_value(&st);
    return value ? value->text : "-";
  }
  void request(el::tx::SelectRequest r) {
    const veda::States st = states();
    core().apply_select_request(r, &st);
  }
  void key_command(char32_t c) {
    kit.key(KeyEvent{Key{Key::Command{c}}, {.cmd = true}});
    kit.step();
    kit.step();
  }
};

// "k<from>\tv<from>\n...k<to>\tv<to>"
std::string vt_rows_text(std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i <= to; ++i) {
    if (i > from) out += "\n";
    out += "k" + std::to_string(i) + "\tv" + std::to_string(i);
  }
  return out;
}

TEST(VirtualSelection, SpanSurvivesItsRowsUnmountingAndRemounting) {
  for (const bool children : {false, true}) {
    SCOPED_TRACE(children ? "children" : "row builder");
    VirtualApp app;
    app.children = children;
    VirtualKit v(app);
    ASSERT_TRUE(v.mounted(3));
    ASSERT_FALSE(v.mounted(40));
    v.select(3, 40);
    const std::string expected = vt_rows_text(3, 40);
    EXPECT_EQ(v.selected(), expected);
    const auto* s = veda::runtime::selection::selectable::phase::selection_of(v.core().text_input.phase);
    ASSERT_TRUE(s && s->anchor_virtual && s->far && s->far->virtual_end);
    EXPECT_EQ(s->anchor_virtual->row, "r3");
    EXPECT_EQ(s->far->virtual_end->row, "r40");

    // Row 3 scrolls out of the window; its end resolves to its pinned text, before every
    // mounted row's. Row 40 is mounted now. (A list of children keeps its drawn rows mounted
    // while they are near, so it scrolls further.)
    v.scroll_to((children ? 60 : 40) * VT_ROW);
    ASSERT_FALSE(v.mounted(3));
    ASSERT_TRUE(v.mounted(40));
    const End a = v.core().selection_holder_end();
    ASSERT_EQ(a.tag(), 1);
    const std::size_t first_row = v.list().window_start;
    ASSERT_GT(first_row, 3u);
    EXPECT_LT(v.core().tree_order(a),
              v.core().tree_order(End{End::Mounted{*v.core().live(v.text_path(first_row, "k"))}}));
    EXPECT_EQ(v.selected(), expected);
    EXPECT_FALSE(v.core().selection_ranges().empty());  // the mounted rows between still highlight
    // Both ends away from the window.
    v.scroll_to(80 * VT_ROW);
    ASSERT_FALSE(v.mounted(40));
    EXPECT_EQ(v.core().selection_holder_end().tag(), 1);
    EXPECT_EQ(v.selected(), expected);

    // Back at the top, row 3 is mounted again and the far end is the pinned one.
    v.scroll_to(0);
    ASSERT_TRUE(v.mounted(3));
    EXPECT_EQ(v.core().selection_holder_end().tag(), 0);
    EXPECT_EQ(v.selected(), expected);
    // Only the rows of the two ends stay pinned.
    ASSERT_TRUE(v.list().pins);
    EXPECT_EQ(v.list().pins->rows, (std::vector<std::string>{"r3", "r40"}));
  }
}

TEST(VirtualSelection, AnEndWhoseRowGoesAwayDropsTheSelection) {
  VirtualKit v;
  v.select(3, 40);
  ASSERT_NE(v.selected(), "-");
  v.kit.app().dropped = 40;
  v.core().commit.rebuild = true;
  v.kit.step();
  v.kit.step();
  EXPECT_EQ(v.selected(), "-");
  EXPECT_FALSE(v.core().has_nonempty_selection());
}

TEST(VirtualSelection, CopiesUnmountedRowsInOrderWithoutMountingThem) {
  VirtualKit v;
  v.scroll_to(90 * VT_ROW);
  const auto none_mounted = [&] {
    for (std::size_t r = 5; r < 80; ++r)
      if (v.mounted(r)) return false;
    return true;
  };
  ASSERT_TRUE(none_mounted());
  v.select(5, 80);
  v.key_command(U'c');
  ASSERT_TRUE(v.kit.clipboard());
  EXPECT_EQ(v.kit.clipboard()->text.view(), vt_rows_text(5, 80));
  EXPECT_FALSE(v.kit.clipboard()->html);  // rows that are not mounted give plain text only
  EXPECT_TRUE(none_mounted());
}

TEST(VirtualSelection, SelectAllSpansEveryRowOfTheList) {
  for (const bool children : {false, true}) {
    SCOPED_TRACE(children ? "children" : "row builder");
    VirtualApp app;
    app.children = children;
    app.rows = 300;
    VirtualKit v(app);
    v.scroll_to(150 * VT_ROW);
    ASSERT_FALSE(v.mounted(0));
    ASSERT_FALSE(v.mounted(299));
    v.key_command(U'a');
    const veda::States st = v.states();
    const auto value = v.core().selection_value(&st);
    ASSERT_TRUE(value);
    ASSERT_FALSE(value->pieces.empty());
    EXPECT_EQ(value->pieces.front().path, v.text_path(0, "k"));
    EXPECT_EQ(value->pieces.back().path, v.text_path(299, "v"));
    EXPECT_EQ(value->pieces.size(), 600u);
    EXPECT_EQ(value->text, vt_rows_text(0, 299));
  }
}

TEST(VirtualSelection, RangeRequests) {
  struct Case {
    const char* name;
    std::size_t start, end;
    std::uint64_t anchor, focus;
  };
  // "a", a two-byte character at 1-2, then "bcd".
  const Case cases[] = {
      {"top", 2, 99, 1, 6},  // the start moves back to a boundary, the end is clamped
      {"top", 4, 2, 4, 4},   // an end before the start selects nothing at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
    VirtualApp app;
    app.extras = true;
    VirtualKit v(app);
    v.request({el::tx::SelectRequest::Range{c.name, c.start, c.end}});
    const auto* s = veda::runtime::selection::selectable::phase::selection_of(v.core().text_input.phase);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->anchor, c.anchor);
    EXPECT_EQ(s->focus, c.focus);
  }
  // A range in a row that is not mounted selects through the row's pinned text.
  VirtualKit v;
  ASSERT_FALSE(v.mounted(70));
  v.request({el::tx::SelectRequest::Range{"r70/k", 1, 2}});
  EXPECT_EQ(v.selected(), "7");
  EXPECT_EQ(v.core().selection_holder_end().tag(), 1);
}

TEST(VirtualSelection, SelectAllRequests) {
  VirtualKit v;
  // An unmounted row's key: its first text to its last, kept while scrolling.
  v.request({el::tx::SelectRequest::All{"r70"}});
  EXPECT_EQ(v.selected(), "k70\tv70");
  v.scroll_to(60 * VT_ROW);
  ASSERT_TRUE(v.mounted(70));
  EXPECT_EQ(v.selected(), "k70\tv70");
  v.scroll_to(0);
  EXPECT_EQ(v.selected(), "k70\tv70");
  // An element without selectable text changes nothing.
  v.request({el::tx::SelectRequest::All{"area"}});
  EXPECT_EQ(v.selected(), vt_rows_text(0, 99));  // the area holds the list: all its rows
  v.request({el::tx::SelectRequest::Clear{}});
  EXPECT_EQ(v.selected(), "-");
  v.request({el::tx::SelectRequest::All{"nothing-here"}});
  EXPECT_EQ(v.selected(), "-");
}

TEST(VirtualSelection, MountedEndsAroundTheListCoverItsRows) {
  VirtualApp app;
  app.extras = true;
  VirtualKit v(app);
  const End top = v.core().resolve_end(v.kit.node("top")->path, std::nullopt);
  const End bottom = v.core().resolve_end(v.kit.node("bottom")->path, std::nullopt);
  ASSERT_EQ(top.tag(), 0);
  ASSERT_EQ(bottom.tag(), 0);
  const auto cross = v.core().is_cross_row_virtual(top, bottom);
  ASSERT_TRUE(cross);
  EXPECT_EQ(cross->first, 0u);
  EXPECT_EQ(cross->last, 99u);
  v.core().select_span_ends(top, bottom);
  EXPECT_TRUE(v.core().selection_spans_unmounted());
  EXPECT_EQ(v.selected(), "a\xC3\xA9" "bcd\n" + vt_rows_text(0, 99) + "\nbelow");
}

TEST(VirtualSelection, ListsThatTakeNoPartResolveOnlyMountedRows) {
  VirtualKit v;
  v.list().no_virtual_selection = true;
  v.select(3, 40);
  EXPECT_EQ(v.selected(), "-");
}

TEST(VirtualSelection, CopyHandlersOverRowsThatAreNotMounted) {
  struct Case {
    const char* name;
    VtCopy copy;
    bool (*expected)(VirtualKit&, const std::string&);
  };
  const Case cases[] = {
      {"the group's handler takes the rows' texts, paths below it",
       VtCopy::Group,
       [](VirtualKit& v, const std::string& got) {
         const std::string group = v.kit.node("group")->path + "/";
         const std::string first = v.text_path(5, "k").substr(group.size());
         const std::string last = v.text_path(80, "v").substr(group.size());
         return got == "group 152 " + first + ".." + last + " " + vt_rows_text(5, 80);
       }},
      {"a handler with no answer leaves the joined text", VtCopy::GroupDeclines,
       [](VirtualKit&, const std::string& got) { return got == vt_rows_text(5, 80); }},
      {"a row's handler does not hold both ends", VtCopy::Rows,
       [](VirtualKit&, const std::string& got) { return got == vt_rows_text(5, 80); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualApp app;
    app.copy = c.copy;
    VirtualKit v(app);
    v.scroll_to(90 * VT_ROW);
    ASSERT_FALSE(v.mounted(5));
    v.select(5, 80);
    v.key_command(U'c');
    ASSERT_TRUE(v.kit.clipboard());
    const std::string got(v.kit.clipboard()->text.view());
    EXPECT_TRUE(c.expected(v, got)) << got;
  }
}

TEST(VirtualSelection, ARowsCopyHandlerHoldsASelectionWithinIt) {
  VirtualApp app;
  app.copy = VtCopy::Rows;
  VirtualKit v(app);
  // A mounted row: its texts, below the row element.
  ASSERT_TRUE(v.mounted(3));
  v.request({el::tx::SelectRequest::All{"r3"}});
  v.key_command(U'c');
  ASSERT_TRUE(v.kit.clipboard());
  EXPECT_EQ(v.kit.clipboard()->text.view(), "row 2 k..v k3\tv3");
  // A row that is not mounted: its pinned handler.
  ASSERT_FALSE(v.mounted(70));
  v.request({el::tx::SelectRequest::All{"r70"}});
  ASSERT_TRUE(v.list().pins);
  const std::string row = veda::runtime::commit::path::node_path(v.list_path(), "r70", 0);
  const auto& pinned = v.list().pins->handlers;
  EXPECT_TRUE(std::any_of(pinned.begin(), pinned.end(), [&](const auto& h) { return h.first == row; }));
  v.key_command(U'c');
  EXPECT_EQ(v.kit.clipboard()->text.view(), "row 2 k..v k70\tv70");
}

TEST(VirtualSelection, ACommitThatChangesARowBetweenTheEndsDropsTheSelection) {
  struct Case {
    const char* name;
    std::optional<std::size_t> edited;
    bool kept;
  };
  const Case cases[] = {
      {"nothing changed", std::nullopt, true},
      {"a row before the selection", 1, true},
      {"a mounted row between the ends", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualKit v;
    ASSERT_TRUE(v.mounted(10));
    v.select(3, 40);
    ASSERT_EQ(v.selected(), vt_rows_text(3, 40));
    v.kit.app().edited = c.edited;
    v.core().commit.rebuild = true;
    v.kit.step();
    v.kit.step();
    EXPECT_EQ(v.core().has_nonempty_selection(), c.kept);
  }
}

// --- pinned texts of rows ---

pins::OffscreenText pt_text(std::string row, std::string text) {
  pins::OffscreenText t;
  t.spec = zevo_zovi::Rc<el::text_spec::TextSpec>::make();
  t.spec.make_mut().text = std::move(text);
  t.row = std::move(row);
  t.path = "list/" + t.row + "/t";
  return t;
}

TEST(SelectionPins, SyncKeepsTheRowsOfTheEnds) {
  std::shared_ptr<pins::Pins> p;
  pins::Pins::sync(p, {pins::PinsCommand::Clear{}});
  EXPECT_FALSE(p);  // a clear creates nothing
  pins::Pins::sync(p, {pins::PinsCommand::Add{"a", {pt_text("a", "x")}, {}}});
  const auto handler = pins::CopyHandler::make([](const TextSelection&) { return std::optional<std::string>("c"); });
  pins::Pins::sync(p, {pins::PinsCommand::Add{"c", {pt_text("c", "y"), pt_text("c", "z")}, {{"list/c", handler}}}});
  pins::Pins::sync(p, {pins::PinsCommand::Add{"c", {}, {}}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rows, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(p->texts.size(), 3u);
  pins::Pins::sync(p, {pins::PinsCommand::Keep{"a", "a"}});
  EXPECT_EQ(p->rows, (std::vector<std::string>{"a"}));
  ASSERT_EQ(p->texts.size(), 1u);
  EXPECT_EQ(p->texts[0].text(), "x");
  ASSERT_EQ(p->handlers.size(), 1u);  // a keep drops texts only
  EXPECT_EQ(p->handlers[0].first, "list/c");
  pins::Pins::sync(p, {pins::PinsCommand::Clear{}});
  EXPECT_TRUE(p && p->rows.empty() && p->texts.empty() && p->handlers.empty());
}

TEST(SelectionPins, RowWalks) {
  struct Case {
    const char* name;
    bool row_layout;
    bool unselectable_child;
    bool unselectable_list;
    std::vector<std::uint8_t> tabs;
    std::vector<std::string> handlers;  // the paths of the copy handlers collected
  };
  const Case cases[] = {
      {"row", true, false, false, {0, 1, 1}, {"list/r7", "list/r7/#1/b"}},
      {"column", false, false, false, {0, 0, 0}, {"list/r7", "list/r7/#1/b"}},
      {"unselectable child", true, true, false, {0, 1}, {"list/r7"}},
      {"unselectable list", true, false, true, {}, {}},
  };
  const auto copy = [](el::El e) {
    return std::move(e).on_copy([](const TextSelection&) { return std::optional<std::string>(); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    el::El row = copy(c.row_layout ? el::El{} : vt_column());
    row.push_child(vt_text("one", "a"));
    el::El wrap;  // an unkeyed wrapper holding the second text
    wrap.push_child(copy(c.unselectable_child ? std::move(vt_text("two", "b")).unselectable() : vt_text("two", "b")));
    row.push_child(std::move(wrap));
    row.push_child(vt_text("three", "c"));
    std::vector<pins::OffscreenText> out;
    pins::PinnedHandlers handlers;
    pins::collect_virtual_row_selection(row, {"list", "r7", 7, "group", c.unselectable_list}, out, &handlers);
    std::vector<std::uint8_t> tabs;
    for (const auto& t : out) tabs.push_back(t.tab);
    EXPECT_EQ(tabs, c.tabs);
    std::vector<std::string> handler_paths;
    for (const auto& [path, h] : handlers) handler_paths.push_back(path);
    EXPECT_EQ(handler_paths, c.handlers);
    if (!out.empty()) {
      EXPECT_EQ(out[0].path, "list/r7/a");
      EXPECT_EQ(out[0].inner, "a");
      EXPECT_EQ(out.back().order, out.size() - 1);
      EXPECT_EQ(out.back().group, "group");
    }
    if (out.size() == 3) {
      EXPECT_EQ(out[1].inner, "#1/b");
    }
  }
}

TEST(SelectionPins, OffscreenPieces) {
  pins::OffscreenText t = pt_text("r", "a\xC3\xA9" "bc");
  const auto same = pins::offscreen_piece(t, 0, 5, t.path);
  EXPECT_EQ(same.path, "");
  EXPECT_EQ(same.text, "a\xC3\xA9" "bc");
  EXPECT_TRUE(same.whole);
  EXPECT_EQ(pins::offscreen_piece(t, 0, 1, "list").path, "r/t");
  EXPECT_EQ(pins::offscreen_piece(t, 0, 1, std::nullopt).path, "list/r/t");
  const auto cut = pins::offscreen_piece(t, 0, 2, std::nullopt);  // ends inside the two-byte character
  EXPECT_EQ(cut.text, "");
  EXPECT_FALSE(cut.whole);
}

}  // namespace
