#include <base/testing/alloc_count.hpp>
#include <dudo_veru/display.hpp>
#include <dudo_veru/ime.hpp>
#include <dudo_veru/keys.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using dudo_veru::LineMode;
using dudo_veru::TextEdit;
using dudo_veru::model::Mark;

TextEdit concealed(const char* text, LineMode mode) {
  TextEdit e{std::string_view(text)};
  e.line_mode = mode;
  e.set_secure(true);
  return e;
}

TEST(Display, ConcealedPositions) {
  const TextEdit e = concealed("h\xC3\xA9llo", LineMode::Single);
  EXPECT_EQ(e.display().text.size(), 15u);
  EXPECT_EQ(e.display().text.view().substr(0, 3), dudo_veru::display::BULLET);
  EXPECT_EQ(e.display_index(6), 15u);
  EXPECT_EQ(e.model_index(7), 3u);
  EXPECT_EQ(e.display_selection_range(1, 3), (std::pair<std::size_t, std::size_t>{3, 6}));
  EXPECT_TRUE(e.map_range_to_display(0, 3).empty());

  const TextEdit multi = concealed("x", LineMode::Multi);
  EXPECT_EQ(multi.display().text.size(), 36u);
  EXPECT_EQ(multi.display_index(0), 36u);
  EXPECT_EQ(multi.model_index(0), 1u);
  EXPECT_EQ(multi.display_selection_range(0, 1), (std::pair<std::size_t, std::size_t>{0, 36}));
  EXPECT_TRUE(concealed("", LineMode::Multi).display().text.empty());

  TextEdit shown = concealed("pw", LineMode::Single);
  shown.revealed = true;
  EXPECT_EQ(shown.display().text.view(), "pw");
  EXPECT_EQ(shown.display_index(5), 2u);
}

TEST(Display, CompositionSplicesOverTheSelection) {
  TextEdit e("abcdef");
  e.marks = {{Mark{Mark::Bold{}}, 0, 6}, {Mark{Mark::Pill{"p"}}, 3, 5}};
  e.anchor = 2;  // as input routing leaves it, before any synchronisation
  e.caret = 4;
  e.composition = dudo_veru::ime::Composition{dudo_veru::Wiped("\xE3\x81\x8B\xE3\x81\x8B"), std::nullopt, {}};
  const auto d = e.display();
  EXPECT_EQ(d.text.view(), "ab\xE3\x81\x8B\xE3\x81\x8B" "ef");
  EXPECT_EQ(d.composition, (std::pair<std::size_t, std::size_t>{2, 8}));
  EXPECT_EQ(e.map_range_to_display(0, 6), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {8, 10}}));
  EXPECT_TRUE(e.display_pills().empty());  // a pill cut by the composition is not shown
  e.composition.reset();
  ASSERT_EQ(e.display_pills().size(), 1u);
  EXPECT_EQ(e.display_pills()[0], (dudo_veru::display::DisplayPill{3, 5, "p"}));
}

TEST(Display, Pills) {
  TextEdit e("ab\ncd ef");
  e.marks = {{Mark{Mark::Pill{"x"}}, 1, 4}, {Mark{Mark::Pill{"y"}}, 6, 8}};
  const auto ps = e.pills();  // marks are taken as they are, without normalising
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].second, "y");
}

TEST(Display, RichSpecs) {
  dudo_veru::model::RichStyle style;
  struct Case {
    float base;
    float weight;
  };
  const Case weights[] = {{400, 650}, {700, 900}, {200, 600}};
  for (const Case& c : weights) {
    SCOPED_TRACE(c.base);
    TextEdit e("abc");
    e.marks = {{Mark{Mark::Bold{}}, 0, 2}};
    const auto r = e.rich_display_specs(c.base, style);
    ASSERT_EQ(r.spans.size(), 1u);
    EXPECT_EQ(r.spans[0].weight, c.weight);
  }
  TextEdit e("code\nlink strike");
  e.blocks = {{4, 0}, {}};
  e.marks = {{Mark{Mark::Link{"/a"}}, 5, 9}, {Mark{Mark::Strike{}}, 10, 16}, {Mark{Mark::Underline{}}, 10, 12},
             {Mark{Mark::Code{}}, 12, 14}};
  const auto r = e.rich_display_specs(400, style);
  ASSERT_EQ(r.links.size(), 1u);
  EXPECT_EQ(r.links[0].id, "/a");
  EXPECT_EQ(r.links[0].role, "link");
  ASSERT_EQ(r.strikes.size(), 1u);
  EXPECT_EQ(r.strikes[0], (dudo_veru::display::Strike{10, 16, std::nullopt}));
  EXPECT_EQ(r.blocks, (std::vector<rivi_rodu::block::Block>{{4, 0}, {}}));
  bool code_line = false, underline = false, code_span = false;
  for (const auto& s : r.spans) {
    if (s.range.start == 0 && s.range.end == 4 && s.mono && !s.decoration) code_line = true;
    if (s.underline && (*s.underline)[3] == 0) underline = true;
    if (s.mono && s.decoration && s.decoration_width == 2.0f) code_span = true;
    if (s.range.start == 5) {
      ASSERT_TRUE(s.underline);
      EXPECT_FLOAT_EQ((*s.underline)[3], 0.65f);
    }
  }
  EXPECT_TRUE(code_line && underline && code_span);
  EXPECT_TRUE(TextEdit(e).rich_display_specs(400, style).spans.size() > 0);
  e.set_secure(true);
  EXPECT_TRUE(e.rich_display_specs(400, style).spans.empty());
}

TEST(Display, SecureModeAndConceal) {
  TextEdit e("ab\ncd");
  e.marks = {{Mark{Mark::Bold{}}, 0, 2}};
  e.insert("x");
  e.set_secure(true);
  EXPECT_TRUE(e.marks.empty());
  EXPECT_TRUE(e.history->undo.empty());
  e.set_secure(false);
  e.sync_invariants();
  EXPECT_EQ(e.blocks.size(), 2u);
  EXPECT_TRUE(e.marks.empty());

  TextEdit s = concealed("abc", LineMode::Single);
  s.revealed = true;
  s.insert("d");
  s.conceal();
  EXPECT_FALSE(s.revealed);
  EXPECT_EQ(s.text.view(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  EXPECT_TRUE(s.history->undo.empty());
  s.replace(s.text.size(), s.text.size(), "z", dudo_veru::history::EditKind::Type);
  EXPECT_EQ(s.text.view(), "z");  // the mask never becomes part of the secret

  std::string w = "secret";
  const char* buffer = w.data();
  const std::size_t cap = w.capacity();
  dudo_veru::wipe(w);
  EXPECT_TRUE(w.empty());
  for (std::size_t i = 0; i < cap; ++i) EXPECT_EQ(buffer[i], 0);
}

TEST(Wiping, NoFreedBlockHoldsATypedPassword) {
  using dudo_veru::keys::Key;
  using dudo_veru::keys::KeyEvent;
  struct Case {
    const char* name;
    bool secure;
    int path;  // 0 typing and drop, 1 undo and redo, 2 a key event dropped, 3 a composition
  };
  const Case cases[] = {
      {"typed into a plain model, then dropped", false, 0}, {"typed into a secure model", true, 0},
      {"undone and redone", false, 1},                     {"a key event dropped", false, 2},
      {"composed and committed", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_alloc::watch_frees("HUNTER2");
    {
      TextEdit e("pre ");
      if (c.secure) e.set_secure(true);
      KeyEvent ev;
      ev.key.v = Key::Text{dudo_veru::Wiped("HUNTER2")};
      if (c.path == 2) {
        KeyEvent copy = ev;
        (void)copy;
      } else if (c.path == 3) {
        e.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Preedit{dudo_veru::Wiped("HUNTER"), std::nullopt, {}}});
        e.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Preedit{dudo_veru::Wiped("HUNTER2"), std::nullopt, {}}});
        (void)e.display();
        e.ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Commit{dudo_veru::Wiped("HUNTER2")}});
      } else {
        e.key_in(ev, nullptr);
        for (const char* more : {"!", "?", "#"}) {
          KeyEvent k;
          k.key.v = Key::Text{dudo_veru::Wiped(more)};
          e.key_in(k, nullptr);
        }
        (void)e.display();
        if (c.path == 1) {
          e.undo();
          e.redo();
          e.undo();
        }
      }
    }
    EXPECT_EQ(test_alloc::unwatch(), 0u);
  }
}

}  // namespace
