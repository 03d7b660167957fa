#include <veda/el/isolates.hpp>
#include <veda/el/text_spec.hpp>

#include <gtest/gtest.h>

#include <base/testing/alloc_count.hpp>

#include <string>

namespace el = veda::el;
using el::text_spec::TextSpec;
using rivi_rodu::TextRange;

namespace {

rivi_rodu::layout::span::Span xform_span(std::uint32_t start, std::uint32_t end) {
  rivi_rodu::layout::span::Span s;
  s.range = TextRange{start, end};
  return s;
}

TEST(TextTransforms, CaseMapsRangesAndCopiesTheSource) {
  TextSpec spec;
  spec.text = "a\xc3\x9f" "b";  // aßb
  spec.spans = {xform_span(1, 3)};
  spec.text_case = 0;
  spec.shape_key = std::pair{1.0f, std::uint64_t{9}};
  spec.apply_case();
  EXPECT_EQ(spec.text, "ASSB");
  EXPECT_EQ(spec.spans[0].range, (TextRange{1, 3}));  // both shown characters
  EXPECT_FALSE(spec.shape_key);
  ASSERT_TRUE(spec.source_map);
  EXPECT_EQ(spec.source_map->source, "a\xc3\x9f" "b");
  EXPECT_EQ(spec.copy_slice(1, 3), "\xc3\x9f");
  EXPECT_EQ(spec.copy_slice(0, 4), "a\xc3\x9f" "b");
  EXPECT_EQ(spec.source_slice(0, 1), "a");

  TextSpec lower;
  lower.text = "\xc3\x89T\xc3\x89";  // ÉTÉ
  lower.text_case = 1;
  lower.apply_case();
  EXPECT_EQ(lower.text, "\xc3\xa9t\xc3\xa9");

  TextSpec secret;
  secret.text = "Secret";
  secret.secure = true;
  secret.text_case = 0;
  secret.apply_case();
  EXPECT_EQ(secret.text, "Secret");
  EXPECT_EQ(secret.text_case, 2);
  EXPECT_FALSE(secret.copy_slice(0, 2));
}

TEST(TextTransforms, RingsSplitRuns) {
  TextSpec spec;
  spec.text = "abcdefghij";
  spec.spans = {xform_span(0, 10)};
  spec.cold.deref_mut().rings = {{3, 6}};
  spec.apply_case();
  ASSERT_EQ(spec.spans.size(), 3u);
  EXPECT_EQ(spec.spans[0].range, (TextRange{0, 3}));
  EXPECT_EQ(spec.spans[1].range, (TextRange{3, 6}));
  EXPECT_EQ(spec.spans[2].range, (TextRange{6, 10}));
  EXPECT_FALSE(spec.source_map);
}

TEST(TextTransforms, IsolateMarksMapRanges) {
  struct Case {
    std::vector<el::isolates::IsolateMark> marks;
    std::uint32_t start, end;
    std::pair<std::uint32_t, std::uint32_t> mapped;
  };
  const Case cases[] = {
      {{{0, 2, 2}}, 0, 2, {3, 5}}, {{{0, 2, 2}}, 0, 0, {3, 3}}, {{{1, 3, 0}}, 0, 2, {0, 5}},
      {{{1, 3, 0}}, 2, 3, {5, 6}}, {{{1, 3, 0}}, 0, 1, {0, 1}}, {{{1, 3, 0}}, 1, 1, {4, 4}},
      {{{1, 3, 0}}, 3, 3, {9, 9}}, {{}, 4, 2, {4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    EXPECT_EQ((el::isolates::Marks{c.marks}.range(c.start, c.end)), c.mapped);
  }

  TextSpec spec;
  spec.text = "ab";
  spec.spans = {xform_span(0, 2), xform_span(0, 0)};
  spec.cold.deref_mut().isolate_marks = {{0, 2, 2}};
  spec.apply_isolates();
  EXPECT_EQ(spec.text, "\u2068ab\u2069");
  EXPECT_EQ(spec.spans[0].range, (TextRange{3, 5}));
  EXPECT_EQ(spec.spans[1].range, (TextRange{3, 3}));
  EXPECT_EQ(spec.cold->copy_skip, (std::vector<el::text_spec::Range>{{0, 3}, {5, 8}}));
  EXPECT_TRUE(spec.cold->isolate_marks.empty());
  EXPECT_EQ(spec.copy_slice(0, 8), "ab");
}

TEST(TextTransforms, ChipsGetFirstStrongIsolatesOnlyWhereSound) {
  struct Case {
    const char* name;
    std::string text;
    TextRange chip;
    bool image;
    std::string shown;
  };
  const Case cases[] = {
      {"a chip", "x chip y", {2, 6}, false, "x \u2068chip\u2069 y"},
      {"already isolated", "x \u2068chip\u2069 y", {5, 9}, false, "x \u2068chip\u2069 y"},
      {"with an image", "x chip y", {2, 6}, true, "x chip y"},
      {"beyond the text", "x chip", {2, 40}, false, "x chip"},
      {"off a character boundary", "\xc3\xa9t\xc3\xa9", {1, 3}, false, "\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextSpec spec;
    spec.text = c.text;
    rivi_rodu::layout::span::PillChip chip;
    chip.range = c.chip;
    if (c.image) {
      chip.content = zevo_zovi::Rc<rivi_rodu::layout::span::ChipContent>::make();
      chip.content.make_mut().fixed_box = std::array<float, 3>{16, 0, 0};
    }
    spec.cold.deref_mut().pills.push_back(chip);
    spec.apply_isolates();
    EXPECT_EQ(spec.text, c.shown);
  }
  // A chip overlapping a program's mark is skipped; the mark still applies.
  TextSpec both;
  both.text = "abcdef";
  both.cold.deref_mut().isolate_marks = {{0, 3, 1}};
  rivi_rodu::layout::span::PillChip chip;
  chip.range = TextRange{2, 5};
  both.cold.deref_mut().pills.push_back(chip);
  both.apply_isolates();
  EXPECT_EQ(both.text, "\u2067abc\u2069def");
  EXPECT_EQ(both.cold->pills[0].range, (TextRange{5, 11}));
}

TEST(TextTransformsDeathTest, ProgramMarksMustFitTheText) {
  TextSpec spec;
  spec.text = "ab";
  spec.cold.deref_mut().isolate_marks = {{0, 5, 0}};
  EXPECT_DEATH(spec.apply_isolates(), "isolate marks must be sorted, disjoint and on character boundaries");
}

TEST(TextTransforms, ConcealShowsTwelveBulletsAndWipes) {
  const std::string secret = "correct horse battery staple";  // long enough to live on the heap
  TextSpec spec;
  spec.secure = true;
  spec.text = secret;
  spec.wrap = true;
  spec.max_lines = 2;
  spec.spans = {xform_span(0, 3)};
  spec.source_map = zevo_zovi::Boxed<el::text_spec::SourceMap>::make();
  spec.source_map->source = secret;
  spec.cold.deref_mut().copy_skip = {{0, 1}};
  test_alloc::watch_frees("horse battery");
  spec.conceal();
  EXPECT_EQ(test_alloc::unwatch(), 0u);  // no freed buffer still holds the secret
  EXPECT_EQ(spec.text.size(), 36u);
  EXPECT_EQ(spec.text.substr(0, 3), "\u2022");
  EXPECT_FALSE(spec.source_map);
  EXPECT_TRUE(spec.spans.empty());
  EXPECT_TRUE(spec.cold->copy_skip.empty());
  EXPECT_FALSE(spec.wrap);
  EXPECT_FALSE(spec.max_lines);

  TextSpec empty;
  empty.secure = true;
  empty.conceal();
  EXPECT_EQ(empty.text, "");
  TextSpec open;
  open.text = "shown";
  open.conceal();
  EXPECT_EQ(open.text, "shown");
}

TEST(TextTransforms, ShapeKeysAndParagraphs) {
  TextSpec spec;
  spec.text = "hello";
  spec.direction = 1;
  spec.key_shape(2);
  const auto ltr = spec.shape_key;
  spec.rtl = true;
  spec.key_shape(2);
  ASSERT_TRUE(ltr && spec.shape_key);
  EXPECT_NE(ltr->second, spec.shape_key->second);
  EXPECT_EQ(spec.shape_key->first, 2.0f);
  EXPECT_EQ(spec.as_text_input(false, 2).cached_tag, 1);
  EXPECT_EQ(spec.as_text_input(false, 1).cached_tag, 0);
  spec.direction = 2;  // automatic: the Latin text decides, whatever rtl says
  spec.key_shape(2);
  EXPECT_EQ(spec.shape_key, ltr);
  spec.secure = true;
  spec.key_shape(2);
  EXPECT_FALSE(spec.shape_key);

  struct Case {
    const char* name;
    bool allow, paragraphs, wrap;
    const char* text;
    bool by_paragraph;
  };
  const Case cases[] = {
      {"neither allowed nor asked", false, false, true, "a\nb", false},
      {"allowed, with a line feed", true, false, true, "a\nb", true},
      {"allowed, one line", true, false, true, "ab", false},
      {"asked", false, true, true, "ab", true},
      {"not wrapping", true, true, false, "a\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextSpec t;
    t.text = c.text;
    t.paragraphs = c.paragraphs;
    t.wrap = c.wrap;
    EXPECT_EQ(t.by_paragraph(c.allow), c.by_paragraph);
    EXPECT_EQ(t.as_text_input(c.allow, 1).by_paragraph, c.by_paragraph);
  }
}

}  // namespace
