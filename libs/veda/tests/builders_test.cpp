#include <veda/el/a11y.hpp>
#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/help.hpp>
#include <veda/el/rare.hpp>
#include <zevo_zovi/tok.hpp>

#include <gtest/gtest.h>

#include <base/testing/alloc_count.hpp>

#include <functional>
#include <string>

namespace el = veda::el;
using el::El;
using veda_layout::style::to_style;
using flexgrid::Dim;

namespace {

TEST(LayoutBuilders, SetTheStyleFields) {
  const auto margins = to_style(El().mx(16).ml(4).mt(-0.6f).mb(2).style).margin;
  EXPECT_EQ(margins.left, Dim::length(4));
  EXPECT_EQ(margins.right, Dim::length(16));
  EXPECT_EQ(margins.top, Dim::length(-0.6f));  // negative values stay
  EXPECT_EQ(margins.bottom, Dim::length(2));
  EXPECT_EQ(to_style(El().my(3).mr(-8).style).margin,
            (flexgrid::Edges<Dim>{Dim::zero(), Dim::length(-8), Dim::length(3), Dim::length(3)}));

  const auto pinned = to_style(El().absolute(0, 0).style);
  EXPECT_EQ(pinned.position, flexgrid::Position::Absolute);
  EXPECT_EQ(pinned.inset,
            (flexgrid::Edges<Dim>{Dim::length(0), Dim::automatic(), Dim::length(0), Dim::automatic()}));

  struct Case {
    std::uint32_t n;
    std::size_t tracks;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
    SCOPED_TRACE(c.n);
    const auto grid = to_style(El().equal_columns(5).equal_columns(c.n).style);
    EXPECT_EQ(grid.display, flexgrid::Display::Grid);
    EXPECT_EQ(grid.grid_template_columns.size(), c.tracks);
  }
  const auto cell = to_style(El().grid_cell(0).style);
  EXPECT_EQ(cell.grid_column.start, flexgrid::GridLine::line(1));
  EXPECT_EQ(cell.grid_column.end, flexgrid::GridLine::span(1));
  EXPECT_EQ(cell.grid_row.start, flexgrid::GridLine::line(1));
  EXPECT_EQ(to_style(El().grid_cell(4).style).grid_column.start, flexgrid::GridLine::line(5));
}

TEST(A11yBuilders, RolesByTableIndex) {
  EXPECT_EQ(el::a11y::ROLES.size(), 82u);
  EXPECT_EQ(El().a11y_role("heading").role, 12);
  EXPECT_EQ(El().a11y_role("presentation").role, 81);
  const El odd = El().a11y_role("Heading");  // case-sensitive
  EXPECT_EQ(odd.role, 255);
  EXPECT_EQ(odd.cold->role_name, "Heading");
  EXPECT_FALSE(El().a11y_role("group").cold.present());
  EXPECT_EQ(el::text("x").role, 1);
}

TEST(A11yBuilders, AttributesKeepTheLastValue) {
  const El e = El()
                   .label("")
                   .label("Save")
                   .description(el::CowText::borrowed("desc"))
                   .shortcut_hint("⌘S")
                   .active_descendant("row-2")
                   .active_descendant("")
                   .level(2)
                   .expanded(false)
                   .position_in_set(3, 7)
                   .invalid(true)
                   .a11y_hidden();
  EXPECT_EQ(e.cold->label->view(), "Save");
  const auto& more = *e.cold->a11y.more;
  EXPECT_EQ(more.description, el::CowText(std::string("desc")));  // static equals owned
  EXPECT_EQ(more.shortcut_hint, "⌘S");
  EXPECT_EQ(more.active_descendant, "row-2");
  EXPECT_EQ(more.position_in_set, (std::pair<std::uint64_t, std::uint64_t>{3, 7}));
  EXPECT_TRUE(more.invalid);
  EXPECT_EQ(e.cold->a11y.level, 2u);
  EXPECT_EQ(e.cold->a11y.expanded, false);
  EXPECT_TRUE(e.cold->a11y.hidden);

  struct Case {
    const char* name;
    std::function<El(El)> build;
    std::uint8_t checked;
  };
  const Case cases[] = {
      {"checked then mixed", [](El x) { return std::move(x).checked(true).checked_mixed(); }, 2},
      {"mixed then unchecked", [](El x) { return std::move(x).checked_mixed().checked(false); }, 0},
      {"checked", [](El x) { return std::move(x).checked(true); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build(El()).cold->a11y.checked, c.checked);
  }
}

TEST(A11yBuilders, DisabledRefusesFocus) {
  const El off = El().disabled(true);
  EXPECT_TRUE(off.cold->a11y.disabled);
  EXPECT_FALSE(off.cold->focus->focusable);
  EXPECT_TRUE(off.cold->focus->refused);
  const El on_again = El(off).disabled(false);
  EXPECT_FALSE(on_again.cold->a11y.disabled);
  EXPECT_TRUE(on_again.cold->focus->refused);  // the focus part stays
  EXPECT_TRUE(off.cold->a11y.disabled);        // the clone is apart
}

TEST(A11yBuilders, HelpSetsClearsAndResetsItsFlag) {
  El e = El().help("Saves the file");
  EXPECT_EQ(e.cold->help, "Saves the file");
  e.cold.deref_mut().help_reset = true;
  e.set_help("");
  EXPECT_FALSE(e.cold->help);
  EXPECT_FALSE(e.cold->help_reset);
  e = std::move(e).help("again");
  EXPECT_EQ(e.cold->help, "again");
}

TEST(A11yBuilders, HelpWordsJoinsSeparatorsAndBorrowsPlainText) {
  struct Case {
    const char* text;
    const char* readable;
    bool owned;
  };
  const Case cases[] = {
      {"two\x1fwords", "two words", true},
      {"line\x1enext", "line\nnext", true},
      {"a\x1f" "b\x1e" "c", "a b\nc", true},
      {"plain text", "plain text", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view in(c.text);
    const el::CowText out = el::help::help_words(in);
    EXPECT_EQ(out.view(), c.readable);
    EXPECT_EQ(out.owned(), c.owned);
    if (!c.owned) {
      EXPECT_EQ(out.view().data(), in.data());  // uncopied
    }
  }
}

TEST(Builders, DefaultValuesAllocateNothing) {
  struct Case {
    const char* name;
    std::function<El(El)> build;
  };
  const Case cases[] = {
      {"radius 8", [](El e) { return std::move(e).radius(8); }},
      {"corners 8 8 8 8", [](El e) { return std::move(e).corners(8, 8, 8, 8); }},
      {"border width 0", [](El e) { return std::move(e).border(zevo_zovi::Color{}, 0); }},
      {"border sides all 0", [](El e) { return std::move(e).border_sides(0, 0, 0, 0, {}); }},
      {"border dash off", [](El e) { return std::move(e).border_dash(4, 0); }},
      {"help empty", [](El e) { return std::move(e).help(""); }},
      {"layer opacity 2", [](El e) { return std::move(e).layer_opacity(2); }},
      {"backdrop blur infinity", [](El e) { return std::move(e).backdrop_blur(INFINITY); }},
      {"hover transparent", [](El e) { return std::move(e).hover(zevo_zovi::Color{}); }},
      {"press transparent", [](El e) { return std::move(e).press(zevo_zovi::Color{}); }},
      {"disabled false", [](El e) { return std::move(e).disabled(false); }},
      {"focus_selected false", [](El e) { return std::move(e).focus_selected(false); }},
      {"offset zero", [](El e) { return std::move(e).offset(0, NAN); }},
      {"motion intent 0", [](El e) { return std::move(e).motion_intent(0); }},
      {"linear gradient, infinite angle",
       [](El e) { return std::move(e).linear_gradient(INFINITY, {}); }},
      {"color without text or icon", [](El e) { return std::move(e).color(zevo_zovi::Color{1, 0, 0, 1}); }},
      {"font without text", [](El e) { return std::move(e).font({}).wrap().align(el::TextAlign::End); }},
      {"single_line on a plain element", [](El e) { return std::move(e).single_line(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    El e;
    const std::size_t before = test_alloc::count();
    e = c.build(std::move(e));
    EXPECT_EQ(test_alloc::count() - before, 0u);
    EXPECT_FALSE(e.cold.present());
    EXPECT_FALSE(e.visual.cold.present());
    EXPECT_FALSE(e.visual.shared);
    EXPECT_FALSE(e.text);
  }
  EXPECT_EQ(El().radius(8).visual.radius, 8);
}

TEST(FocusBuilders, FillTheFocusPartCopyOnWrite) {
  const El fresh_off = El().focusable(false);
  EXPECT_TRUE(fresh_off.cold->focus->refused);
  EXPECT_FALSE(fresh_off.cold->focus->focusable);
  const El fresh_on = El().focusable(true);
  EXPECT_FALSE(fresh_on.cold->focus->refused);

  const zevo_zovi::Color blue{0, 0, 1, 1};
  const El ringed = El().no_focus_ring().focus_ring(blue, 2, -2);
  EXPECT_FALSE(ringed.cold->focus->no_ring);
  EXPECT_EQ(ringed.cold->focus->ring, (el::visuals::Outline{blue, 2, -2}));
  const El plain = El().focus_ring(blue, 2, 2).no_focus_ring();
  EXPECT_FALSE(plain.cold->focus->ring);
  EXPECT_TRUE(plain.cold->focus->no_ring);

  EXPECT_TRUE(El().focus_selected(true).cold->focus->selected);
  const El returns = El().focus_return("first").focus_return("menu-button");
  EXPECT_EQ(returns.cold->focus->return_to, "menu-button");

  const El base = El().focusable(true).focus_highlight(blue);
  El a = base;
  El b = base;
  EXPECT_TRUE(ptr_eq(a.cold->focus, b.cold->focus));
  a = std::move(a).focus_group().focus_follows().default_button();
  EXPECT_TRUE(a.cold->focus->group);
  EXPECT_TRUE(a.cold->focus->follows);
  EXPECT_TRUE(a.cold->focus->default_button);
  EXPECT_FALSE(b.cold->focus->group);
  EXPECT_FALSE(b.cold->focus->default_button);
  EXPECT_FALSE(ptr_eq(a.cold->focus, b.cold->focus));
  EXPECT_EQ(b.cold->focus->highlight, blue);
}

}  // namespace
