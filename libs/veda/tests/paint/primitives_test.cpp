// The paint primitives on their own: colours, shadows, bands, border fills, slots, glyphs,
// shapes, the rounded-corner test and the cached-layer decisions.
#include <veda/el/visuals.hpp>
#include <veda/runtime/paint/bands.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/border.hpp>
#include <veda/runtime/paint/cache_layer.hpp>
#include <veda/runtime/paint/helpers.hpp>
#include <veda/runtime/paint/shape.hpp>
#include <veda/runtime/paint/shadow.hpp>
#include <veda/runtime/paint/slots.hpp>
#include <rivi_rodu/atlas/records.hpp>
#include <rivi_rodu/block.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <zevo_zovi/shape.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

namespace paint = veda::runtime::paint;
using veda::render::instance::Instance;
using veda::render::instance::Kind;

TEST(PaintBlend, PremultipliesAndEncodes) {
  EXPECT_EQ(paint::blend::premul({1, 1, 1, 1}, false, 0.5f), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_NEAR(paint::blend::encode(0.002f), 0.02584f, 1e-6f);
  const auto c = paint::blend::premul({0.002f, 1, 0, 1}, true, 1);
  EXPECT_NEAR(c[0], 0.02584f, 1e-6f);
  EXPECT_FLOAT_EQ(c[1], 1.0f);
}

TEST(PaintBlend, AtlasGlyphTakesItsPageFromTheRow) {
  rivi_rodu::atlas::GlyphQuad q;
  q.rect = {1, 2, 3, 4};
  q.uv = {7, 2 * 2048 + 10.5f};
  const Instance i = paint::blend::glyph(q, {1, 1, 1, 1}, veda::render::instance::UNBOUNDED, {});
  EXPECT_EQ(i.kind(), Kind::Glyph);
  EXPECT_FLOAT_EQ(i.uv[1], 10.5f);
  EXPECT_FLOAT_EQ(i.params[2], 2.0f);
  EXPECT_EQ(paint::helpers::zoom_glyph(i, {4, 4}, {4, 4}, 1), i);
}

paint::shadow::ShadowBox shadow_box(float w, float h) {
  paint::shadow::ShadowBox b;
  b.box = {10, 10, w, h};
  return b;
}

TEST(PaintShadow, HardBlurredHoledAndBanded) {
  using veda::el::visuals::Shadow;
  struct Case {
    const char* name;
    Shadow shadow;
    paint::shadow::ShadowBox box;
    std::vector<float> kinds;  // of the records appended
  };
  auto holed = shadow_box(40, 40);
  holed.hole = true;
  holed.hole_radius = 6;
  auto wide = shadow_box(200, 200);
  wide.bands = true;
  const Case cases[] = {
      {"centred, no spread: under the box", {0, 0, 0, 0, {0, 0, 0, 1}, false}, shadow_box(40, 40), {}},
      {"centred with spread: a ring", {0, 0, 0, 4, {0, 0, 0, 1}, false}, shadow_box(40, 40), {0}},
      {"spread eats the box", {0, 0, 2, -20, {0, 0, 0, 1}, false}, shadow_box(40, 40), {}},
      {"hard offset", {3, 4, 0, 0, {0, 0, 0, 1}, false}, shadow_box(40, 40), {0}},
      {"hard offset with a hole", {3, 4, 0, 0, {0, 0, 0, 1}, false}, holed, {1}},
      // Interior 200 - 2 × (0 + 1) = 198 wide, well over 96: four bands.
      {"blurred large", {0, 0, 8, 0, {0, 0, 0, 1}, false}, wide, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Instance> out;
    paint::shadow::push_shadow(out, c.shadow, c.shadow.color, c.box);
    std::vector<float> kinds;
    for (const auto& i : out) kinds.push_back(i.params[1]);
    EXPECT_EQ(kinds, c.kinds);
  }
  // The ring carries the spread as its border and nothing under it.
  std::vector<Instance> ring;
  paint::shadow::push_shadow(ring, {0, 0, 0, 4, {0, 0, 0, 1}, false}, {0, 0, 0, 1}, shadow_box(40, 40));
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].fill, (std::array<float, 4>{}));
  EXPECT_FLOAT_EQ(ring[0].params[0], 4);
  EXPECT_EQ(ring[0].rect, (std::array<float, 4>{6, 6, 48, 48}));
  // Blur 1 at factor 1 is the smallest sigma; a hole carries the box and its radius.
  std::vector<Instance> soft;
  paint::shadow::push_shadow(soft, {2, 2, 1, 0, {0, 0, 0, 1}, false}, {0, 0, 0, 1}, holed);
  ASSERT_EQ(soft.size(), 1u);
  EXPECT_FLOAT_EQ(soft[0].params[2], 0.5f);
  EXPECT_EQ(soft[0].uv, (std::array<float, 4>{-2, -2, 40, 40}));
  EXPECT_FLOAT_EQ(soft[0].radii[3], 6);
}

TEST(PaintBands, NinetySixPixelsOfInteriorSplitIntoBands) {
  struct Case {
    float interior;
    std::size_t records;
  };
  const Case cases[] = {{95, 1}, {96, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interior);
    Instance t;
    t.rect = {0, 0, c.interior + 20, c.interior + 20};
    t.params = {0, 1, 2, 1};
    std::vector<Instance> out;
    paint::bands::push(out, t, {10, 10, 10 + c.interior, 10 + c.interior}, 7);
    ASSERT_EQ(out.size(), c.records);
    if (c.records == 4) {
      EXPECT_EQ(out[0].uv, (std::array<float, 4>{-7, -7, -(7 + t.rect[2]), 10}));  // top
      EXPECT_EQ(out[1].uv, (std::array<float, 4>{-7, 10, -10, 10 + c.interior}));  // left
    }
  }
}

TEST(PaintBorder, FillUnderAnOpaqueRoundedBorderShrinksByHalfTheBorder) {
  Instance b;
  b.rect = {0, 0, 50, 30};
  b.radii = {8, 8, 8, 8};
  b.fill = {0.2f, 0.2f, 0.2f, 1};
  b.border = {1, 1, 1, 1};
  b.params = {2, 0, 0, 1};
  const Instance under = paint::border::fill_under(b, true);
  EXPECT_EQ(under.rect, (std::array<float, 4>{1, 1, 48, 28}));
  EXPECT_EQ(under.radii, (std::array<float, 4>{7, 7, 7, 7}));
  EXPECT_EQ(under.border, (std::array<float, 4>{}));
  EXPECT_FLOAT_EQ(under.params[0], 0);
  // Per-side widths, or no shrinking allowed: the box stays whole.
  b.uv = {1, 2, 1, 2};
  EXPECT_EQ(paint::border::fill_under(b, true).rect, b.rect);
}

TEST(PaintSlots, EffectBelowFullOpacityIsWrappedInALayer) {
  veda::el::visuals::Effect effect;
  effect.kind = 0;
  effect.extent = 4;
  paint::slots::SlotGeometry g;
  g.rect = {0, 0, 10, 10};
  std::vector<Instance> whole;
  EXPECT_EQ(paint::slots::push_effect(whole, effect, 0x10002, g, 2, 1), (std::pair<bool, std::size_t>{false, 0}));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].border, (std::array<float, 4>{2, 1, 0, 0}));
  EXPECT_FLOAT_EQ(whole[0].params[2], 8);
  std::vector<Instance> faded;
  EXPECT_EQ(paint::slots::push_effect(faded, effect, 1, g, 2, 0.4f), (std::pair<bool, std::size_t>{true, 1}));
  ASSERT_EQ(faded.size(), 3u);
  EXPECT_EQ(faded[0].kind(), Kind::Layer);
  EXPECT_FLOAT_EQ(faded[0].fill[3], 0.4f);
  EXPECT_EQ(faded[1].kind(), Kind::Effect);
  EXPECT_EQ(faded[1].clip, veda::render::instance::UNBOUNDED);
  EXPECT_EQ(faded[2].kind(), Kind::LayerEnd);
}

TEST(PaintSlots, BackdropBlurKeepsAnInnerRoundedClipAndAnswersItsRadius) {
  std::vector<Instance> out;
  const float r = paint::slots::push_backdrop_blur(out, {{0, 0, 40, 20}, {30, 4, 4, 4}, true},
                                                   {{-5, -5, 100, 100}, {}, veda::render::instance::UNBOUNDED},
                                                   paint::slots::RoundedClip{{0, 0, 50, 50}, {6, 6, 6, 6}}, 10, 2, 1);
  EXPECT_FLOAT_EQ(r, -10);  // the largest radius, at most half the shorter side, continuous
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind(), Kind::BackdropBlur);
  EXPECT_FLOAT_EQ(out[0].params[0], 20);
  EXPECT_EQ(out[0].clip, (std::array<float, 4>{0, 0, 50, 50}));
  EXPECT_NE(out[0].fade[3], 0u);
  EXPECT_FLOAT_EQ(out[0].radii[0], -30);
}

TEST(PaintHelpers, InsideRoundedNeedsAPixelOfRoomFromTheArc) {
  using paint::helpers::Corner;
  const std::array<Corner, 4> corners{{{0, 0, 1, 1}, {100, 0, -1, 1}, {100, 100, -1, -1}, {0, 100, 1, -1}}};
  const std::array<float, 4> radii{10, 10, 10, 10};
  // On the arc of the top-left corner: 10 - 10/√2 from each edge.
  const float on_arc = 10 - 10 / std::sqrt(2.0f);
  struct Case {
    std::array<float, 4> rect;
    bool inside;
  };
  const Case cases[] = {
      {{20, 20, 80, 80}, true},
      {{on_arc, on_arc, 50, 50}, false},
      {{on_arc + 1, on_arc + 1, 50, 50}, true},
      {{0, 0, 50, 50}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect[0]);
    EXPECT_EQ(paint::helpers::inside_rounded(c.rect, corners, radii), c.inside);
  }
  // A continuous corner fails any rect corner inside its reach.
  EXPECT_FALSE(paint::helpers::inside_rounded({0, 0, 50, 50}, corners, {-4, 0, 0, 0}));
}

// One 20 px line per paragraph, baselines 15 px below the tops.
std::vector<rivi_rodu::paragraphs::BlockLine> one_line_each(std::size_t n) {
  std::vector<rivi_rodu::paragraphs::BlockLine> lines;
  for (std::size_t i = 0; i < n; ++i) {
    const float top = 20.0f * static_cast<float>(i);
    lines.push_back({top, top + 20, top + 15, true});
  }
  return lines;
}

TEST(PaintHelpers, ListNumbersCountPerLevelAndRestartAfterAPlainParagraph) {
  using rivi_rodu::block::Block;
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> numbers;  // of the markers, 0 for a bullet
  };
  const Case cases[] = {
      {"numbers go on past a deeper bullet", {{2, 0}, {2, 0}, {1, 1}, {2, 0}}, {1, 2, 0, 3}},
      {"a plain paragraph restarts them", {{2, 0}, {2, 0}, {0, 0}, {2, 0}}, {1, 2, 1}},
      {"a bullet of the same level restarts them", {{2, 0}, {1, 0}, {2, 0}}, {1, 0, 1}},
      {"a deeper number counts on its own", {{2, 0}, {2, 1}, {2, 1}, {2, 0}, {2, 1}}, {1, 1, 2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan =
        paint::helpers::plan_blocks(one_line_each(c.blocks.size()), c.blocks, {}, 18, 1, 100, 1, 0, 0);
    std::vector<std::uint32_t> numbers;
    for (const auto& m : plan.markers) numbers.push_back(m.number);
    EXPECT_EQ(numbers, c.numbers);
  }
  // A continuation paragraph gets no marker and keeps the count.
  const std::vector<Block> items{{2, 0}, {2, 0}, {2, 0}};
  const std::vector<std::uint32_t> continues{1};
  const auto plan = paint::helpers::plan_blocks(one_line_each(3), items, continues, 18, 2, 100, 1, 0, 0);
  ASSERT_EQ(plan.markers.size(), 2u);
  EXPECT_EQ(plan.markers[1].number, 2u);
  EXPECT_FLOAT_EQ(plan.markers[1].y, 100 + 40 + 15);  // its line's baseline in pixels
  EXPECT_FLOAT_EQ(plan.markers[0].x, 36);             // round(18 × (0 + 1) × 2)
}

TEST(PaintHelpers, QuotesAndCodeBlocksGetOneSpanEachNeverMerged) {
  using rivi_rodu::block::Block;
  // A quote paragraph of three lines, then a code block of one.
  std::vector<rivi_rodu::paragraphs::BlockLine> lines{
      {0, 20, 15, false}, {20, 40, 35, false}, {40, 60, 55, true}, {60, 80, 75, true}};
  const std::vector<Block> blocks{{3, 0}, {4, 0}};
  const auto plan = paint::helpers::plan_blocks(lines, blocks, {}, 18, 1, 10, 1, 0, 0);
  EXPECT_EQ(plan.quotes, (std::vector<std::array<float, 2>>{{10, 70}}));
  EXPECT_EQ(plan.codes, (std::vector<std::array<float, 2>>{{70, 90}}));
  EXPECT_TRUE(plan.markers.empty());

  // Without block lines the first paragraph alone decides: a bar, or a background.
  struct Case {
    std::uint8_t kind;
    std::array<float, 4> rect;
  };
  // Scale 2, zoom 1, font 10 (line 12.5), origin (20, 30), content 0..200.
  const Case cases[] = {{3, {24, 34, 6, 17}}, {4, {0, 26, 200, 33}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const std::vector<Block> one{{c.kind, 0}};
    paint::helpers::BlockText t;
    t.blocks = one;
    t.font_size = 10;
    t.origin = {20, 30};
    t.left = 0;
    t.right = 200;
    t.scale = 2;
    t.clip = veda::render::instance::UNBOUNDED;
    std::vector<Instance> list;
    std::vector<rivi_rodu::atlas::GlyphQuad> scratch;
    paint::helpers::emit_block_decorations(list, nullptr, nullptr, scratch, t);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].rect, c.rect);
  }
}

TEST(PaintShape, TrianglesPerFillSegmentsPerStroke) {
  using zevo_zovi::Color;
  using zevo_zovi::shape::Shape;
  const Color red{1, 0, 0, 1};
  struct Case {
    const char* name;
    Shape shape;
    float opacity;
    std::vector<float> kinds;
  };
  const Case cases[] = {
      {"a square fills as two triangles", Shape().fill({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, red), 1, {6, 6}},
      {"a closed triangle outline strokes three segments",
       Shape().stroke_with({{0, 0}, {10, 0}, {5, 8}}, true, false, red, 2), 1, {5, 5, 5}},
      {"an open polyline of three points strokes two", Shape().stroke_with({{0, 0}, {10, 0}, {5, 8}}, false, true, red, 2),
       1, {5, 5}},
      {"the shape's order is kept",
       Shape().line({0, 0}, {4, 4}, false, red, 1).fill({{0, 0}, {4, 0}, {0, 4}}, red), 1, {5, 6}},
      {"nearly transparent draws nothing", Shape().fill({{0, 0}, {10, 0}, {0, 10}}, red), 0.0005f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Instance> list;
    paint::shape::push_shape(list, c.shape, {0, 0}, {1, 1}, 1, c.opacity, false, veda::render::instance::UNBOUNDED,
                             {});
    std::vector<float> kinds;
    for (const auto& i : list) kinds.push_back(i.params[1]);
    EXPECT_EQ(kinds, c.kinds);
  }
  // One point never makes a stroke.
  Shape dot;
  dot.ops.push_back({zevo_zovi::shape::Stroke{{{1, 1}}, red, 2, false, false}});
  std::vector<Instance> none;
  paint::shape::push_shape(none, dot, {0, 0}, {1, 1}, 1, 1, false, veda::render::instance::UNBOUNDED, {});
  EXPECT_TRUE(none.empty());

  // Placement: p × scale + origin; a segment's box grows by max(half width, 0.5) + 1.
  std::vector<Instance> list;
  const Shape s = Shape().line({1, 2}, {5, 2}, true, {0, 0, 1, 0.5f}, 3).fill({{0, 0}, {2, 0}, {0, 2}}, red);
  paint::shape::push_shape(list, s, {10, 20}, {2, 3}, 2, 0.5f, false, {0, 0, 100, 100}, {});
  ASSERT_EQ(list.size(), 2u);
  const Instance& seg = list[0];
  EXPECT_EQ(seg.radii, (std::array<float, 4>{12, 26, 20, 26}));
  EXPECT_EQ(seg.params, (std::array<float, 4>{3, 5, 1, 1}));  // half of 3 × 2, round caps
  EXPECT_EQ(seg.rect, (std::array<float, 4>{8, 22, 16, 8}));   // margin 4
  EXPECT_EQ(seg.fill, (std::array<float, 4>{0, 0, 0.25f, 0.25f}));
  EXPECT_EQ(seg.clip, (std::array<float, 4>{0, 0, 100, 100}));
  const Instance& tri = list[1];
  EXPECT_EQ(tri.rect, (std::array<float, 4>{10, 20, 4, 6}));
  EXPECT_EQ(tri.params[0], 7.0f);  // all three edges lie on the outline
  EXPECT_EQ(tri.fill, (std::array<float, 4>{0.5f, 0, 0, 0.5f}));
}

TEST(PaintCacheLayer, MarginsAndBounds) {
  namespace cl = paint::cache_layer;
  veda::el::visuals::Shadow s;
  s.x = 3;
  s.y = -4;
  s.spread = 2;
  s.blur = 5;
  veda::el::visuals::Shadow inward = s;
  inward.spread = -20;  // a negative spread reaches no further
  EXPECT_FLOAT_EQ(cl::cache_margin(std::vector{s}, 2), 48);
  EXPECT_FLOAT_EQ(cl::cache_margin(std::vector{inward, s}, 2), 48);
  EXPECT_FLOAT_EQ(cl::cache_margin({}, 2), 0);
  const std::array<float, 4> clip{0, 0, 5000, 5000};
  EXPECT_TRUE(cl::fits_cache({0, 0, 4096, 100}, clip, 0));
  EXPECT_FALSE(cl::fits_cache({0, 0, 4096.5f, 100}, clip, 0));  // 4097 px
  EXPECT_FALSE(cl::fits_cache({-3, 0, 100, 100}, clip, 2));
  EXPECT_TRUE(cl::fits_cache({-2, 0, 100, 100}, clip, 2));
}

TEST(PaintCacheLayer, ReuseOfAnEntry) {
  namespace cl = paint::cache_layer;
  cl::NodeCache e;
  e.valid = 1;
  e.content_key = cl::content_key(7, 9, 0);
  e.generation = 3;
  e.pixel_scale = 2;
  e.last_pixel_scale = 2;
  e.device_scale = 2;
  cl::Opening base;
  base.entry = &e;
  base.texture = true;
  base.key = e.content_key;
  base.pixel_scale = 2;
  base.device_scale = 2;
  base.generation = 3;
  base.now = 10;
  struct Case {
    const char* name;
    std::function<void(cl::Opening&, cl::NodeCache&)> change;
    bool elided;
    bool lately;
  };
  const Case cases[] = {
      {"unchanged", [](cl::Opening&, cl::NodeCache&) {}, true, false},
      {"no entry", [](cl::Opening& o, cl::NodeCache&) { o.entry = nullptr; }, false, false},
      {"no texture", [](cl::Opening& o, cl::NodeCache&) { o.texture = false; }, false, false},
      {"pending transitions", [](cl::Opening& o, cl::NodeCache&) { o.pending = true; }, false, false},
      {"hover changed the key", [](cl::Opening& o, cl::NodeCache&) { o.key = cl::content_key(7, 9, 0.5f); }, false,
       false},
      {"another tree generation", [](cl::Opening& o, cl::NodeCache&) { o.generation = 4; }, false, false},
      {"scaling while the own scale moves",
       [](cl::Opening& o, cl::NodeCache&) {
         o.pixel_scale = 2.5f;
         o.own_scale_moving = true;
       },
       true, true},
      {"a scale change seen this frame", [](cl::Opening& o, cl::NodeCache&) { o.pixel_scale = 2.5f; }, true, true},
      {"a scale change 0.2 s old",
       [](cl::Opening& o, cl::NodeCache& c) {
         o.pixel_scale = 2.5f;
         c.scale_changed = 1;
         c.last_pixel_scale = 2.5f;
         c.scale_time = 9.8;
       },
       false, false},
      {"the device scale changed", [](cl::Opening& o, cl::NodeCache&) {
         o.pixel_scale = 3;
         o.device_scale = 3;
         o.own_scale_moving = true;
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cl::NodeCache entry = e;
    cl::Opening o = base;
    o.entry = &entry;
    c.change(o, entry);
    const auto r = cl::reuse(o);
    EXPECT_EQ(r.elided, c.elided);
    EXPECT_EQ(r.scale_changed_lately, c.lately);
  }
  // A change seen now is stamped now; with no entry the state starts at the current scale.
  base.pixel_scale = 2.5f;
  EXPECT_EQ(cl::reuse(base).state, (cl::ScaleState{1, 2.5f, 10}));
  base.entry = nullptr;
  EXPECT_EQ(cl::reuse(base).state, (cl::ScaleState{0, 2.5f, 0}));

  // A candidate from another generation at another scale is spoiled while the change is recent.
  cl::NodeCache old = e;
  EXPECT_FALSE(cl::spoiled_by_scale(old, 2, 4, 10));
  EXPECT_TRUE(cl::spoiled_by_scale(old, 2.5f, 4, 10));
  EXPECT_EQ(old.valid, 0u);
  EXPECT_EQ(old.scale_time, 10);
  old.valid = 1;
  EXPECT_TRUE(cl::spoiled_by_scale(old, 2.5f, 4, 10.05));   // the same change, still recent
  EXPECT_EQ(old.scale_time, 10);
  EXPECT_FALSE(cl::spoiled_by_scale(old, 2.5f, 4, 10.2));  // settled
  EXPECT_FALSE(cl::spoiled_by_scale(old, 2.5f, 3, 10));    // the same generation
}

}  // namespace
