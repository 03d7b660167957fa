// Paint's text helpers: the caret of an input, spelling dots and glyph-or-image quads.
#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/paint/helpers.hpp>
#include <veda/testkit/kit.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/pixels.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace helpers = veda::runtime::paint::helpers;
using veda::el::El;
using veda::render::instance::Instance;
using veda::render::instance::Kind;
using veda::render::instance::UNBOUNDED;

struct Text {};
El text_view(Text&, veda::runtime::cx::CxCore&) {
  El root;
  El t = veda::el::text("hello").key("t");
  t.text.make_mut().style.size = 10;
  root.push_child(std::move(t));
  return root;
}

struct Laid : veda::testkit::Harness<Text> {
  Laid() : Harness<Text>(Text{}, hooks(), 300, 100, 2) {
    step();
    step();
  }
  static veda::runtime::driver::RuntimeHooks<Text> hooks() {
    veda::runtime::driver::RuntimeHooks<Text> h;
    h.view = text_view;
    return h;
  }
};

TEST(PaintHelpers, CaretFollowsZoomScaleAndThePixelGrid) {
  Laid kit;
  const auto* n = kit.node("t");
  ASSERT_TRUE(n && n->text_layout);
  const auto flow = n->text_layout->flow();
  helpers::CaretInput in;
  in.flow = &flow;
  in.text_length = 5;
  in.line_height = 12.5f;
  ASSERT_EQ(flow.caret(0, false, 0).x0, 0);  // the text's first caret sits at its start
  struct Case {
    const char* name;
    float zoom;
    std::array<float, 4> box;
    bool snapped;
    float x;
    float width;
  };
  const Case cases[] = {
      {"zoom 1 at scale 2: 3 px, whole pixels", 1, {20.3f, 10, 220, 50}, false, 20, 3},
      {"a snapped box keeps its fraction", 1, {20.25f, 10, 220, 50}, true, 20.25f, 3},
      {"a fraction below 1/64 is not kept", 1, {20.01f, 10, 220, 50}, true, 20, 3},
      {"zoom 0.5: 1.5 px, unrounded", 0.5f, {20.3f, 10, 220, 50}, false, 20.3f, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.single_line = true;
    const auto caret = helpers::input_caret(in, c.box, c.snapped, c.zoom, 2);
    ASSERT_TRUE(caret);
    EXPECT_FLOAT_EQ(caret->x, c.x);
    EXPECT_FLOAT_EQ(caret->width, c.width);
    const auto r = flow.caret(0, false, 0);
    const float L = c.zoom * static_cast<float>(r.y1 - r.y0);
    ASSERT_GT(L, 0);
    EXPECT_FLOAT_EQ(caret->height, 0.8f * L);
    EXPECT_FLOAT_EQ(caret->top, c.box[1] + c.zoom * static_cast<float>(r.y0) + 0.1f * L);
    // The input-method rectangle: the unsnapped caret in points, 2 × zoom wide.
    EXPECT_FLOAT_EQ(caret->input_rect[0], c.box[0] / 2);
    EXPECT_FLOAT_EQ(caret->input_rect[2], 2 * c.zoom);
    EXPECT_FLOAT_EQ(caret->input_rect[3], L / 2);
  }
  EXPECT_FALSE(helpers::input_caret(helpers::CaretInput{}, {0, 0, 10, 10}, false, 1, 2));
}

TEST(PaintHelpers, CaretStartsWhereTheAlignmentPutsTheText) {
  Laid kit;
  const auto flow = kit.node("t")->text_layout->flow();
  const float x0 = static_cast<float>(flow.caret(0, false, 40).x0);
  struct Case {
    const char* name;
    bool single_line;
    std::uint8_t align;
    bool rtl;
    float scroll;
    float start;  // where the text starts, device pixels
  };
  // At zoom 0.5 and scale 2: content edges 5 and 215 (padding 5 pt), the text 20 px wide.
  const Case cases[] = {
      {"start", false, 0, false, 0, 5},
      {"centre", false, 1, false, 0, 100},
      {"end", false, 2, false, 0, 195},
      {"start, right to left", false, 0, true, 0, 195},
      {"end, right to left", false, 2, true, 0, 5},
      {"single line: the left edge less its scroll", true, 2, false, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helpers::CaretInput in;
    in.flow = &flow;
    in.text_length = 5;
    in.layout_width = 40;
    in.single_line = c.single_line;
    in.align = c.align;
    in.rtl = c.rtl;
    in.scroll = c.scroll;
    in.padding_left = in.padding_right = 5;
    const auto caret = helpers::input_caret(in, {0, 0, 220, 40}, false, 0.5f, 2);
    ASSERT_TRUE(caret);
    EXPECT_FLOAT_EQ(caret->x, c.start + 0.5f * x0);
  }
}

TEST(PaintHelpers, SpellingDotsAreRoundAndEvenlySpaced) {
  std::vector<Instance> list;
  helpers::push_spelling_marker(list, 10.5f, 20, 2, 4, 0, 4, {1, 0, 0, 1}, UNBOUNDED, {});
  ASSERT_EQ(list.size(), 5u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].rect, (std::array<float, 4>{10.5f + 4.0f * static_cast<float>(i), 20, 2, 2}));
    EXPECT_EQ(list[i].radii, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(list[i].kind(), Kind::Rect);
  }
}

TEST(PaintHelpers, GlyphOrImageTakesTheCoverageExponentAndSkipsUnplacedImages) {
  Laid kit;
  rivi_rodu::atlas::GlyphQuad q;
  q.rect = {1, 2, 3, 4};
  q.uv = {7, 2048 + 3};
  const std::array<float, 4> color{0.5f, 0.5f, 0.5f, 0.5f};
  const auto glyph = helpers::glyph_or_image(q, *kit.core.text, nullptr, color, UNBOUNDED, {}, 0);
  ASSERT_TRUE(glyph);
  EXPECT_EQ(glyph->kind(), Kind::Glyph);
  EXPECT_FLOAT_EQ(glyph->params[2], 1);
  EXPECT_FLOAT_EQ(glyph->params[3], kit.core.text->coverage_exponent(color));
  q.image = 1;  // an inline image the atlas cannot place: nothing, and no error
  EXPECT_FALSE(helpers::glyph_or_image(q, *kit.core.text, nullptr, color, UNBOUNDED, {}, 0));
  EXPECT_FALSE(helpers::glyph_or_image(q, *kit.core.text, kit.core.images.get(), color, UNBOUNDED, {}, 0));
  // A colour glyph's image, placed: drawn from the image atlas at the glyph's alpha.
  const auto px = rizo_zozod::pixels::Pixels::make();
  px.set(3, 4, std::vector<std::uint8_t>(48, 200));
  kit.core.text->color_images.push_back(px);
  q.image = static_cast<std::uint32_t>(kit.core.text->color_images.size());
  const auto image = helpers::glyph_or_image(q, *kit.core.text, kit.core.images.get(), color, UNBOUNDED, {}, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->kind(), Kind::Image);
  EXPECT_EQ(image->rect, q.rect);
  EXPECT_EQ(image->fill, (std::array<float, 4>{0, 0, 0, 0.5f}));
  EXPECT_EQ(image->uv[2], 3.0f);
  EXPECT_EQ(image->uv[3], 4.0f);
}

}  // namespace
