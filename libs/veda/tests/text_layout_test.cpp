#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/text_layout.hpp>

#include <rivi_rodu/layout/shape.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>

#include <dudo_veru/text_edit.hpp>

#include <gtest/gtest.h>

namespace {

namespace tl = veda::runtime::commit::text_layout;
using rivi_rodu::TextRange;
using veda::el::text_spec::TextSpec;

TEST(ElisionMap, RangesFollowTheCut) {
  // Bytes [5, 12) of the source are replaced by the three-byte ellipsis.
  const veda::runtime::types::Elision cut{5, 12};
  struct Case {
    const char* name;
    TextRange source, elided;
  };
  const Case cases[] = {
      {"ends in the head", {0, 5}, {0, 5}},
      {"starts in the tail", {13, 15}, {9, 11}},
      {"head into the removed middle covers the ellipsis", {2, 8}, {2, 8}},
      {"head into the tail", {2, 14}, {2, 10}},
      {"from the cut into the tail", {5, 14}, {5, 10}},
      {"middle into the tail", {7, 14}, {8, 10}},
      {"wholly in the middle", {6, 10}, {8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tl::Elision::map(cut, c.source), c.elided);
  }
  // A span in the middle stays (empty) so that styles keep their places; a highlight goes.
  rivi_rodu::layout::span::Span span;
  span.range = {6, 10};
  EXPECT_EQ(tl::Elision::spans(cut, std::vector{span}).size(), 1u);
  rivi_rodu::layout::span::TextHighlight h;
  h.range = {6, 10};
  EXPECT_TRUE(tl::Elision::highlights(cut, std::vector{h}).empty());
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> strikes = {{6, 10}, {0, 2}};
  EXPECT_EQ(tl::Elision::strikes(cut, strikes), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}}));
}

// Texts in the fixed face at size 10: every grapheme is 5 pixels wide at scale 1.
class TextHooks : public testing::Test {
 protected:
  rivi_rodu::TextSystem text = rivi_rodu::TextSystem::fixed_metrics();

  static TextSpec spec(std::string s) {
    TextSpec t;
    t.text = std::move(s);
    t.style.size = 10;
    return t;
  }
  rivi_rodu::SharedLayout full(const TextSpec& t, float width) {
    rivi_rodu::layout::shape::Request r;
    r.text = t.text;
    r.style.size = t.style.size;
    r.wrap = t.wrap ? 1 : 0;
    r.scale = 1;
    r.width = width;
    return text.layout_keyed(r);
  }
  static std::string shown(const TextSpec& t, const tl::Elided& e) {
    return t.text.substr(0, e.keep_end) + std::string(tl::ELLIPSIS) + t.text.substr(e.resume);
  }
};

TEST_F(TextHooks, ClampOfTwoLinesEndsTheSecondWithAnEllipsis) {
  TextSpec t = spec("aaaa bbbb cccc dddd eeee ffff");
  t.wrap = true;
  t.max_lines = 2;
  auto layout = full(t, 50);
  ASSERT_EQ(layout->lines().size(), 3u);
  auto e = tl::clamped(text, t, *layout, 1, 50);
  ASSERT_TRUE(e);
  EXPECT_EQ(shown(t, *e), "aaaa bbbb cccc dddd\xE2\x80\xA6");
  EXPECT_EQ(e->resume, t.text.size());
  EXPECT_EQ(e->layout->lines().size(), 2u);
  // A text of exactly two lines that fit is left whole.
  TextSpec two = spec("aaaa bbbb cccc");
  two.wrap = true;
  two.max_lines = 2;
  EXPECT_FALSE(tl::clamped(text, two, *full(two, 50), 1, 50));
}

TEST_F(TextHooks, TruncationKeepsTheRightPartsWithoutSpacesAtTheEllipsis) {
  struct Case {
    const char* text;
    std::uint8_t position;
    float width;
    const char* shown;
  };
  const Case cases[] = {
      {"alpha beta gamma", 1, 50, "alpha\xE2\x80\xA6" "amma"},  // halves, the start takes the odd one
      {"one two three", 1, 45, "one\xE2\x80\xA6hree"},          // the space before the cut goes
      {"one two three", 0, 45, "one two\xE2\x80\xA6"},
      {"one two three", 2, 45, "\xE2\x80\xA6wo three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at " << int(c.position));
    TextSpec t = spec(c.text);
    t.elide = true;
    t.elide_mode = c.position;
    const tl::Elided e = tl::truncated(text, t, 1, c.width);
    EXPECT_EQ(shown(t, e), c.shown);
    EXPECT_LE(e.layout->width(), c.width + 0.5f);
  }
}

TEST_F(TextHooks, SecureTextIsNeverCached) {
  TextSpec open = spec("alpha beta gamma");
  open.elide = true;
  const tl::Elided first = tl::truncated(text, open, 1, 50);
  EXPECT_EQ(text.elisions.size(), 1u);
  EXPECT_EQ(text.elisions.begin()->second.cost, tl::elision_cost(first.keep_end, first.resume, 16, true));
  EXPECT_EQ(tl::truncated(text, open, 1, 50).layout, first.layout);  // answered from the cache

  rivi_rodu::TextSystem fresh = rivi_rodu::TextSystem::fixed_metrics();
  TextSpec secret = spec("hunter2hunter2hunter2");
  secret.elide = true;
  secret.secure = true;
  const std::size_t layouts = fresh.layouts.size();
  const tl::Elided a = tl::truncated(fresh, secret, 1, 50);
  const tl::Elided b = tl::truncated(fresh, secret, 1, 50);
  EXPECT_TRUE(fresh.elisions.empty());
  EXPECT_EQ(fresh.layouts.size(), layouts);
  EXPECT_NE(a.layout, b.layout);  // laid out again each time
  EXPECT_EQ(a.keep_end, b.keep_end);
}

TEST(ReleaseKeptLayouts, ParagraphFlowsMoveToTheSameIdOnly) {
  using veda::runtime::types::Node;
  auto paragraphs = [] {
    return zevo_zovi::Boxed<rivi_rodu::paragraphs::TextLayout>::make(rivi_rodu::paragraphs::TextLayout{
        rivi_rodu::paragraphs::TextLayout::Paragraphs{std::make_shared<rivi_rodu::paragraphs::ParagraphLayout>()}});
  };
  auto spec = [](bool para) {
    auto t = zevo_zovi::Rc<TextSpec>::make();
    t.make_mut().paragraphs = para;
    return t;
  };
  // Old nodes 1 to 4 (ids 11 to 14); old node 3 lies in a kept range.
  std::vector<Node> old_nodes(5), new_nodes(5);
  veda_layout::LayoutStore store;
  store.begin_pass();
  for (std::uint32_t i = 0; i < 5; ++i) {
    old_nodes[i].id = new_nodes[i].id = 10 + i;
    old_nodes[i].text = spec(true);
    new_nodes[i].text = spec(i != 2);
    if (i > 0) old_nodes[i].text_layout = paragraphs();
    store.sync_node(10 + i, i, {}, std::nullopt, false, store.build_stack.size(), false);
  }
  new_nodes[4].text_layout = paragraphs();  // already laid out
  const auto* moving = old_nodes[1].text_layout->paragraphs();
  rivi_rodu::TextSystem text = rivi_rodu::TextSystem::fixed_metrics();
  veda::runtime::commit::text_layout::release_kept_layouts(old_nodes, new_nodes, store, text, {{3, 1}});
  for (const Node& n : old_nodes) EXPECT_FALSE(n.text_layout);
  ASSERT_TRUE(new_nodes[1].text_layout);
  EXPECT_EQ(new_nodes[1].text_layout->paragraphs(), moving);
  EXPECT_FALSE(new_nodes[2].text_layout);  // not eligible for paragraph layouts
  EXPECT_FALSE(new_nodes[3].text_layout);  // carried by memo reuse
  EXPECT_NE(new_nodes[4].text_layout->paragraphs(), nullptr);
}

TEST_F(TextHooks, ExtentAlignsOneLineTextInTheContentBox) {
  TextSpec t = spec("hello");  // 25 points wide
  veda::runtime::types::Node n;
  n.padding = {5, 2, 5, 2};
  const rivi_rodu::paragraphs::TextLayout layout{rivi_rodu::paragraphs::TextLayout::Whole{full(t, 1000)}};
  const std::pair<std::uint8_t, float> cases[] = {{0, 15}, {1, 47.5f}, {2, 80}};
  for (auto [align, x] : cases) {
    SCOPED_TRACE(int(align));
    t.align = align;
    const auto [rect, origin] = tl::text_extent(n, t, layout, {10, 20, 100, 40}, 1);
    EXPECT_FLOAT_EQ(rect[0], x);
    EXPECT_FLOAT_EQ(rect[1], 22);
    EXPECT_FLOAT_EQ(rect[2], 25);
    EXPECT_FLOAT_EQ(rect[3], 12.5f);
    EXPECT_FLOAT_EQ(origin[0], x);
  }
}

TEST_F(TextHooks, OneLineFieldScrollsToKeepTheCaretInView) {
  struct Case {
    const char* name;
    const char* text;
    std::uint8_t direction;  // of the layout: 1 left to right, 2 right to left
    float sign;
  };
  // Forty graphemes of 5 pixels in a 100-pixel field, the caret at the end.
  const Case cases[] = {
      {"left to right", "0123456789012345678901234567890123456789", 1, 1},
      {"right to left", "\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9"
                        "\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9"
                        "\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9"
                        "\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9",
       2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rivi_rodu::layout::shape::Request r;
    r.text = c.text;
    r.style.size = 10;
    r.direction = c.direction;
    r.scale = 1;
    auto layout = text.layout_keyed(r);
    ASSERT_FLOAT_EQ(layout->width(), 200);
    dudo_veru::TextEdit edit{std::string_view(c.text)};
    const std::size_t len = std::string_view(c.text).size();
    // The caret at the end: the text's end plus the margin, less the view.
    EXPECT_FLOAT_EQ(tl::single_line_offset(edit, len, *layout, 0, 1, 100), c.sign * 102);
    // At the start: no scroll.
    edit.caret = edit.anchor = 0;
    EXPECT_FLOAT_EQ(tl::single_line_offset(edit, len, *layout, 0, 1, 100), 0);
    // Per path, in points; an inactive field forgets it.
    std::unordered_map<std::string, float> offsets;
    edit.caret = edit.anchor = len;
    EXPECT_FLOAT_EQ(tl::single_line_scroll(offsets, "/f", edit, true, *layout, 2, 100), c.sign * 103);
    EXPECT_FLOAT_EQ(offsets.at("/f"), c.sign * 51.5f);
    EXPECT_EQ(tl::single_line_scroll(offsets, "/f", edit, false, *layout, 2, 100), 0);
    EXPECT_TRUE(offsets.empty());
  }
}

}  // namespace
