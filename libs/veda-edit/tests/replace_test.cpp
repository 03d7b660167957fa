#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

namespace {

using dudo_veru::LineMode;
using dudo_veru::TextEdit;
using dudo_veru::history::EditKind;
using dudo_veru::model::Mark;
using dudo_veru::model::MarkRange;
using rivi_rodu::block::Block;

Mark strong() { return Mark{Mark::Bold{}}; }
Mark to(const char* a) { return Mark{Mark::Link{a}}; }
Mark chip(const char* l) { return Mark{Mark::Pill{l}}; }

TEST(Replace, MarksPillsBlocksAndSoftBreaks) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Block> blocks;
    std::vector<MarkRange> marks;
    std::vector<std::uint32_t> soft;
    std::size_t anchor, caret;
    const char* typed;
    const char* want_text;
    std::vector<Block> want_blocks;
    std::vector<MarkRange> want_marks;
    std::vector<std::uint32_t> want_soft;
  };
  const Case cases[] = {
      {"typing inside bold extends it", "abcdefghij", {}, {{strong(), 0, 10}}, {}, 5, 5, "x", "abcdexfghij", {{}},
       {{strong(), 0, 11}}, {}},
      {"typing over part of a link keeps one link", "abcdefghij", {}, {{to("/a"), 0, 10}}, {}, 3, 7, "xy", "abcxyhij", {{}},
       {{to("/a"), 0, 8}}, {}},
      {"typing inside a pill goes after it", "abcdef", {}, {{chip("p"), 1, 4}}, {}, 2, 2, "x", "abcdxef", {{}},
       {{chip("p"), 1, 4}}, {}},
      {"deleting into a pill deletes all of it", "abcdef", {}, {{chip("p"), 2, 5}}, {}, 0, 3, "", "f", {{}}, {}, {}},
      {"deleting an empty line keeps the next line's block", "a\n\nq", {{}, {}, {3, 0}}, {}, {}, 2, 3, "", "a\nq",
       {{}, {3, 0}}, {}, {}},
      {"joining two lines keeps the first line's block", "a\nq", {{1, 0}, {3, 0}}, {}, {}, 1, 2, "", "aq", {{1, 0}}, {}, {}},
      {"a line feed in code adds code", "ab", {{4, 0}}, {}, {}, 1, 1, "\n", "a\nb", {{4, 0}, {4, 0}}, {}, {}},
      {"a line feed in a bullet adds a paragraph", "ab", {{1, 0}}, {}, {}, 1, 1, "\n", "a\nb", {{1, 0}, {}}, {}, {}},
      {"a soft break after the edit moves with its line", "a\nb\nc", {{1, 0}, {1, 0}, {1, 0}}, {}, {2}, 0, 0, "x\n",
       "x\na\nb\nc", {{1, 0}, {}, {1, 0}, {1, 0}}, {}, {3}},
      {"soft breaks in removed lines go", "a\nb\nc", {{1, 0}, {1, 0}, {1, 0}}, {}, {1, 2}, 0, 4, "", "c", {{1, 0}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e{std::string_view(c.text)};
    e.rich = true;
    if (!c.blocks.empty()) e.blocks = c.blocks;
    e.marks = c.marks;
    e.soft_breaks = c.soft;
    e.sync_invariants();
    e.replace(c.anchor, c.caret, c.typed, EditKind::Type);
    EXPECT_EQ(e.text.view(), c.want_text);
    EXPECT_EQ(e.blocks, c.want_blocks);
    EXPECT_EQ(e.marks, c.want_marks);
    EXPECT_EQ(e.soft_breaks, c.want_soft);
  }
}

TEST(Replace, TheSameTextOnlyMovesTheCaret) {
  TextEdit e("abcdef");
  e.replace(1, 3, "bc", EditKind::Type);
  EXPECT_EQ(e.caret, 3u);
  EXPECT_TRUE(e.history->undo.empty());
  e.rich = true;
  e.set_caret(2);
  e.toggle_mark(strong());
  e.set_selection(2, 3);
  e.typing = dudo_veru::typing::Typing{{strong()}, 2, 3};
  e.replace(2, 3, "c", EditKind::Type);  // a pending style goes the full way
  EXPECT_EQ(e.marks, (std::vector<MarkRange>{{strong(), 2, 3}}));
}

TEST(Replace, Sanitize) {
  struct Case {
    const char* name;
    bool secure;
    LineMode mode;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"single drops tabs and breaks", false, LineMode::Single, "a\tb\r\nc", "abc"},
      {"multi keeps the tab, folds CR LF", false, LineMode::Multi, "a\tb\r\nc", "a\tb\nc"},
      {"multi keeps a lone CR", false, LineMode::Multi, "a\rb", "a\rb"},
      {"secure multi turns a lone CR into LF", true, LineMode::Multi, "a\rb\x01\xE2\x80\xA8", "a\nb"},
      {"secure auto is single", true, LineMode::Auto, "a\nb", "ab"},
      {"single drops C1 and separators", false, LineMode::Single, "a\xC2\x85\xE2\x80\xA9" "b", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextEdit::sanitize(c.secure, c.mode, c.in).view(), c.out);
  }
}

TEST(Replace, FirstEditOfAConcealedSecretReplacesAll) {
  struct Case {
    const char* name;
    LineMode mode;
    bool conceal;
    const char* keys[3];
    const char* want;
  };
  const Case cases[] = {
      {"multi-line: the first letter replaces six", LineMode::Multi, false, {"x", "y", nullptr}, "xy"},
      {"a concealed single-line model is no different", LineMode::Single, true, {"x", nullptr, nullptr}, "x"},
      {"nor an automatic one", LineMode::Auto, true, {"x", "y", nullptr}, "xy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e("secret");
    e.line_mode = c.mode;
    e.set_secure(true);
    if (c.conceal) e.conceal();
    for (const char* k : c.keys) {
      if (k == nullptr) break;
      e.replace(e.caret, e.caret, k, EditKind::Type);
    }
    EXPECT_EQ(e.text.view(), c.want);
  }
  // After the whole text is set again, the next key replaces everything once more.
  TextEdit e("secret");
  e.line_mode = LineMode::Multi;
  e.set_secure(true);
  e.replace(6, 6, "x", EditKind::Type);
  e.replace_text(dudo_veru::Wiped("fresh"));
  e.replace(5, 5, "z", EditKind::Type);
  EXPECT_EQ(e.text.view(), "z");
  // A revealed single-line secret edits in place.
  TextEdit shown("secret");
  shown.line_mode = LineMode::Single;
  shown.set_secure(true);
  shown.revealed = true;
  shown.replace(6, 6, "!", EditKind::Type);
  EXPECT_EQ(shown.text.view(), "secret!");
}

TEST(Marks, TypingStyleAndToggling) {
  TextEdit e("bold plain");
  e.rich = true;
  e.marks = {{strong(), 0, 4}};
  e.set_caret(4);
  e.replace(4, 4, "x", EditKind::Type);  // the end of a bold run is bold
  EXPECT_EQ(e.marks, (std::vector<MarkRange>{{strong(), 0, 5}}));
  e.toggle_mark(strong());  // here it makes the next text plain
  e.replace(5, 5, "y", EditKind::Type);
  EXPECT_EQ(e.marks, (std::vector<MarkRange>{{strong(), 0, 5}}));
  e.set_caret(0);
  e.replace(0, 0, "z", EditKind::Type);  // before a run that starts here: plain
  EXPECT_EQ(e.marks, (std::vector<MarkRange>{{strong(), 1, 6}}));

  TextEdit para("bold\nnext");
  para.rich = true;
  para.marks = {{strong(), 0, 4}};
  para.set_caret(5);
  para.replace(5, 5, "x", EditKind::Type);  // nothing is inherited at a paragraph start
  EXPECT_EQ(para.marks, (std::vector<MarkRange>{{strong(), 0, 4}}));

  TextEdit sel("abcdefgh");
  sel.rich = true;
  sel.marks = {{strong(), 0, 8}};
  sel.set_selection(2, 5);
  sel.toggle_mark(strong());  // all bold: removed from the selection only
  EXPECT_EQ(sel.marks, (std::vector<MarkRange>{{strong(), 0, 2}, {strong(), 5, 8}}));
  sel.set_selection(1, 4);
  sel.toggle_mark(strong());  // partly bold: all of it
  EXPECT_EQ(sel.marks, (std::vector<MarkRange>{{strong(), 0, 4}, {strong(), 5, 8}}));
  EXPECT_EQ(sel.history->undo.size(), 2u);  // one step each
  sel.set_caret(3);
  sel.set_mark(Mark{Mark::Italic{}});  // at a caret: only the typing style
  EXPECT_EQ(sel.history->undo.size(), 2u);

  TextEdit links("abc");
  links.rich = true;
  links.set_caret(1);
  links.toggle_mark(to("/a"));
  links.toggle_mark(to("/b"));  // another address replaces
  ASSERT_TRUE(links.typing);
  EXPECT_EQ(links.typing->marks, (std::vector<Mark>{to("/b")}));

  TextEdit no_code("abc");
  no_code.allowed_marks = 0b1111;
  no_code.set_selection(0, 2);
  no_code.set_mark(Mark{Mark::Code{}});
  EXPECT_TRUE(no_code.marks.empty());
}

TEST(Blocks, Operations) {
  TextEdit e("ab\ncd\nef");
  e.rich = true;
  e.set_selection(1, 6);  // ends right after the line feed of paragraph 1
  EXPECT_EQ(e.selected_line_range(), (std::pair<std::size_t, std::size_t>{0, 1}));
  e.set_block(1, 7);
  EXPECT_EQ(e.blocks, (std::vector<Block>{{1, 3}, {1, 3}, {}}));
  e.set_block(3, 7);
  EXPECT_EQ(e.blocks[0], (Block{3, 7}));
  EXPECT_EQ(e.line_range(9), (std::pair<std::size_t, std::size_t>{8, 8}));
  e.set_selection(0, 0);
  e.marks = {{strong(), 0, 2}};
  e.typing = dudo_veru::typing::Typing{{strong()}, 0, 0};
  e.set_block(4, 0);
  EXPECT_TRUE(e.marks.empty());
  EXPECT_FALSE(e.typing);
  const std::size_t steps = e.history->undo.size();
  e.set_block(1, 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(e.indent_list());  // it held a list item each time
  EXPECT_EQ(e.blocks[0], (Block{1, 3}));
  EXPECT_EQ(e.history->undo.size(), steps + 4);  // the fourth indent recorded nothing

  TextEdit single("a");
  single.line_mode = dudo_veru::LineMode::Single;
  single.set_block(1, 0);
  single.insert_newline(0, 0, false);
  EXPECT_FALSE(single.indent_list());
  EXPECT_EQ(single.text.view(), "a");
  EXPECT_EQ(single.blocks, (std::vector<Block>{{}}));

  TextEdit soft("ab");
  soft.rich = true;
  soft.set_caret(1);
  soft.insert_newline(0, 0, true);
  const auto ps = soft.paragraphs();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_TRUE(ps[1].soft);
  EXPECT_EQ(ps[1].start, 2u);
}

}  // namespace
