#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

namespace {

using dudo_veru::LineMode;
using dudo_veru::TextEdit;
using dudo_veru::model::Mark;
using dudo_veru::model::MarkRange;
using rivi_rodu::block::Block;

TEST(Paste, RichOrPlain) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t at;
    std::vector<Block> blocks;
    bool rich;
    LineMode mode;
    std::uint16_t allowed_marks;  // 0: all
    const char* html;
    const char* plain;
    bool pills;
    const char* want_text;
    std::vector<MarkRange> want_marks;
    std::vector<Block> want_blocks;
    std::vector<std::uint32_t> want_soft;
  };
  const Mark bold{Mark::Bold{}};
  const Block P{}, B{1, 0};
  const Case cases[] = {
      {"nothing rich in the fragment: plain", "", 0, {}, true, LineMode::Multi, 0, "<p>hello</p>", "hello", false, "hello", {},
       {P}, {}},
      {"bold comes along", "", 0, {}, true, LineMode::Multi, 0, "<b>hi</b>", "hi", false, "hi", {{bold, 0, 2}}, {P}, {}},
      {"a model without bold gets plain text", "", 0, {}, true, LineMode::Multi, 0b10, "<b>hi</b>", "hi", false, "hi", {},
       {P}, {}},
      {"a plain model gets plain text", "", 0, {}, false, LineMode::Multi, 0, "<b>hi</b>", "hi", false, "hi", {}, {P}, {}},
      {"no plain text: the fragment's text", "", 0, {}, false, LineMode::Multi, 0, "<b>hi</b>", "", false, "hi", {}, {P}, {}},
      {"into code: plain", "x", 1, {{4, 0}}, true, LineMode::Multi, 0, "<b>hi</b>", "hi", false, "xhi", {}, {{4, 0}}, {}},
      {"a list at an empty line", "", 0, {}, true, LineMode::Multi, 0, "<ul><li>a</li><li>b</li></ul>", "a\nb", false, "a\nb",
       {}, {B, B}, {}},
      {"a list in the middle of a line", "xy", 1, {}, true, LineMode::Multi, 0, "<ul><li>a</li><li>b</li></ul>", "a\nb", false,
       "xa\nby", {}, {P, B}, {}},
      {"a soft break lands at its line", "1\n2\n3\n", 6, {}, true, LineMode::Multi, 0, "<i>x</i><br>y", "x\ny", false,
       "1\n2\n3\nx\ny", {{Mark{Mark::Italic{}}, 6, 7}}, {P, P, P, P, P}, {4}},
      {"x<br>y with the same plain text is plain", "", 0, {}, true, LineMode::Multi, 0, "x<br>y", "x\ny", false, "x\ny", {},
       {P, P}, {}},
      {"a single-line model flattens", "", 0, {}, true, LineMode::Single, 0, "<p>a</p><p>b</p><b>c</b>", "a b c", false,
       "a b c", {{bold, 4, 5}}, {P}, {}},
      {"pills go by default", "", 0, {}, true, LineMode::Multi, 0, "<span data-pill=\"alpha\">Alpha</span>", "Alpha", false,
       "Alpha", {}, {P}, {}},
      {"and stay when asked", "", 0, {}, true, LineMode::Multi, 0, "<span data-pill=\"alpha\">Alpha</span>", "Alpha", true,
       "Alpha", {{Mark{Mark::Pill{"alpha"}}, 0, 5}}, {P}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e{std::string_view(c.text)};
    e.rich = c.rich;
    e.line_mode = c.mode;
    if (!c.blocks.empty()) e.blocks = c.blocks;
    if (c.allowed_marks) e.allowed_marks = c.allowed_marks;
    e.set_caret(c.at);
    const auto out = c.pills ? e.paste_html_with_pills(c.html, c.plain) : e.paste_html(c.html, c.plain);
    EXPECT_EQ(out, dudo_veru::EditOutcome{});
    EXPECT_EQ(e.text.view(), c.want_text);
    EXPECT_EQ(e.marks, c.want_marks);
    EXPECT_EQ(e.blocks, c.want_blocks);
    EXPECT_EQ(e.soft_breaks, c.want_soft);
    EXPECT_EQ(e.history->undo.size(), 1u);  // one step
    EXPECT_FALSE(e.typing);
  }
}

TEST(Paste, SecureModels) {
  TextEdit e("pw");
  e.line_mode = LineMode::Single;
  e.set_secure(true);
  e.set_caret(1);
  e.paste_html("<b>rich</b>", "plain");
  EXPECT_EQ(e.text.view(), "pplainw");

  TextEdit multi("secret");
  multi.line_mode = LineMode::Multi;
  multi.set_secure(true);
  multi.replace(6, 6, "!", dudo_veru::history::EditKind::Type);  // edited: no longer replaced whole
  multi.set_caret(2);
  multi.paste("x");
  EXPECT_EQ(multi.text.view(), "!x");  // appends at the end
  multi.set_selection(0, 1);
  multi.paste("y");
  EXPECT_EQ(multi.text.view(), "y");  // any selection is all of it
}

TEST(Ime, ClausesTargetAndWindow) {
  TextEdit e("abc");
  dudo_veru::ime::Ime::Preedit p;
  p.text = dudo_veru::Wiped("123456789");
  p.cursor = std::pair<std::size_t, std::size_t>{2, 5};
  p.clauses = {{{0, 10}, false}};  // past the end: dropped
  e.ime(dudo_veru::ime::Ime{p});
  ASSERT_TRUE(e.is_composing());
  EXPECT_EQ(e.preedit_clauses(), (std::vector<dudo_veru::ime::Clause>{{{0, 2}, false}, {{2, 5}, true}, {{5, 9}, false}}));
  EXPECT_EQ(e.preedit_target(), (std::pair<std::size_t, std::size_t>{2, 5}));
  p.cursor = std::pair<std::size_t, std::size_t>{0, 9};
  p.clauses.clear();
  e.ime(dudo_veru::ime::Ime{p});
  EXPECT_EQ(e.preedit_clauses(), (std::vector<dudo_veru::ime::Clause>{{{0, 9}, true}}));
  EXPECT_FALSE(e.ime_text());  // none while composing
  EXPECT_TRUE(e.finish_composition());
  EXPECT_EQ(e.text.view(), "abc123456789");
  EXPECT_FALSE(e.finish_composition());

  TextEdit big(std::string(5000, 'x'));
  big.set_caret(3000);
  const auto w = big.ime_text();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->start, 1976u);
  EXPECT_EQ(w->text.size(), 4024u - 1976u);
  EXPECT_EQ(w->selection_start, 1024u);
  TextEdit para("one\ntwo\nthree");
  para.set_caret(5);
  const auto pw = para.ime_text();
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->text.view(), "two");
  EXPECT_EQ(pw->start, 4u);
}

}  // namespace
