// Layer planning and encoding on the recording device: modes, pools, scissors, the blur's
// tap tables and the stops for broken lists. Then cached layers, layer blurs and backdrop
// blurs drawn on the Vulkan device and compared with checked-in images.
#include "lavapipe.hpp"
#include "readback.hpp"
#include "rig.hpp"

#include <cstdlib>
#include <functional>
#include <memory>

#include <cmath>
#include <string>
#include <vector>

#include <algorithm>

#include <gtest/gtest.h>

#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/backdrop_blur.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/kept.hpp>
#include <veda/render/layer_blur.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/renderer.hpp>

namespace {

namespace inst = veda::render::instance;
namespace layers = veda::render::layers;
namespace blur = veda::render::layer_blur;
using layers::ModeKind;
using render_rig::Rig;

inst::Instance plan_box(float x, float y, float w, float h) {
  inst::Instance r;
  r.rect = {x, y, w, h};
  r.fill = {1, 1, 1, 1};
  r.params = {0, 0, 0, 0};
  return r;
}

inst::Instance plan_layer(float x, float y, float w, float h, float opacity = 1) {
  inst::Instance r;
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, opacity};
  r.params = {0, 8, 0, 0};
  return r;
}

// A cache marker: node key in the radii lanes, content key in the uv lanes.
inst::Instance plan_cache(float x, float y, float w, float h, float node, float content) {
  auto r = plan_layer(x, y, w, h);
  r.radii = {node, 0, 0, 0};
  r.uv = {content, 0, 0, 0};
  r.params[3] = 1;
  return r;
}

inst::Instance plan_close() {
  inst::Instance r;
  r.params = {0, 9, 0, 0};
  return r;
}

std::vector<ModeKind> plan_modes(const veda::render::Renderer& r) {
  std::vector<ModeKind> out;
  for (const auto& m : r.layer_state().modes()) out.push_back(m.kind);
  return out;
}

std::size_t plan_lines(const std::vector<std::string>& log, std::string_view text) {
  return render_rig::lines_with(log, text).size();
}

TEST(LayerPlan, AListWithoutScopesCreatesNothingAndParksOldTargets) {
  Rig rig;
  rig.frame(std::vector{plan_box(0, 0, 10, 10)});
  EXPECT_EQ(rig.renderer->layer_stats().created, 0u);
  // A translucent layer takes a texture; the next frame without scopes hands it to the spare pool.
  rig.frame(std::vector{plan_layer(0, 0, 20, 20, 0.5f), plan_box(2, 2, 10, 10), plan_close()});
  EXPECT_EQ(rig.renderer->layer_stats().created, 1u);
  EXPECT_EQ(rig.renderer->layer_stats().live, 1u);
  const auto log = rig.frame(std::vector{plan_box(0, 0, 10, 10)});
  EXPECT_EQ(plan_lines(log, "render pass 'isolated group'"), 0u);
  const auto& pools = rig.renderer->layer_state().pools;
  EXPECT_EQ(rig.renderer->layer_stats().live, 0u);
  ASSERT_EQ(pools.spare.size(), 1u);
  EXPECT_LE(pools.bytes(pools.spare), layers::SPARE_BUDGET);
}

// A whole frame draws a group's texture again only when what it holds differs: a cross-fade
// changes the composite's opacity, never the group's records.
TEST(LayerPlan, AWholeFrameDrawsAGroupAgainOnlyWhenItsRecordsOrAreaChanged) {
  struct Case {
    const char* name;
    std::vector<inst::Instance> next;
    std::size_t group_passes;
  };
  const std::vector<inst::Instance> first{plan_layer(0, 0, 20, 20, 0.5f), plan_box(2, 2, 10, 10), plan_close(),
                                          plan_box(30, 30, 4, 4)};
  auto moved_outside = first;
  moved_outside[3].rect[0] = 40;
  auto faded = first;
  faded[0].fill[3] = 0.25f;
  auto changed_inside = first;
  changed_inside[1].fill = {1, 0, 0, 1};
  auto shifted = first;
  shifted[0].rect[0] = 3;
  shifted[1].rect[0] = 5;
  const Case cases[] = {
      {"the same frame again", first, 0},
      {"a record outside the group moved", moved_outside, 0},
      {"only the group's opacity changed", faded, 0},
      {"a record inside changed colour", changed_inside, 1},
      {"the group and its records moved", shifted, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_EQ(plan_lines(rig.frame(first), "render pass 'isolated group'"), 1u);
    const auto log = rig.frame(c.next);
    EXPECT_EQ(plan_lines(log, "render pass 'isolated group'"), c.group_passes);
    EXPECT_EQ(plan_modes(*rig.renderer), std::vector{ModeKind::Render});
  }
}

TEST(LayerPlan, ModesFollowOpacityClipsAndEdges) {
  struct Case {
    const char* name;
    std::vector<inst::Instance> list;
    std::vector<ModeKind> modes;
    std::uint64_t created;
  };
  auto clipped = [](float edge) {
    auto l = plan_layer(0, 0, 40, 40);
    l.clip = {edge, 10, 50, 50};
    return l;
  };
  const Case cases[] = {
      {"opacity 0 skips the subtree",
       {plan_layer(0, 0, 40, 40, 0), plan_layer(0, 0, 20, 20, 0.5f), plan_box(1, 1, 4, 4), plan_close(), plan_close()},
       {ModeKind::Skip, ModeKind::Skip},
       0},
      {"a whole-pixel clip is drawn inline", {clipped(10), plan_box(0, 0, 60, 60), plan_close()}, {ModeKind::Inline}, 0},
      {"an edge 0.0005 off whole counts as whole", {clipped(10.0005f), plan_box(0, 0, 60, 60), plan_close()},
       {ModeKind::Inline}, 0},
      {"an edge 0.01 off takes a texture", {clipped(10.01f), plan_box(0, 0, 60, 60), plan_close()}, {ModeKind::Render}, 1},
      {"a translucent layer renders", {plan_layer(0, 0, 20, 20, 0.5f), plan_box(0, 0, 8, 8), plan_close()},
       {ModeKind::Render}, 1},
      {"a plain layer is inline", {plan_layer(0, 0, 20, 20), plan_box(0, 0, 8, 8), plan_close()}, {ModeKind::Inline}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const auto log = rig.frame(c.list);
    EXPECT_EQ(plan_modes(*rig.renderer), c.modes);
    EXPECT_EQ(rig.renderer->layer_stats().created, c.created);
    EXPECT_EQ(plan_lines(log, "render pass 'isolated group'"), c.created);
  }
}

TEST(LayerPlan, AnInlineClipScissorsItsContentAndRestoresTheTarget) {
  Rig rig;
  auto l = plan_layer(0, 0, 40, 40);
  l.clip = {10, 12, 30, 40};
  const auto log = rig.frame(std::vector{l, plan_box(0, 0, 60, 60), plan_close(), plan_box(0, 0, 4, 4)});
  const auto scissors = render_rig::lines_with(log, "set_scissor_rect");
  ASSERT_EQ(scissors.size(), 2u);
  EXPECT_EQ(scissors[0], "  set_scissor_rect 10 12 20 28");
  EXPECT_EQ(scissors[1], "  set_scissor_rect 0 0 64 64");
  // The clipped box and the box after it: two draws of one instance each.
  EXPECT_EQ(plan_lines(log, "  draw 4 1 0 1"), 1u);
  EXPECT_EQ(plan_lines(log, "  draw 4 1 0 3"), 1u);
}

TEST(LayerPlan, CachesComeBackByBothKeysAndAreRedrawnByTheFirst) {
  Rig rig;
  const std::vector<inst::Instance> frame1{plan_cache(4, 4, 30, 30, 7, 100), plan_box(6, 6, 10, 10), plan_close()};
  auto log = rig.frame(frame1);
  EXPECT_EQ(plan_modes(*rig.renderer), std::vector{ModeKind::Render});
  EXPECT_TRUE(rig.renderer->layer_state().modes()[0].retain);
  EXPECT_EQ(plan_lines(log, "render pass 'isolated group'"), 1u);
  // Unchanged: composited from the kept texture, nothing drawn into it.
  log = rig.frame(frame1);
  EXPECT_EQ(plan_modes(*rig.renderer), std::vector{ModeKind::Cached});
  EXPECT_EQ(plan_lines(log, "render pass 'isolated group'"), 0u);
  EXPECT_EQ(rig.renderer->layer_stats().passes, 0u);
  // New content under the same node: the texture is reused and drawn again.
  log = rig.frame(std::vector{plan_cache(4, 4, 30, 30, 7, 101), plan_box(6, 6, 12, 10), plan_close()});
  EXPECT_EQ(plan_modes(*rig.renderer), std::vector{ModeKind::Render});
  EXPECT_EQ(plan_lines(log, "render pass 'isolated group'"), 1u);
  EXPECT_EQ(rig.renderer->layer_stats().created, 1u);
  layers::CacheTable table;
  rig.renderer->cache_keys(table);
  EXPECT_EQ(table.keys.at(7), 101u);
  rig.renderer->give_back(false, table);
  EXPECT_EQ(table.keys.count(7), 1u);  // still in its slot: only kept caches are given back
  rig.frame(std::vector{plan_box(0, 0, 4, 4)});
  rig.renderer->give_back(false, table);
  EXPECT_EQ(table.keys.count(7), 0u);
  EXPECT_EQ(rig.renderer->layer_stats().live, 0u);
}

TEST(LayerPlan, CachesUpTo4096PixelsAreKept) {
  struct Case {
    float width;
    ModeKind kind;
    bool retain;
  };
  // One that is not kept is planned as an ordinary layer: this one needs no texture.
  for (const auto& c : {Case{4096, ModeKind::Render, true}, Case{4097, ModeKind::Inline, false}}) {
    SCOPED_TRACE(c.width);
    Rig rig;
    rig.frame(std::vector{plan_cache(0, 0, c.width, 8, 3, 9), plan_box(0, 0, 10, 4), plan_close()});
    const auto& mode = rig.renderer->layer_state().modes()[0];
    EXPECT_EQ(mode.kind, c.kind);
    EXPECT_EQ(mode.retain, c.retain);
    layers::CacheTable table;
    rig.renderer->cache_keys(table);
    EXPECT_EQ(table.keys.count(3), c.retain ? 1u : 0u);
  }
}

TEST(LayerPlan, AGrowingLayerKeepsItsTextureUntilItIsTooBig) {
  Rig rig;
  auto frame = [&](float side) {
    rig.frame(std::vector{plan_layer(0, 0, side, side, 0.5f), plan_box(0, 0, side, side), plan_close()});
    return rig.renderer->layer_state().pools.slots[0]->width();
  };
  auto big = [&](float side) {
    rig.renderer->prepare_with_precision(*rig.device, *rig.queue, rig.atlas,
                                         std::vector{plan_layer(0, 0, side, side, 0.5f), plan_box(0, 0, side, side), plan_close()},
                                         400, 400, false);
    return rig.renderer->layer_state().pools.slots[0]->width();
  };
  EXPECT_EQ(big(99), 128u);  // 98 px of content plus its pads: 100 px, aligned to 128
  EXPECT_EQ(big(119), 128u);
  EXPECT_EQ(rig.renderer->layer_stats().created, 1u);
  EXPECT_EQ(frame(20), 64u);  // under half the area: another texture
  EXPECT_EQ(rig.renderer->layer_stats().created, 2u);
}

TEST(LayerPlanDeathTest, BrokenListsStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Rig rig;
  EXPECT_DEATH(rig.prepare(std::vector{plan_box(0, 0, 4, 4), plan_close()}), "unbalanced layer end");
  EXPECT_DEATH(rig.prepare(std::vector{plan_layer(0, 0, 4, 4, 0.5f), plan_box(0, 0, 4, 4)}), "unclosed layer scope");
}

TEST(LayerBlurTaps, TablesFollowSigmaAndReduction) {
  const auto tiny = blur::taps(0.001f, 1);
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0], (blur::Tap{0, 1}));
  // Sigma 64 at factor 8: sigma' ≈ 7.98, n = 24, a centre tap and 12 pairs.
  EXPECT_EQ(blur::taps(64, 8).size(), 13u);
  float total = 0;
  const auto t3 = blur::taps(3, 1);
  for (std::size_t i = 0; i < t3.size(); ++i) total += (i == 0 ? 1 : 2) * t3[i].weight;
  EXPECT_NEAR(total, 1, 1e-6);

  struct Case {
    float sigma;
    std::uint32_t width, height;
    float factor;
    std::uint32_t reduced_width, reduced_height;
  };
  const Case cases[] = {
      {3, 100, 100, 1, 100, 100},
      {3.3f, 100, 100, 1.1f, 90, 90},
      {64, 100, 4, 8, 12, 1},  // a side shorter than the factor keeps one texel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sigma);
    const auto r = blur::reduction(c.sigma, c.width, c.height);
    EXPECT_FLOAT_EQ(r.factor, c.factor);
    EXPECT_EQ(r.width, c.reduced_width);
    EXPECT_EQ(r.height, c.reduced_height);
  }
}

TEST(LayerBlurTaps, AnOpacityChangeRewritesNoTaps) {
  Rig rig;
  auto blurred = [](float opacity) {
    auto l = plan_layer(10, 10, 30, 30, opacity);
    l.params[2] = 3.3f;
    return std::vector{l, plan_box(12, 12, 20, 20), plan_close()};
  };
  rig.frame(blurred(0.5f));
  const auto& t = rig.renderer->layer_state().pools.slots.at(0);
  ASSERT_TRUE(t && t->scratch);
  EXPECT_EQ(t->scratch->tap_writes, 1u);
  EXPECT_EQ(rig.renderer->layer_stats().passes, 5u);  // content, then four blur passes
  const auto log = rig.frame(blurred(0.8f));
  EXPECT_EQ(rig.renderer->layer_state().pools.slots.at(0)->scratch->tap_writes, 1u);
  EXPECT_EQ(plan_lines(log, "render pass 'layer gaussian axis'"), 4u);
}

TEST(BackdropRegions, LevelsWeightsAndReachFollowTheRadius) {
  struct Case {
    float radius;
    std::array<float, 4> rect;
    bool present;
    std::uint32_t levels;
    float weight;
    float reach;  // how far the region reaches left of the rect, when it is inside the window
  };
  const Case cases[] = {
      {4.53f, {300, 300, 40, 40}, true, 1, 1, 4.53f * 3 + 2},
      {4.54f, {300, 300, 40, 40}, true, 2, 0.00126f, 4.54f * 3 + 2},
      {0, {300, 300, 40, 40}, true, 1, 0, 2},  // taken as 1.58 for the level, reaching 2 pixels
      {500, {300, 300, 40, 40}, true, 6, 1, 156.2f * 3 + 2},
      {8, {-100, -100, 50, 50}, false, 0, 0, 0},  // wholly outside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    inst::Instance r;
    r.rect = c.rect;
    r.params = {c.radius, 13, 0, 0};
    const auto p = veda::render::backdrop_blur::plan_region(r, 1000, 1000);
    EXPECT_EQ(p.present, c.present);
    if (!c.present) continue;
    EXPECT_EQ(p.levels, c.levels);
    EXPECT_NEAR(p.weight, c.weight, 1e-4);
    EXPECT_NEAR(c.rect[0] - p.region[0], std::min(c.reach, c.rect[0]), 1e-3);
    const float step = static_cast<float>(1u << (p.levels + 1));
    EXPECT_EQ(std::fmod(p.origin[0], step), 0);
    EXPECT_EQ(p.size[0] % 64, 0u);
  }
  // Half outside: only the visible part is blurred.
  inst::Instance half;
  half.rect = {-20, 10, 40, 20};
  half.params = {4, 13, 0, 0};
  const auto p = veda::render::backdrop_blur::plan_region(half, 200, 100);
  EXPECT_EQ(p.region[0], 0);
}

TEST(BackdropRegions, OnlyFourRegionsAreBlurredInAFrame) {
  Rig rig;
  std::vector<inst::Instance> list{plan_box(0, 0, 64, 64)};
  for (int i = 0; i < 6; ++i) {
    inst::Instance r;
    r.rect = {static_cast<float>(i) * 10, 4, 8, 8};
    r.fill = {0, 0, 0, 1};
    r.params = {3, 13, 0, 0};
    list.push_back(r);
  }
  rig.frame(list);
  const auto* blur = rig.renderer->backdrop_blur();
  ASSERT_NE(blur, nullptr);
  ASSERT_EQ(blur->regions().size(), 4u);
  EXPECT_EQ(blur->regions()[3].slot, 4u);  // the first four in record order
  EXPECT_EQ(blur->region_for(5), nullptr);
}

// Every optional feature in one frame: a translucent plus-lighter layer, a blurred one and a
// backdrop blur.
std::vector<inst::Instance> rest_features() {
  auto plus = plan_layer(0, 0, 20, 20, 0.5f);
  plus.params[0] = 1;
  auto blurred = plan_layer(24, 24, 30, 30, 0.5f);
  blurred.params[2] = 3;
  inst::Instance backdrop;
  backdrop.rect = {4, 30, 16, 16};
  backdrop.fill = {0, 0, 0, 1};
  backdrop.params = {3, 13, 0, 0};
  return {plan_box(0, 0, 64, 64), plus,    plan_box(2, 2, 10, 10), plan_close(), blurred, plan_box(26, 26, 10, 10),
          plan_close(),         backdrop};
}

struct RestHeld {
  bool layers, plus, blur, backdrop;
  bool operator==(const RestHeld&) const = default;
};

RestHeld rest_held(const veda::render::Renderer& r) {
  const auto added = r.added_formats();
  return {std::find(added.begin(), added.end(), gpu::TextureFormat::Rgba16Float) != added.end(), r.has_plus_lighter(),
          r.layer_blur_pipeline() != nullptr, r.backdrop_blur() != nullptr};
}

TEST(LayerRest, PipelinesOfFeaturesTheLastFrameDidNotUseGoAtRest) {
  struct Case {
    const char* name;
    std::vector<inst::Instance> last;
    bool deep;
    RestHeld held;
    std::size_t groups_drawn;  // by the next frame: a kept texture holding its records is not
  };
  const Case cases[] = {
      {"a plain last frame lets every feature go", {plan_box(0, 0, 10, 10)}, false, {false, false, false, false}, 2},
      {"and so does a deep rest", {plan_box(0, 0, 10, 10)}, true, {false, false, false, false}, 2},
      {"a translucent layer keeps only the layer pipelines",
       {plan_layer(0, 0, 20, 20, 0.5f), plan_box(2, 2, 10, 10), plan_close()},
       false,
       {true, false, false, false},
       1},
      {"a last frame with every feature keeps them all", rest_features(), false, {true, true, true, true}, 1},
      {"even when deep", rest_features(), true, {true, true, true, true}, 2},
  };
  namespace breaker = veda::render::breaker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.frame(rest_features());
    ASSERT_EQ(rest_held(*rig.renderer), (RestHeld{true, true, true, true}));
    const auto kept_before = veda::render::kept::count(*rig.device);
    rig.frame(c.last);
    layers::CacheTable table;
    rig.renderer->give_back(c.deep, table);
    EXPECT_EQ(rest_held(*rig.renderer), c.held);
    const bool flags[] = {c.held.layers, c.held.plus, c.held.blur};
    for (std::size_t b = 0; b < breaker::COUNT; ++b)
      EXPECT_EQ(rig.renderer->breaker_state(b), flags[b] ? breaker::State::Passed : breaker::State::Untried) << b;
    // The device's store lets go of the layer pipelines no other renderer draws with.
    if (!c.held.layers) {
      EXPECT_LT(veda::render::kept::count(*rig.device), kept_before);
    }
    // Whatever went is built again by the next frame that asks for it; a group texture that
    // stayed (in its slot or among the spares) and holds the same records is composited as it
    // is, the blurred one drawn anew.
    const auto log = rig.frame(rest_features());
    EXPECT_EQ(rest_held(*rig.renderer), (RestHeld{true, true, true, true}));
    EXPECT_EQ(plan_lines(log, "render pass 'isolated group'"), c.groups_drawn);
    EXPECT_EQ(plan_lines(log, "render pass 'layer gaussian axis'"), 2u);
    EXPECT_EQ(plan_lines(log, "render pass 'backdrop blur'"), 1u + rig.renderer->backdrop_blur()->regions()[0].levels * 2);
  }
}

TEST(LayerRest, TheStoreKeepsWhatAnotherRendererStillDrawsWith) {
  Rig rig;
  auto other = veda::render::Renderer::new_classic(rig.device, gpu::TextureFormat::Bgra8Unorm);
  other->set_pin_spawn([](std::function<void()> job) { job(); });
  other->set_pin_after(0);
  std::swap(rig.renderer, other);
  rig.frame(rest_features());
  std::swap(rig.renderer, other);
  rig.frame(rest_features());
  rig.frame(std::vector{plan_box(0, 0, 10, 10)});
  const auto kept_before = veda::render::kept::count(*rig.device);
  layers::CacheTable table;
  rig.renderer->give_back(false, table);
  EXPECT_FALSE(rest_held(*rig.renderer).layers);
  EXPECT_EQ(veda::render::kept::count(*rig.device), kept_before);
  // Once the other renderer has gone too, a rest lets go of them.
  other.reset();
  rig.frame(rest_features());
  rig.frame(std::vector{plan_box(0, 0, 10, 10)});
  rig.renderer->give_back(false, table);
  EXPECT_LT(veda::render::kept::count(*rig.device), kept_before);
}

TEST(LayerRest, PinnedPipelinesTheLastFrameDidNotDrawWithGo) {
  Rig rig;
  rig.frame(std::vector{plan_box(0, 0, 10, 10), render_rig::rect(20, 1)});
  ASSERT_NE(rig.renderer->pinned_pipeline(0), nullptr);
  ASSERT_NE(rig.renderer->pinned_pipeline(1), nullptr);
  rig.frame(std::vector{plan_box(0, 0, 10, 10)});
  const auto before = veda::render::kept::count(*rig.device);
  layers::CacheTable table;
  rig.renderer->give_back(false, table);
  EXPECT_NE(rig.renderer->pinned_pipeline(0), nullptr);
  EXPECT_EQ(rig.renderer->pinned_pipeline(1), nullptr);
  // It leaves the store, and so does the uber pipeline, which no frame drew with.
  EXPECT_EQ(rig.renderer->main_pipeline(), nullptr);
  EXPECT_EQ(veda::render::kept::count(*rig.device), before - 2);
  // A run of that kind asks for it again.
  rig.frame(std::vector{plan_box(0, 0, 10, 10), render_rig::rect(20, 1)});
  EXPECT_NE(rig.renderer->pinned_pipeline(1), nullptr);
  // The window came back to it after letting it go: later rests keep it, as the store does.
  rig.frame(std::vector{plan_box(0, 0, 10, 10)});
  const auto kept_count = veda::render::kept::count(*rig.device);
  for (int rest = 0; rest < 2; ++rest) {
    rig.renderer->give_back(false, table);
    EXPECT_NE(rig.renderer->pinned_pipeline(1), nullptr) << rest;
    EXPECT_EQ(veda::render::kept::count(*rig.device), kept_count) << rest;
  }
}

// A format's uber pipeline that no run or composite drew with since the last rest goes at the
// next one (a hidden overlay's too, which keeps its pinned pipelines); the store lets go of it,
// a frame that needs it builds it again, and from then on it stays.
TEST(LayerRest, AnUberPipelineNothingDrewWithSinceTheLastRestGoesUntilAFrameNeedsIt) {
  constexpr auto LAYER = gpu::TextureFormat::Rgba16Float;
  const auto group = [](inst::Instance inside) {
    return std::vector{plan_layer(0, 0, 20, 20, 0.5f), inside, plan_close()};
  };
  const auto inset = render_rig::rect(2, 3);  // a kind without a pinned text
  const auto box = plan_box(0, 0, 10, 10);
  const auto shadow = render_rig::rect(20, 1);
  struct Case {
    const char* name;
    std::vector<std::vector<inst::Instance>> frames;
    bool overlay;  // a hidden overlay lets go of uber pipelines alone
    bool main_goes, layer_goes;
  };
  const Case cases[] = {
      {"pinned kinds", {{box, shadow}}, false, true, false},
      {"a kind without a pinned text keeps it", {{box, inset}}, false, false, false},
      {"an earlier frame since the last rest drew with it", {{inset}, {box}}, false, false, false},
      {"a group of pinned records, its composite pinned too", {group(box)}, false, true, true},
      {"a group holding a kind without a pinned text", {group(inset)}, false, true, false},
      {"a hidden overlay keeps the pinned pipelines its last frame left out", {{box, shadow}, {box}}, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto& r = *rig.renderer;
    for (const auto& list : c.frames) rig.frame(list);
    const bool grouped = r.pipeline_for(LAYER) != nullptr;
    const auto before = veda::render::kept::count(*rig.device);
    layers::CacheTable table;
    if (c.overlay)
      EXPECT_EQ(r.let_go_unused_ubers(), c.main_goes || c.layer_goes);
    else
      r.give_back(false, table);
    EXPECT_EQ(r.main_pipeline() == nullptr, c.main_goes);
    if (grouped) {
      EXPECT_EQ(r.pipeline_for(LAYER) == nullptr, c.layer_goes);
      EXPECT_EQ(r.added_formats(), std::vector{LAYER}) << "the format stays added";
    }
    EXPECT_EQ(veda::render::kept::count(*rig.device), before - (c.main_goes ? 1 : 0) - (c.layer_goes ? 1 : 0));
    if (c.overlay) {
      EXPECT_NE(r.pinned_pipeline(1), nullptr);
    }
    // A new renderer finds the pinned pipelines in the store and builds it only when needed.
    EXPECT_EQ(veda::render::Renderer::new_classic(rig.device, gpu::TextureFormat::Bgra8Unorm)->main_pipeline() == nullptr,
              c.main_goes);
    // Drawing what the pinned pipelines draw builds nothing.
    const auto again = rig.frame(c.frames.back());
    EXPECT_EQ(r.ubers_rebuilt(), 0u);
    EXPECT_EQ(r.main_pipeline() == nullptr, c.main_goes);
    // A kind without a pinned text, in the window and in a group, brings them back.
    auto needs = group(render_rig::rect(6, 3));  // not what a kept texture holds
    needs.push_back(render_rig::rect(30, 3));
    const auto log = rig.frame(needs);
    EXPECT_EQ(r.ubers_rebuilt(), (c.main_goes ? 1u : 0u) + (c.layer_goes ? 1u : 0u));
    EXPECT_NE(r.main_pipeline(), nullptr);
    EXPECT_NE(r.pipeline_for(LAYER), nullptr);
    EXPECT_EQ(render_rig::lines_with(log, "  set_pipeline 'uber'").size(), 2u);
    // Built again, it is kept from then on; one that never went goes at the first rest whose
    // frames since the one before drew nothing with it.
    for (int rest = 0; rest < 2; ++rest) {
      rig.frame(std::vector{box, shadow});
      if (c.overlay)
        (void)r.let_go_unused_ubers();
      else
        r.give_back(false, table);
      EXPECT_EQ(r.main_pipeline() == nullptr, !c.main_goes && rest == 1) << rest;
    }
  }
}

TEST(LayerRest, PinnedPipelinesOfAShaderNoLongerInForceLeaveTheStore) {
  Rig rig;
  // The inset keeps the uber pipeline in use.
  rig.frame(std::vector{plan_box(0, 0, 10, 10), plan_box(20, 0, 10, 10), render_rig::rect(40, 3)});
  ASSERT_NE(rig.renderer->pinned_pipeline(0), nullptr);
  const auto with_pins = veda::render::kept::count(*rig.device);
  layers::CacheTable table;
  rig.renderer->give_back(false, table);
  EXPECT_EQ(veda::render::kept::count(*rig.device), with_pins);  // the renderer still draws with them
  // As a change of shader does: the renderer forgets them, only the store holds them.
  rig.renderer->start_pinned();
  rig.renderer->give_back(false, table);
  EXPECT_LT(veda::render::kept::count(*rig.device), with_pins);
}

using render_test::Lavapipe;
using render_test::lavapipe;

inst::Instance px_rect(float x, float y, float w, float h, std::array<float, 4> rgba, float radius = 0) {
  inst::Instance r;
  r.rect = {x, y, w, h};
  r.radii = {radius, radius, radius, radius};
  r.fill = {rgba[0] * rgba[3], rgba[1] * rgba[3], rgba[2] * rgba[3], rgba[3]};
  r.params = {0, 0, 0, 0};
  return r;
}

inst::Instance px_layer(float x, float y, float w, float h, float opacity = 1, float blur = 0) {
  inst::Instance r;
  r.rect = {x, y, w, h};
  r.fill = {0, 0, 0, opacity};
  r.params = {0, 8, blur, 0};
  return r;
}

inst::Instance px_close() {
  inst::Instance r;
  r.params = {0, 9, 0, 0};
  return r;
}

// Whether two images differ by at most `tolerance` in every channel.
bool layer_images_match(const test_golden::Image& a, const test_golden::Image& b, int tolerance) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    if (std::abs(int{a.pixels[i]} - int{b.pixels[i]}) > tolerance) return false;
  return true;
}

// Frames of one renderer into one target, read back as RGBA.
struct LayerPixelRig {
  Lavapipe& gpu;
  std::uint32_t width, height;
  std::unique_ptr<veda::render::Renderer> renderer;
  rivi_rodu::atlas::Atlas atlas = rivi_rodu::atlas::Atlas::make();
  std::shared_ptr<gpu::Texture> target;

  LayerPixelRig(Lavapipe& g, std::uint32_t w, std::uint32_t h) : gpu(g), width(w), height(h) {
    renderer = veda::render::Renderer::new_classic(gpu.device, gpu::TextureFormat::Bgra8Unorm);
    gpu::TextureDescriptor td;
    td.label = "layer sheet target";
    td.width = w;
    td.height = h;
    td.format = gpu::TextureFormat::Bgra8Unorm;
    td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
    target = gpu.device->create_texture(td);
  }

  test_golden::Image frame(const std::vector<inst::Instance>& list) {
    renderer->prepare_with_precision(*gpu.device, *gpu.queue, atlas, list, width, height, renderer->srgb_blend());
    auto encoder = gpu.device->create_command_encoder({"layer sheet"});
    renderer->draw_load(encoder, target->create_view({}), gpu::LoadOp::Clear, {1, 1, 1, 1}, std::nullopt);
    return render_test::submit_and_read(*gpu.device, *gpu.queue, *renderer, std::move(encoder), target, width,
                                        height, "layer sheet readback");
  }
};

std::vector<inst::Instance> px_cached_card(float content_key, std::array<float, 4> button) {
  std::vector<inst::Instance> list{px_rect(0, 0, 160, 100, {0.86f, 0.87f, 0.9f, 1})};
  auto marker = px_layer(20, 16, 120, 68);
  marker.radii = {5, 0, 0, 0};
  marker.uv = {content_key, 0, 0, 0};
  marker.params[3] = 1;
  list.push_back(marker);
  list.push_back(px_rect(20, 16, 120, 68, {1, 1, 1, 1}, 10));
  list.push_back(px_rect(32, 28, 60, 8, {0.15f, 0.18f, 0.24f, 1}, 2));
  list.push_back(px_rect(32, 52, 48, 20, button, 6));
  list.push_back(px_close());
  return list;
}

TEST(LayerPixels, ACachedCardIsDrawnOnceThenComposited) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  LayerPixelRig rig(gpu, 160, 100);
  const std::array<float, 4> blue{0.2f, 0.45f, 0.95f, 1};
  const auto first = rig.frame(px_cached_card(40, blue));
  const auto& r = *rig.renderer;
  ASSERT_EQ(r.layer_state().modes().size(), 1u);
  EXPECT_EQ(r.layer_state().modes()[0].kind, veda::render::layers::ModeKind::Render);
  EXPECT_TRUE(r.layer_state().modes()[0].retain);
  EXPECT_EQ(r.layer_stats().passes, 1u);
  render_test::expect_golden(first, "layer_cache_bgra8unorm.png");
  // Unchanged: the kept texture alone, no layer pass, the same pixels.
  const auto second = rig.frame(px_cached_card(40, blue));
  EXPECT_EQ(r.layer_state().modes()[0].kind, veda::render::layers::ModeKind::Cached);
  EXPECT_EQ(r.layer_stats().passes, 0u);
  EXPECT_TRUE(layer_images_match(second, first, 1));
  // A hovered button inside changes the content key: the layer is drawn again.
  const auto hovered = rig.frame(px_cached_card(41, {0.1f, 0.3f, 0.8f, 1}));
  EXPECT_EQ(r.layer_state().modes()[0].kind, veda::render::layers::ModeKind::Render);
  EXPECT_EQ(r.layer_stats().passes, 1u);
  EXPECT_FALSE(layer_images_match(hovered, first, 1));
  EXPECT_EQ(r.layer_stats().created, 1u);
}

TEST(LayerPixels, LayersBlurFullReducedAndAdditive) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  LayerPixelRig rig(gpu, 340, 120);
  std::vector<inst::Instance> list{px_rect(0, 0, 340, 120, {1, 1, 1, 1})};
  for (int i = 0; i < 17; ++i) list.push_back(px_rect(static_cast<float>(i) * 20, 0, 10, 120, {0.85f, 0.88f, 0.92f, 1}));
  // Sigma 3, at full size.
  list.push_back(px_layer(20, 20, 80, 80, 1, 3));
  list.push_back(px_rect(30, 30, 60, 60, {0.1f, 0.2f, 0.7f, 1}, 8));
  list.push_back(px_rect(45, 45, 30, 30, {1, 0.8f, 0.1f, 1}));
  list.push_back(px_close());
  // Sigma 3.3 on a 100-pixel layer: reduced by 1.1 to 90.
  list.push_back(px_layer(120, 10, 80, 80, 1, 3.3f));
  list.push_back(px_rect(121, 11, 78, 78, {0.7f, 0.1f, 0.2f, 1}, 12));
  list.push_back(px_rect(140, 40, 40, 12, {1, 1, 1, 1}));
  list.push_back(px_close());
  // A plus-lighter layer whose over-bright content is clamped before it is blurred.
  auto additive = px_layer(230, 20, 80, 80, 1, 2);
  additive.params[0] = 1;
  list.push_back(additive);
  auto bright = px_rect(240, 30, 60, 60, {0.2f, 0.8f, 0.3f, 1}, 30);
  bright.fill = {0.8f, 3.2f, 1.2f, 1};
  list.push_back(bright);
  list.push_back(px_close());
  const auto drawn = rig.frame(list);
  const auto& L = rig.renderer->layer_state();
  ASSERT_EQ(L.modes().size(), 3u);
  const auto& slots = L.pools.slots;
  ASSERT_TRUE(slots[0] && slots[0]->scratch && slots[1] && slots[1]->scratch);
  EXPECT_EQ(slots[0]->scratch->kind, veda::render::layer_blur::ScratchKind::Full);
  EXPECT_EQ(L.modes()[1].width, 100);
  EXPECT_EQ(slots[1]->scratch->kind, veda::render::layer_blur::ScratchKind::Reduced);
  EXPECT_EQ(slots[1]->scratch->reduced_width, 90u);
  render_test::expect_golden(drawn, "layer_blur_bgra8unorm.png");
}

TEST(LayerPixels, BackdropsBlurAcrossTheLevelBoundaryAndAtTheEdge) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  LayerPixelRig rig(gpu, 300, 100);
  std::vector<inst::Instance> list{px_rect(0, 0, 300, 100, {1, 1, 1, 1})};
  for (int i = 0; i < 30; ++i)
    list.push_back(px_rect(static_cast<float>(i) * 10, 0, 5, 100, {0.1f, 0.15f, 0.3f, 1}));
  auto backdrop = [](float x, float y, float radius) {
    inst::Instance r;
    r.rect = {x, y, 70, 50};
    r.radii = {10, 10, 10, 10};
    r.fill = {0, 0, 0, 1};
    r.params = {radius, 13, 0, 0};
    return r;
  };
  list.push_back(backdrop(15, 25, 4.53f));
  list.push_back(backdrop(115, 25, 4.54f));
  list.push_back(backdrop(250, -25, 8));  // half outside the window
  const auto drawn = rig.frame(list);
  const auto* blur = rig.renderer->backdrop_blur();
  ASSERT_NE(blur, nullptr);
  ASSERT_EQ(blur->regions().size(), 3u);
  EXPECT_EQ(blur->regions()[0].levels, 1u);
  EXPECT_EQ(blur->regions()[1].levels, 2u);
  EXPECT_EQ(blur->regions()[2].region[1], 0);
  render_test::expect_golden(drawn, "backdrop_blur_bgra8unorm.png");
}

}  // namespace
