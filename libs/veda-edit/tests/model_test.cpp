#include <dudo_veru/caret_motion.hpp>
#include <dudo_veru/replace.hpp>
#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using dudo_veru::TextEdit;
using dudo_veru::model::Mark;
using dudo_veru::model::MarkRange;
using rivi_rodu::block::Block;

Mark bold() { return Mark{Mark::Bold{}}; }
Mark italic() { return Mark{Mark::Italic{}}; }
Mark link(const char* a) { return Mark{Mark::Link{a}}; }
Mark pill(const char* l) { return Mark{Mark::Pill{l}}; }

TEST(Model, Synchronisation) {
  TextEdit empty;
  empty.sync_invariants();
  EXPECT_EQ(empty.blocks, (std::vector<Block>{{}}));

  const TextEdit lines("a\nb\n");
  EXPECT_EQ(lines.blocks.size(), 3u);
  EXPECT_EQ(lines.caret, 4u);

  TextEdit soft("a\nb\nc\nd\ne");
  soft.soft_breaks = {3, 1, 3, 0, 9};
  soft.sync_invariants();
  EXPECT_EQ(soft.soft_breaks, (std::vector<std::uint32_t>{1, 3}));

  TextEdit quote("q");
  quote.blocks = {{3, 0}};
  quote.allowed_blocks = 0b1;
  quote.sync_invariants();
  EXPECT_EQ(quote.blocks, (std::vector<Block>{{}}));

  TextEdit secret("ab\ncd");
  secret.marks = {{bold(), 0, 2}};
  secret.soft_breaks = {1};
  secret.typing = dudo_veru::typing::Typing{{bold()}, 5, 5};
  secret.secure = true;
  secret.sync_invariants();
  EXPECT_TRUE(secret.marks.empty());
  EXPECT_TRUE(secret.blocks.empty());
  EXPECT_TRUE(secret.soft_breaks.empty());
  EXPECT_FALSE(secret.typing);

  const auto parts = TextEdit::from_parts(dudo_veru::Wiped("a\nb"), {}, {{2, 7}, {1, 2}});
  EXPECT_EQ(parts.blocks, (std::vector<Block>{{2, 3}, {1, 2}}));
}

TEST(Model, SelectionIsClampedFlooredAndKeptOutOfPills) {
  TextEdit e("\xC3\xA9");  // one two-byte letter
  e.set_caret(1);
  EXPECT_EQ(e.caret, 0u);
  TextEdit three("abc");
  three.set_caret(7);
  EXPECT_EQ(three.caret, 3u);

  struct Case {
    const char* name;
    std::size_t anchor, caret;
    std::size_t want_anchor, want_caret;
  };
  // A pill over [1, 6) and one over [8, 10) in "abcdefghijk".
  const Case cases[] = {
      {"caret at 3 goes to the nearer start", 3, 3, 1, 1},
      {"caret at 4 goes to the end", 4, 4, 6, 6},
      {"a forward selection grows over both pills", 3, 9, 1, 10},
      {"a backward one too", 9, 3, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit m("abcdefghijk");
    m.marks = {{pill("p"), 1, 6}, {pill("q"), 8, 10}};
    m.set_selection(c.anchor, c.caret);
    EXPECT_EQ(m.anchor, c.want_anchor);
    EXPECT_EQ(m.caret, c.want_caret);
  }
  TextEdit even("abcde");
  even.marks = {{pill("p"), 1, 5}};
  even.set_caret(3);  // the midpoint of an even pill goes to its end
  EXPECT_EQ(even.caret, 5u);

  TextEdit m("abcdefgh");
  m.marks = {{pill("p"), 2, 6}};
  m.set_caret(0);
  m.set(4, false);  // from before the pill: its end
  EXPECT_EQ(m.caret, 6u);
  m.set(3, false);  // from after: its start
  EXPECT_EQ(m.caret, 2u);
  m.set_caret(7);
  m.set(4, true);  // extending keeps the anchor
  EXPECT_EQ(m.anchor, 7u);
  EXPECT_EQ(m.caret, 2u);
}

TEST(Model, NormalizeMarks) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Block> blocks;
    std::vector<MarkRange> marks;
    std::vector<MarkRange> want;
  };
  const Case cases[] = {
      {"touching bold joins", "abcdef", {}, {{bold(), 0, 3}, {bold(), 3, 6}}, {{bold(), 0, 6}}},
      {"different kinds stay apart", "abcdef", {}, {{italic(), 0, 3}, {bold(), 3, 6}}, {{italic(), 0, 3}, {bold(), 3, 6}}},
      {"a later link cuts an earlier one", "abcdefghij", {}, {{link("/a"), 0, 10}, {link("/b"), 3, 5}},
       {{link("/a"), 0, 3}, {link("/b"), 3, 5}, {link("/a"), 5, 10}}},
      {"links to one address join", "abcdef", {}, {{link("/a"), 0, 3}, {link("/a"), 2, 6}}, {{link("/a"), 0, 6}}},
      {"an overlapping pill goes", "abcdef", {}, {{pill("x"), 0, 4}, {pill("y"), 2, 6}}, {{pill("x"), 0, 4}}},
      {"a pill over a line feed goes", "ab\ncd", {}, {{pill("x"), 1, 4}}, {}},
      {"nothing lives in code", "ab\ncd\nef", {{}, {4, 0}, {}}, {{bold(), 0, 8}}, {{bold(), 0, 3}, {bold(), 6, 8}}},
      {"ends are floored and empty marks dropped", "\xC3\xA9x", {}, {{bold(), 1, 3}, {italic(), 0, 1}}, {{bold(), 0, 3}}},
      {"sorted by start, end and kind", "abcdef", {}, {{italic(), 2, 4}, {bold(), 2, 4}, {bold(), 0, 1}},
       {{bold(), 0, 1}, {bold(), 2, 4}, {italic(), 2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEdit e{std::string_view(c.text)};
    if (!c.blocks.empty()) e.blocks = c.blocks;
    e.marks = c.marks;
    e.normalize_marks();
    EXPECT_EQ(e.marks, c.want);
  }
  TextEdit no_code("abc");
  no_code.marks = {{Mark{Mark::Code{}}, 0, 2}};
  no_code.allowed_marks = 0b1111;
  no_code.sync_invariants();
  EXPECT_TRUE(no_code.marks.empty());
}

// A list that is already normal is left as it is without being rebuilt; every other list
// still is. A copy of the last mark appended changes no result but always forces the rebuild,
// so the two must agree on lists that are normal, nearly normal and anything but.
TEST(Model, NormalMarksAreKeptAndOthersRebuilt) {
  std::uint32_t seed = 113;
  const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  const std::string_view text = "ab\xC3\xA9 cd\nef gh\nij";
  const Mark kinds[] = {bold(), italic(), Mark{Mark::Code{}}, link("/a"), link("/b"), pill("p"), pill("q")};
  int kept = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<MarkRange> marks;
    const std::size_t n = 1 + next() % 4;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t a = next() % (text.size() + 2), b = a + 1 + next() % 5;
      marks.push_back({kinds[next() % 7], a, b});
    }
    if (next() % 2 == 0) {
      TextEdit once{text};
      once.marks = marks;
      once.normalize_marks();
      if (!once.marks.empty()) marks = once.marks;  // normal, or one change away from it
      if (next() % 2 == 0 && !marks.empty()) {
        MarkRange& m = marks[next() % marks.size()];
        m.end = std::max(m.start + 1, m.end + (next() % 3) - 1);
      }
    }
    TextEdit e{text};
    if (next() % 4 == 0) e.allowed_marks = 0b1011111;
    if (next() % 5 == 0) e.blocks.set(1, {4, 0});
    TextEdit rebuilt = e;
    e.marks = marks;
    marks.push_back(marks.back());
    rebuilt.marks = marks;
    const std::vector<MarkRange> before = e.marks;
    e.normalize_marks();
    rebuilt.normalize_marks();
    ASSERT_EQ(e.marks, rebuilt.marks) << round;
    kept += e.marks == before;
  }
  EXPECT_GT(kept, 300) << "few lists were normal already";
}

TEST(Model, TypingStyleLivesAtItsSelectionOnly) {
  TextEdit e("abc\ncode");
  e.rich = true;
  e.set_caret(2);
  e.toggle_mark(bold());
  ASSERT_TRUE(e.typing);
  e.sync_invariants();
  EXPECT_TRUE(e.typing);
  e.set_caret(1);
  EXPECT_FALSE(e.typing);
  e.blocks = {{}, {4, 0}};
  e.set_caret(6);
  e.toggle_mark(bold());
  EXPECT_FALSE(e.typing);  // never inside code
}

TEST(Model, CharacterSteps) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t at;
    std::size_t next, prev, backspace;
  };
  const Case cases[] = {
      {"a letter with an accent is one step, Backspace takes the accent", "ae\xCC\x81", 4, 4, 1, 2},
      {"CR LF is one step", "a\r\nb", 3, 4, 1, 1},
      {"a flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 8, 8, 0, 0},
      {"a skin tone", "x\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 9, 9, 1, 1},
      {"a Hangul syllable in parts loses its last part", "\xE1\x84\x80\xE1\x85\xA1", 6, 6, 0, 3},
      {"at the start", "ab", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dudo_veru::replace::next_char(c.text, c.at), c.next);
    EXPECT_EQ(dudo_veru::replace::prev_char(c.text, c.at), c.prev);
    EXPECT_EQ(dudo_veru::replace::prev_backspace(c.text, c.at), c.backspace);
  }
}

TEST(Model, WordSteps) {
  const TextEdit e("one, two");
  std::vector<std::size_t> forward;
  for (std::size_t p = 1; p < 8; p = e.next_word(p)) forward.push_back(e.next_word(p));
  EXPECT_EQ(forward, (std::vector<std::size_t>{3, 4, 8}));
  EXPECT_EQ(e.prev_word(8), 5u);
  EXPECT_EQ(e.prev_word(5), 3u);
  EXPECT_EQ(e.prev_word(3), 0u);

  using dudo_veru::caret_motion::Run;
  const auto rs = dudo_veru::caret_motion::runs("a_b  ,; x");
  ASSERT_EQ(rs.size(), 5u);
  EXPECT_EQ(rs[0].kind, Run::Word);
  EXPECT_EQ(rs[1].kind, Run::Space);
  EXPECT_EQ(rs[2].kind, Run::Punctuation);
  EXPECT_EQ(rs[2].end - rs[2].start, 2u);  // neighbouring punctuation merges

  TextEdit pills("ab cdef gh");
  pills.marks = {{pill("p"), 4, 7}};
  EXPECT_EQ(pills.next_word(3), 4u);  // stops in front of the pill
  EXPECT_EQ(pills.next_word(4), 7u);  // and jumps over it
  EXPECT_EQ(pills.prev_word(7), 4u);
  EXPECT_EQ(pills.prev_word(9), 8u);

  TextEdit hidden("abc def");
  hidden.secure = true;
  EXPECT_EQ(hidden.next_word(2), 7u);
  EXPECT_EQ(hidden.prev_word(5), 0u);
  hidden.caret = 4;
  EXPECT_EQ(hidden.line_edge(nullptr, true), 7u);
  EXPECT_EQ(hidden.line_edge(nullptr, false), 0u);
}

}  // namespace

namespace {

// The kept paragraph count follows every kind of edit.
TEST(Model, ParagraphCountFollowsEdits) {
  std::uint32_t seed = 26;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  dudo_veru::TextEdit e("one\ntwo");
  e.rich = true;
  for (int i = 0; i < 400; ++i) {
    const std::size_t len = e.text.size();
    const std::size_t a = len ? next() % (len + 1) : 0, b = len ? next() % (len + 1) : 0;
    e.set_selection(a, b);
    const auto [s, t] = e.range();
    switch (next() % 8) {
      case 0: e.replace(s, t, "x\ny", dudo_veru::history::EditKind::Type); break;
      case 1: e.replace(s, t, "", dudo_veru::history::EditKind::Delete); break;
      case 2: e.insert_newline(1, 0, next() % 2 == 0); break;
      case 3: e.undo(); break;
      case 4: e.redo(); break;
      case 5: e.set_block(static_cast<std::uint8_t>(next() % 5), 1); break;
      case 6: e.indent_list(); break;
      default: e.paste_html("<ul><li>a</li><li>b</li></ul>", "a\nb"); break;
    }
    const std::size_t want = dudo_veru::replace::count_newlines(e.text.view()) + 1;
    ASSERT_EQ(e.paragraph_count(), want) << i;
    ASSERT_EQ(e.blocks.size(), want) << i;
    // The block list's kind counts, which typing reads instead of the list.
    for (std::uint8_t k = 0; k <= 8; ++k) {
      const auto n = std::count_if(e.blocks.begin(), e.blocks.end(), [&](const Block& b) { return std::min<int>(b.kind, 8) == k; });
      ASSERT_EQ(e.blocks.count_of(k), static_cast<std::size_t>(n)) << i << " kind " << int(k);
    }
    ASSERT_EQ(e.paragraph_at(e.caret), dudo_veru::replace::count_newlines(e.text.view().substr(0, e.caret))) << i;
  }
}

// Copies of a block list share one buffer until one of them really writes.
TEST(BlockList, CopiesShareUntilOneWrites) {
  dudo_veru::BlockList a{{1, 2}, {}, {4, 0}, {9, 0}};
  EXPECT_FALSE(a.all_paragraphs());
  EXPECT_EQ(a.count_of(4), 1u);
  EXPECT_EQ(a.count_of(8), 1u);  // kinds from 8 on count together
  dudo_veru::BlockList b = a;
  b.set(1, {});
  b.insert(2, 0, {3, 0});
  b.erase(3, 3);
  b.resize(4);
  EXPECT_TRUE(b.shares_with(a)) << "writes that change nothing copy nothing";
  b.set(1, {4, 0});
  EXPECT_FALSE(b.shares_with(a));
  EXPECT_EQ(a, (std::vector<Block>{{1, 2}, {}, {4, 0}, {9, 0}}));
  EXPECT_EQ(a.count_of(4), 1u);
  EXPECT_EQ(b.count_of(4), 2u);
  EXPECT_NE(a, b);
  b.erase(0, 4);
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b.all_paragraphs());
  b.resize(3, {2, 1});
  b.push_back({});
  EXPECT_EQ(b, (std::vector<Block>{{2, 1}, {2, 1}, {2, 1}, {}}));
  EXPECT_EQ(b.count_of(2), 3u);
  EXPECT_EQ(b.count_of(0), 1u);
  dudo_veru::BlockList c = std::move(b);
  EXPECT_EQ(c.count_of(2), 3u);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): a moved list is left empty
  EXPECT_TRUE(b.all_paragraphs());
  EXPECT_EQ(b.count_of(2), 0u);
}

// Typing keeps the undo record's block lists on the model's own buffer: a keystroke copies
// no list, and a new paragraph copies it once, leaving the recorded list as it was.
TEST(BlockList, TypingSharesTheRecordedBlocks) {
  dudo_veru::TextEdit e = dudo_veru::TextEdit::from_parts(dudo_veru::Wiped("one\ntwo\nthree"), {},
                                                          {{1, 0}, {}, {3, 0}});
  e.set_caret(3);
  for (const char* k : {"a", "b", "c"}) e.replace(e.caret, e.caret, k, dudo_veru::history::EditKind::Type);
  ASSERT_EQ(e.history->undo.size(), 1u);
  EXPECT_TRUE(e.history->undo.back().before.blocks.shares_with(e.blocks));
  EXPECT_TRUE(e.history->undo.back().after.blocks.shares_with(e.blocks));
  e.insert_newline(1, 0, false);
  ASSERT_EQ(e.history->undo.size(), 1u);  // the line break joins the typing
  EXPECT_FALSE(e.history->undo.back().before.blocks.shares_with(e.blocks));
  EXPECT_TRUE(e.history->undo.back().after.blocks.shares_with(e.blocks));
  EXPECT_EQ(e.history->undo.back().before.blocks, (std::vector<Block>{{1, 0}, {}, {3, 0}}));
  EXPECT_EQ(e.blocks, (std::vector<Block>{{1, 0}, {1, 0}, {}, {3, 0}}));
  e.undo();
  EXPECT_EQ(e.text.view(), "one\ntwo\nthree");
  EXPECT_EQ(e.blocks, (std::vector<Block>{{1, 0}, {}, {3, 0}}));
}

}  // namespace
