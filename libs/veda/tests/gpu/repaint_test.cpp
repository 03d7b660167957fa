// The kept frame on lavapipe: a change repaints only the rectangles it covers, and the window
// then holds exactly the pixels a whole draw of the new frame gives.
#include "probe.hpp"

#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/renderer.hpp>
#include <veda/render/shaders.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using veda::render::instance::Instance;
using veda_gpu_probe::ProbeSuite;

constexpr std::uint32_t W = 96, H = 64;
constexpr auto FORMAT = gpu::TextureFormat::Bgra8Unorm;

Instance box(std::array<float, 4> rect, std::array<float, 4> fill, float kind = 0) {
  Instance r;
  r.rect = rect;
  r.fill = fill;
  r.params = {0, kind, 0, 0};
  return r;
}

// A group's opening record over `rect`, composited at `alpha`, and its closing one.
Instance group_open(std::array<float, 4> rect, float alpha) {
  Instance r;
  r.rect = rect;
  r.fill = {0, 0, 0, alpha};
  r.params = {0, 8, 0, 0};
  return r;
}

Instance group_close() {
  Instance r;
  r.params = {0, 9, 0, 0};
  return r;
}

// A settings-like window: a backdrop, four controls in a row, a focus ring round the first,
// a shadow and a card below.
std::vector<Instance> scene() {
  std::vector<Instance> list{box({0, 0, 96, 64}, {0.9f, 0.9f, 0.9f, 1})};
  for (int i = 0; i < 4; ++i) {
    auto c = box({8.f + 24.f * i, 8, 16, 12}, {0.1f * i, 0.5f, 0.8f - 0.1f * i, 1});
    c.radii = {3, 3, 3, 3};
    list.push_back(c);
  }
  auto ring = box({6, 6, 20, 16}, {0, 0, 0, 0});
  ring.border = {0.2f, 0.4f, 1, 1};
  ring.params[0] = 2;
  ring.radii = {5, 5, 5, 5};
  list.push_back(ring);
  auto shadow = box({10, 40, 30, 12}, {0, 0, 0, 0.4f}, 1);
  shadow.params[2] = 3;
  shadow.radii = {4, 4, 4, 4};
  list.push_back(shadow);
  list.push_back(box({50, 36, 36, 20}, {1, 1, 1, 1}));
  return list;
}

struct Window {
  veda_gpu_probe::Probe& probe;
  std::unique_ptr<veda::render::Renderer> renderer =
      veda::render::Renderer::new_classic(probe.shared_device(), FORMAT);
  rivi_rodu::atlas::Atlas atlas = rivi_rodu::atlas::Atlas::make();

  bool unchanged = false;  // the kept image held the last kept frame's list before it drew

  // One frame into a fresh surface image holding stale red, as a swapchain's next image may.
  std::vector<std::uint8_t> kept_frame(const std::vector<Instance>& list, gpu::Color clear) {
    auto target = probe.texture(W, H, FORMAT);
    probe.clear(target->create_view({}), {1, 0, 0, 1});
    renderer->prepare_with_precision(probe.device(), probe.queue(), atlas, list, W, H, false);
    unchanged = renderer->kept_unchanged(W, H, FORMAT, clear);
    auto encoder = probe.device().create_command_encoder({"frame"});
    renderer->draw_kept(encoder, target, clear);
    renderer->submit(probe.queue(), encoder);
    return probe.read(target);
  }

  std::vector<std::uint8_t> whole_frame(const std::vector<Instance>& list, gpu::Color clear) {
    auto target = probe.texture(W, H, FORMAT);
    renderer->prepare_with_precision(probe.device(), probe.queue(), atlas, list, W, H, false);
    auto encoder = probe.device().create_command_encoder({"frame"});
    renderer->draw_load(encoder, target->create_view({}), gpu::LoadOp::Clear, clear, std::nullopt);
    renderer->submit(probe.queue(), encoder);
    return probe.read(target);
  }
};

// The second list repaints part of the kept first and leaves the bytes a whole draw gives.
void expect_partial_repaint_as_whole(veda_gpu_probe::Probe& probe, const std::vector<Instance>& first,
                                     const std::vector<Instance>& second, gpu::Color clear) {
  Window kept{probe};
  kept.kept_frame(first, clear);
  const auto repainted = kept.kept_frame(second, clear);
  EXPECT_FALSE(kept.renderer->last_repaint().whole);
  Window fresh{probe};
  EXPECT_EQ(repainted, fresh.whole_frame(second, clear)) << "bytes differ from a whole draw";
}

// A card's fill over its shadow, which lies 2.5 px lower.
std::vector<Instance> card(float radius, std::array<float, 4> rect = {10, 8, 76, 48}, bool bordered = false) {
  std::vector<Instance> list;
  auto shadow = box({rect[0], rect[1] + 2.5f, rect[2], rect[3]}, {0, 0, 0, 0.35f}, 1);
  shadow.params[2] = 1.5f;
  shadow.radii = {std::abs(radius), 0, 0, 0};
  list.push_back(shadow);
  auto fill = box(rect, {0.98f, 0.97f, 0.96f, 1});
  fill.radii = {radius, radius, radius, radius};
  if (bordered) {
    fill.params[0] = 1;
    fill.border = {0.5f, 0.5f, 0.5f, 1};
  }
  list.push_back(fill);
  return list;
}

using KeptFrameProbe = ProbeSuite;

TEST_F(KeptFrameProbe, AChangeRepaintsOnlyWhereItLiesAndMatchesAWholeDraw) {
  const gpu::Color light{1, 1, 1, 1};
  struct Case {
    const char* name;
    std::function<void(std::vector<Instance>&)> change;
    gpu::Color clear;
    bool whole;
    std::size_t rects;
    std::uint32_t instances;  // drawn by the second frame
  };
  const Case cases[] = {
      {"nothing changes", [](auto&) {}, light, false, 0, 0},
      {"a control's fill changes", [](auto& l) { l[2].fill = {0.7f, 0.1f, 0.1f, 1}; }, light, false, 1, 2},
      // The old and the new ring touch: one rectangle over both and the two controls.
      {"the focus ring moves to the next control", [](auto& l) { l[5].rect[0] = 30; }, light, false, 1, 4},
      // Where it was, the backdrop and the first control; where it is, those and the last.
      {"the focus ring moves to the last control", [](auto& l) { l[5].rect[0] = 78; }, light, false, 2, 5},
      {"a shadow's blur grows", [](auto& l) { l[6].params[2] = 4; }, light, false, 1, 3},
      {"the backdrop changes", [](auto& l) { l[0].fill = {0.2f, 0.2f, 0.2f, 1}; }, light, true, 0, 8},
      // The lists agree before and after the new record: it alone is damage.
      {"a record is added", [](auto& l) { l.push_back(box({60, 10, 4, 4}, {0, 0, 0, 1})); }, light, false, 1, 3},
      {"a record is put between others",
       [](auto& l) { l.insert(l.begin() + 2, box({30, 30, 8, 8}, {0, 0, 0, 1})); }, light, false, 1, 3},
      {"a record goes", [](auto& l) { l.erase(l.begin() + 7); }, light, false, 1, 2},  // the backdrop, the shadow
      {"the clear colour changes", [](auto&) {}, {0, 0, 0, 1}, true, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window window{*probe};
    const auto first = scene();
    window.kept_frame(first, light);
    ASSERT_TRUE(window.renderer->last_repaint().whole);
    auto second = first;
    c.change(second);
    const auto kept = window.kept_frame(second, c.clear);
    const auto& repaint = window.renderer->last_repaint();
    EXPECT_EQ(repaint.whole, c.whole);
    EXPECT_EQ(repaint.rects.size(), c.rects);
    EXPECT_EQ(window.unchanged, !c.whole && c.rects == 0) << "the kept image holds the frame exactly when nothing is drawn";
    EXPECT_EQ(repaint.instances, c.instances);

    Window fresh{*probe};
    const auto whole = fresh.whole_frame(second, c.clear);
    ASSERT_EQ(kept.size(), whole.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) differing += kept[i] != whole[i];
    EXPECT_EQ(differing, 0u) << "bytes differ from a whole draw";
  }
}

// An overlay's frames start from transparent: on a CPU adapter the rectangles are zeroed by a
// copy before the pass instead of cleared in it, and must leave what a whole draw leaves.
TEST_F(KeptFrameProbe, RectanglesRepaintedOverATransparentClearMatchAWholeDraw) {
  const gpu::Color transparent{0, 0, 0, 0};
  const auto first = [] {
    auto list = scene();
    list.erase(list.begin());  // no backdrop: the window shows through between the controls
    return list;
  }();
  struct Case {
    const char* name;
    std::function<void(std::vector<Instance>&)> change;
    std::size_t rects;
  };
  const Case cases[] = {
      {"a control's fill changes", [](auto& l) { l[1].fill = {0.7f, 0.1f, 0.1f, 0.5f}; }, 1},
      // Where the ring was must turn transparent again.
      {"the focus ring moves to the last control", [](auto& l) { l[4].rect[0] = 78; }, 2},
      {"a record goes", [](auto& l) { l.erase(l.begin() + 6); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto second = first;
    c.change(second);
    Window kept{*probe};
    kept.kept_frame(first, transparent);
    const auto repainted = kept.kept_frame(second, transparent);
    EXPECT_FALSE(kept.renderer->last_repaint().whole);
    EXPECT_EQ(kept.renderer->last_repaint().rects.size(), c.rects);
    Window fresh{*probe};
    EXPECT_EQ(repainted, fresh.whole_frame(second, transparent)) << "bytes differ from a whole draw";
  }
}

// The controls inside a clipping scope, drawn in the window's own pass.
std::vector<Instance> clipped_scene() {
  auto list = scene();
  auto open = group_open({0, 0, 96, 30}, 1);
  open.clip = {4, 4, 70, 26};
  list.insert(list.begin() + 6, group_close());
  list.insert(list.begin() + 1, open);
  return list;
}

TEST_F(KeptFrameProbe, ScopesDrawnInTheWindowsPassRepaintLikeAnyRecords) {
  const gpu::Color light{1, 1, 1, 1};
  struct Case {
    const char* name;
    std::function<void(std::vector<Instance>&)> change;
    bool whole;
  };
  const Case cases[] = {
      {"a clipped control's fill changes", [](auto& l) { l[3].fill = {0.7f, 0.1f, 0.1f, 1}; }, false},
      {"the ring inside the scope moves", [](auto& l) { l[6].rect[0] = 54; }, false},
      // Drawn in place, its records reach no further than its rectangle, in either frame.
      {"the scope's clip changes", [](auto& l) { l[1].clip[2] = 40; }, false},
      {"the scope fades into a texture of its own", [](auto& l) { l[1].fill[3] = 0.5f; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window window{*probe};
    const auto first = clipped_scene();
    window.kept_frame(first, light);
    auto second = first;
    c.change(second);
    const auto kept = window.kept_frame(second, light);
    EXPECT_EQ(window.renderer->last_repaint().whole, c.whole);
    Window fresh{*probe};
    EXPECT_EQ(kept, fresh.whole_frame(second, light)) << "bytes differ from a whole draw";
  }
}

// A HUD-like row: a capsule with its shadow and a marker, and beside the marker a dimmed group
// (opacity 0.42) whose overlapping records need a texture of their own.
std::vector<Instance> group_scene() {
  std::vector<Instance> list;
  auto shadow = box({10, 24, 76, 28}, {0, 0, 0, 0.49f}, 1);
  shadow.params[2] = 6;
  shadow.radii = {14, 14, 14, 14};
  list.push_back(shadow);
  auto capsule = box({10, 18, 76, 28}, {0.03f, 0.03f, 0.04f, 1});
  capsule.radii = {14, 14, 14, 14};
  capsule.border = {0.1f, 0.1f, 0.12f, 1};
  capsule.params[0] = 1;
  list.push_back(capsule);
  auto marker = box({16, 22, 24, 20}, {0.1f, 0.1f, 0.1f, 0.1f});
  marker.radii = {10, 10, 10, 10};
  list.push_back(marker);
  list.push_back(group_open({48, 20, 30, 24}, 0.42f));
  auto icon = box({52, 24, 16, 16}, {0.16f, 0.16f, 0.16f, 0.16f});
  icon.radii = {4, 4, 4, 4};
  list.push_back(icon);
  list.push_back(box({56, 28, 14, 8}, {0.7f, 0.2f, 0.2f, 1}));
  list.push_back(group_close());
  return list;
}

TEST_F(KeptFrameProbe, AGroupInATextureOfItsOwnRepaintsUnderTheRectangles) {
  const gpu::Color clear{0, 0, 0, 0};
  struct Case {
    const char* name;
    std::function<void(std::vector<Instance>&)> change;
    bool whole;
    std::uint32_t layers;  // textures drawn again
  };
  const Case cases[] = {
      // The group's records are as they were: its texture holds them and composites again.
      {"the marker moves a little", [](auto& l) { l[2].rect[0] = 17.5f; }, false, 0},
      {"the marker moves under the group", [](auto& l) { l[2].rect[0] = 40; }, false, 0},
      {"a record inside the group changes", [](auto& l) { l[5].fill = {0.2f, 0.7f, 0.2f, 1}; }, false, 1},
      // Its composite repaints over the texture's area, the texture kept.
      {"the group's opacity changes", [](auto& l) { l[3].fill[3] = 0.8f; }, false, 0},
      {"the group goes: its records draw in the window",
       [](auto& l) {
         l.erase(l.begin() + 6);
         l.erase(l.begin() + 3);
       },
       false, 0},
      {"the group turns", [](auto& l) { l[3].border = {0, 0.2f, 63, 32}; }, true, 1},
      // Its texture lands elsewhere: both areas repaint, the window's other pixels kept.
      {"the group and its records move",
       [](auto& l) {
         for (int i = 3; i <= 5; ++i) l[i].rect[0] -= 3;
       },
       false, 1},
      {"a record inside the group grows its texture", [](auto& l) { l[5].rect[2] = 20; }, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window window{*probe};
    const auto first = group_scene();
    window.kept_frame(first, clear);
    ASSERT_TRUE(window.renderer->last_repaint().whole);
    auto second = first;
    c.change(second);
    const auto kept = window.kept_frame(second, clear);
    const auto& repaint = window.renderer->last_repaint();
    EXPECT_EQ(repaint.whole, c.whole);
    EXPECT_EQ(repaint.layers, c.layers);
    if (!c.whole) {
      EXPECT_LT(repaint.instances, second.size());
    }
    Window fresh{*probe};
    EXPECT_EQ(kept, fresh.whole_frame(second, clear)) << "bytes differ from a whole draw";
  }
  // A group turned in both frames stays whole: its texels do not land on the pixels under them.
  Window window{*probe};
  auto list = group_scene();
  list[3].border = {0, 0.2f, 63, 32};
  window.kept_frame(list, clear);
  list[2].rect[0] = 17.5f;
  const auto kept = window.kept_frame(list, clear);
  EXPECT_TRUE(window.renderer->last_repaint().whole);
  Window fresh{*probe};
  EXPECT_EQ(kept, fresh.whole_frame(list, clear));
}

// A card's shadow under its opaque fill draws without the middle the fill paints over: the
// window holds byte for byte what the whole shadow gives (the same list with the fill too far
// after the shadow to count), for square and continuous corners, under a rounded clip, in a
// group's texture of its own, under a pill and in a repaint of part of the card.
TEST_F(KeptFrameProbe, AShadowUnderItsOpaqueFillLeavesOutOnlyWhatTheFillCovers) {
  const gpu::Color clear{0.9, 0.9, 0.9, 1};
  const auto clipped = [](std::vector<Instance> list) {
    for (auto& r : list) {
      r.clip = {4, 12, 92, 62};
      r.fade[3] = veda::render::instance::pack_clip_radii(r.clip, {6, 6, 6, 6});
    }
    return list;
  };
  const auto grouped = [](std::vector<Instance> list) {
    list.insert(list.begin(), group_open({4, 2, 88, 60}, 0.5f));
    list.push_back(group_close());
    return list;
  };
  struct Case {
    const char* name;
    std::vector<Instance> list;
    bool rim_at_card = true;
  };
  const Case cases[] = {
      {"square corners", card(0)},
      {"continuous corners", card(-6)},
      {"under a rounded clip", clipped(card(6))},
      {"in a group's texture", grouped(card(6))},
      // A bordered pill, its corners meeting: it covers only the band between them.
      {"a bordered pill", card(12, {4, 8, 88, 24}, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto apart = c.list;
    const auto at = static_cast<std::ptrdiff_t>(std::find_if(apart.begin(), apart.end(), [](const Instance& r) {
                                                   return r.params[1] == 1.f;
                                                 }) - apart.begin());
    apart.insert(apart.begin() + at + 1, 4, box({0, 0, 2, 2}, {0, 0, 0, 0}));
    Window window{*probe};
    const auto left_out = window.whole_frame(c.list, clear);
    EXPECT_EQ(window.renderer->covered_shadows(), 1u);
    Window whole{*probe};
    EXPECT_EQ(left_out, whole.whole_frame(apart, clear)) << "bytes differ from the whole shadow";
    EXPECT_EQ(whole.renderer->covered_shadows(), 0u);
    // The rim shows below the card: darker than the backdrop.
    if (c.rim_at_card) EXPECT_LT(left_out[(57 * W + 40) * 4 + 1], 225);
    // A repaint of part of the card: a change at its middle.
    auto changed = c.list;
    changed.push_back(box({40, 26, 8, 8}, {0.2f, 0.3f, 0.4f, 1}));
    expect_partial_repaint_as_whole(*probe, c.list, changed, clear);
  }
}

// Inside a bordered pill's round caps, past the band between them, the pill covers its shadow
// whole too: a repaint there draws no more than the same repaint without the shadow, and
// a repaint reaching past the cap's curve draws the shadow. Either leaves the bytes of a whole
// draw.
TEST_F(KeptFrameProbe, AShadowUnderAPillsCapIsLeftOutWhereTheCapCoversARepaint) {
  const gpu::Color clear{0.9, 0.9, 0.9, 1};
  const auto pill = [](bool shadowed) {
    auto list = card(12, {4, 8, 88, 24}, true);
    if (!shadowed) list.erase(list.begin());
    return list;
  };
  const auto repaint_draws = [&](const std::vector<Instance>& first, const std::vector<Instance>& second) {
    Window kept{*probe};
    kept.kept_frame(first, clear);
    const auto before = kept.renderer->draw_stats().draws;
    kept.kept_frame(second, clear);
    EXPECT_FALSE(kept.renderer->last_repaint().whole);
    return kept.renderer->draw_stats().draws - before;
  };
  struct Case {
    const char* name;
    Instance change;
    bool shadow_drawn;
  };
  const Case cases[] = {
      // Left of the band between the caps, inside the left cap's curve.
      {"inside the cap", box({12, 17, 6, 6}, {0.2f, 0.3f, 0.4f, 1}), false},
      // At the pill's corner, where the shadow shows past the curve.
      {"past the cap's curve", box({5, 9, 4, 4}, {0.2f, 0.3f, 0.4f, 1}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = pill(true);
    changed.push_back(c.change);
    auto bare = pill(false);
    bare.push_back(c.change);
    const auto with_shadow = repaint_draws(pill(true), changed);
    const auto without = repaint_draws(pill(false), bare);
    if (c.shadow_drawn) EXPECT_GT(with_shadow, without);
    else EXPECT_EQ(with_shadow, without);
    expect_partial_repaint_as_whole(*probe, pill(true), changed, clear);
  }
}

// A window's backdrop under its opaque panel draws only round the panel's middle (inside its
// border and corners), whatever lies between them in the list: the bytes are those of the
// backdrop drawn whole (the same list with an empty group between backdrop and panel, which no
// cover looks past), in a whole frame and in a repaint of part of the panel.
TEST_F(KeptFrameProbe, ABackdropUnderAnOpaquePanelLeavesOutOnlyWhatThePanelCovers) {
  const gpu::Color clear{0.9, 0.9, 0.9, 1};
  const auto window_with = [](std::array<float, 4> panel_rect, float radius) {
    std::vector<Instance> list{box({0, 0, 96, 64}, {0.12f, 0.13f, 0.15f, 1})};
    // A sidebar item beside the panel, and one under the panel's middle.
    list.push_back(box({2, 8, 14, 6}, {0.3f, 0.3f, 0.35f, 1}));
    list.push_back(box({40, 30, 10, 10}, {0.8f, 0.1f, 0.1f, 0.5f}));
    auto panel = box(panel_rect, {0.2f, 0.21f, 0.24f, 1});
    panel.radii = {radius, radius, radius, radius};
    list.push_back(panel);
    list.push_back(box({30, 20, 30, 8}, {0.9f, 0.9f, 0.9f, 1}));
    return list;
  };
  struct Case {
    const char* name;
    std::vector<Instance> list;
    std::size_t covered;
  };
  auto translucent = window_with({20, 4, 72, 56}, 8);
  translucent[3].fill[3] = 0.98f;
  auto bordered = window_with({20, 4, 72, 56}, 8);
  bordered[3].params[0] = 1;
  bordered[3].border = {0.3f, 0.3f, 0.3f, 1};
  auto sides = bordered;
  sides[3].uv = {1, 4, 2, 4};
  sides[3].radii = {4, 4, 4, 4};
  const Case cases[] = {
      {"a panel with round corners", window_with({20, 4, 72, 56}, 8), 1},
      {"a panel with continuous corners", window_with({20, 4, 72, 56}, -8), 1},
      {"a panel at fractional edges", window_with({20.5f, 4.25f, 71.5f, 55.5f}, 6), 1},
      {"a translucent panel covers nothing", translucent, 0},
      // Inside its ring and corners a bordered panel is its fill alone.
      {"a bordered panel covers its middle", bordered, 1},
      {"a panel with per-side borders covers its middle", sides, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto apart = c.list;
    apart.insert(apart.begin() + 1, {group_open({0, 0, 96, 64}, 1), group_close()});
    Window window{*probe};
    const auto left_out = window.whole_frame(c.list, clear);
    EXPECT_EQ(window.renderer->covered_shadows(), c.covered);
    Window whole{*probe};
    EXPECT_EQ(left_out, whole.whole_frame(apart, clear)) << "bytes differ from the whole backdrop";
    EXPECT_EQ(whole.renderer->covered_shadows(), 0u);
    auto changed = c.list;
    changed.back().fill = {0.1f, 0.6f, 0.2f, 1};
    expect_partial_repaint_as_whole(*probe, c.list, changed, clear);
  }
}

// A record whose quad stays clear of its rounded clip's corners draws without the clip's radii
// and so with its kind's plain pipeline; the pixels are those the rounded clip gives, which the
// same card keeps beside a clip edge close enough to take the whole text (both pinned).
TEST_F(KeptFrameProbe, ARecordClearOfItsClipsCornersDrawsPlainWithTheSamePixels) {
  const gpu::Color clear{0.9, 0.9, 0.9, 1};
  const auto card = [](std::array<float, 4> clip, float clip_radius, float radius, float kind) {
    auto r = box({20, 22, 40, 20}, {0.2f, 0.4f, 0.7f, kind == 1 ? 0.4f : 1.f}, kind);
    r.radii = {radius, radius, radius, radius};
    if (kind == 1) r.params[2] = 1;
    r.clip = clip;
    r.fade[3] = veda::render::instance::pack_clip_radii(clip, {clip_radius, clip_radius, clip_radius, clip_radius});
    return std::vector<Instance>{r};
  };
  struct Case {
    const char* name;
    float clip_radius, radius, kind;
    std::int8_t plain_pin;
  };
  const Case cases[] = {
      {"a box in a round clip", 6, 4, 0, 0},
      {"a box in a continuous clip", -6, 4, 0, 0},
      {"a shadow in a round clip", 6, 4, 1, 1},
  };
  // Far inside every edge of the first clip; the second's right edge lies just past what the
  // shadow reaches, nearer than a corner's reach.
  const std::array<float, 4> far{0, 0, 96, 64}, near{0, 0, 68, 64};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window trimmed{*probe};
    trimmed.renderer->build_pinned();
    const auto plain = trimmed.whole_frame(card(far, c.clip_radius, c.radius, c.kind), clear);
    ASSERT_EQ(trimmed.renderer->pin_runs().size(), 1u);
    EXPECT_EQ(trimmed.renderer->pin_runs()[0].pin, c.plain_pin);
    Window kept{*probe};
    kept.renderer->build_pinned();
    const auto full = kept.whole_frame(card(near, c.clip_radius, c.radius, c.kind), clear);
    ASSERT_EQ(kept.renderer->pin_runs().size(), 1u);
    EXPECT_EQ(kept.renderer->pin_runs()[0].pin, c.plain_pin + 4);
    EXPECT_EQ(plain, full) << "bytes differ from the rounded clip's";
  }
}

// A box with a border, circular corners and a plain clip draws with the bordered box text,
// which gives the bytes of the uber pipeline: opaque and translucent fills, a ring with no fill,
// per-side widths and square corners.
TEST_F(KeptFrameProbe, ABorderedBoxDrawsWithTheBorderedTextAndTheUberBytes) {
  const gpu::Color clear{0.9, 0.9, 0.9, 1};
  struct Case {
    const char* name;
    float fill_alpha, width, radius;
    std::array<float, 4> sides;  // per-side widths (uv), or none
  };
  const Case cases[] = {
      {"opaque, round", 1, 1, 6, {0, 0, 0, 0}},
      {"translucent, round", 0.1f, 1, 15, {0, 0, 0, 0}},
      {"a ring", 0, 0.5f, 22, {0, 0, 0, 0}},
      {"per-side widths", 1, 1, 4, {1, 2, 3, 1.5f}},
      {"square, thick", 0.6f, 3, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = box({10.5f, 8.25f, 60, 40}, {0.2f * c.fill_alpha, 0.3f * c.fill_alpha, 0.4f * c.fill_alpha, c.fill_alpha});
    r.border = {0.7f, 0.7f, 0.75f, 1};
    r.params[0] = c.width;
    r.radii = {c.radius, c.radius, c.radius, c.radius};
    r.uv = c.sides;
    const std::vector<Instance> list{box({0, 0, 96, 64}, {0.05f, 0.05f, 0.1f, 1}), r};
    Window pinned{*probe};
    pinned.renderer->build_pinned();
    const auto bytes = pinned.whole_frame(list, clear);
    ASSERT_EQ(pinned.renderer->pin_runs().size(), 2u);
    EXPECT_EQ(pinned.renderer->pin_runs()[1].pin, static_cast<std::int8_t>(veda::render::shaders::BOX_BORDERED_PIN));
    Window uber{*probe};
    EXPECT_EQ(bytes, uber.whole_frame(list, clear)) << "bytes differ from the uber pipeline's";
  }
}

// A group's texture covers what its records reach, not its whole rectangle: the pixels are
// those of the same group made to reach the whole window by an invisible record.
TEST_F(KeptFrameProbe, AGroupsTextureCoversOnlyWhatItsRecordsReach) {
  const gpu::Color clear{0, 0, 0, 0};
  struct Case {
    const char* name;
    std::function<void(std::vector<Instance>&)> change;
    std::array<float, 4> area;  // x, y, width, height of the group's texture
  };
  const Case cases[] = {
      // The icon's and the red box's reach, a pixel past each.
      {"two boxes", [](auto&) {}, {51, 23, 20, 18}},
      {"a shadow inside reaches three blurs past its box",
       [](auto& l) {
         auto shadow = box({56, 28, 10, 6}, {0, 0, 0, 0.5f}, 1);
         shadow.params[2] = 2;
         l.insert(l.begin() + 4, shadow);
       },
       {49, 21, 24, 20}},
      {"an effect slot inside keeps the whole rectangle",
       [](auto& l) {
         Instance slot;
         slot.rect = {56, 28, 4, 4};
         slot.params = {0, 12, 0, 0};
         slot.clip = {56, 28, 60, 32};
         l.insert(l.begin() + 4, slot);
       },
       {0, 0, 96, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = group_scene();
    list[3].rect = {0, 0, 96, 64};
    c.change(list);
    Window window{*probe};
    const auto tight = window.whole_frame(list, clear);
    const auto& modes = window.renderer->layer_state().planner.modes;
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].kind, veda::render::layers::ModeKind::Render);
    EXPECT_EQ((std::array<float, 4>{modes[0].x, modes[0].y, modes[0].width, modes[0].height}), c.area);
    auto reaching = list;
    reaching.insert(reaching.begin() + 4, box({0, 0, 96, 64}, {0, 0, 0, 0}));
    Window loose{*probe};
    EXPECT_EQ(tight, loose.whole_frame(reaching, clear)) << "bytes differ from the texture over the whole window";
  }
}

// A group texture kept over several partial repaints, also while the group only fades and its
// composite alone repaints: a later change inside it draws it again, and each frame's bytes
// are a whole draw's.
TEST_F(KeptFrameProbe, AGroupTextureKeptOverRepaintsIsDrawnAgainWhenItsRecordsChange) {
  const gpu::Color clear{0, 0, 0, 0};
  struct Step {
    const char* name;
    std::function<void(std::vector<Instance>&)> change;
    std::uint32_t layers;
    bool whole = false;
  };
  const Step steps[] = {
      {"the marker moves", [](auto& l) { l[2].rect[0] = 18; }, 0},
      {"the marker moves again", [](auto& l) { l[2].rect[0] = 20; }, 0},
      {"a record inside the group changes", [](auto& l) { l[5].fill = {0.2f, 0.7f, 0.2f, 1}; }, 1},
      {"the marker moves back", [](auto& l) { l[2].rect[0] = 16; }, 0},
      {"the group fades", [](auto& l) { l[3].fill[3] = 0.3f; }, 0},
      {"the group fades further", [](auto& l) { l[3].fill[3] = 0.2f; }, 0},
      {"it fades and a record inside changes",
       [](auto& l) {
         l[3].fill[3] = 0.1f;
         l[5].fill = {0.7f, 0.2f, 0.7f, 1};
       },
       1},
      {"the group fades in", [](auto& l) { l[3].fill[3] = 0.6f; }, 0},
  };
  Window window{*probe};
  auto list = group_scene();
  window.kept_frame(list, clear);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(list);
    const auto kept = window.kept_frame(list, clear);
    ASSERT_EQ(window.renderer->last_repaint().whole, step.whole);
    EXPECT_EQ(window.renderer->last_repaint().layers, step.layers);
    Window fresh{*probe};
    EXPECT_EQ(kept, fresh.whole_frame(list, clear)) << "bytes differ from a whole draw";
  }
}

// The kept image holds a frame only after a kept draw of it into a target of that size.
TEST_F(KeptFrameProbe, TheKeptImageHoldsTheFrameOnlyAfterAKeptDrawOfIt) {
  const gpu::Color light{1, 1, 1, 1};
  const auto list = scene();
  Window window{*probe};
  auto prepare = [&](std::uint32_t w, std::uint32_t h) {
    window.renderer->prepare_with_precision(probe->device(), probe->queue(), window.atlas, list, w, h, false);
  };
  prepare(W, H);
  EXPECT_FALSE(window.renderer->kept_unchanged(W, H, FORMAT, light)) << "nothing kept yet";
  window.kept_frame(list, light);
  prepare(W, H);
  EXPECT_TRUE(window.renderer->kept_unchanged(W, H, FORMAT, light));
  EXPECT_FALSE(window.renderer->kept_unchanged(W, H, FORMAT, {0, 0, 0, 1})) << "another clear colour";
  EXPECT_FALSE(window.renderer->kept_unchanged(W, H, gpu::TextureFormat::Rgba8Unorm, light)) << "another format";
  prepare(W + 8, H);
  EXPECT_FALSE(window.renderer->kept_unchanged(W + 8, H, FORMAT, light)) << "another size";
  window.whole_frame(list, light);
  prepare(W, H);
  EXPECT_FALSE(window.renderer->kept_unchanged(W, H, FORMAT, light)) << "a frame drawn elsewhere";
}

// A settings-like window changing panes: a sidebar, an opaque panel under a rounded clip and
// two pane bodies cross-fading in groups of their own under that clip.
constexpr std::array<float, 4> PANEL_CLIP{26, 2, 94, 62};

void add_pane(std::vector<Instance>& list, float opacity, float shade) {
  auto open = group_open({28, 8, 64, 52}, opacity);
  open.clip = PANEL_CLIP;
  open.fade[3] = veda::render::instance::pack_clip_radii(PANEL_CLIP, {6, 6, 6, 6});
  list.push_back(open);
  for (int i = 0; i < 3; ++i) {
    auto row = box({30, 10.f + 16.f * i, 60, 12}, {shade, 0.3f, 0.9f - shade, 1});
    row.radii = {3, 3, 3, 3};
    list.push_back(row);
    list.push_back(box({34, 13.f + 16.f * i, 20 + 10.f * shade, 6}, {0.95f, 0.95f, 0.95f, 1}));
  }
  list.push_back(group_close());
}

std::vector<Instance> settings_scene() {
  std::vector<Instance> list{box({0, 0, 96, 64}, {0.12f, 0.13f, 0.15f, 1})};
  for (int i = 0; i < 3; ++i) {
    auto item = box({3, 6.f + 12.f * i, 18, 8}, {0.3f, 0.3f, 0.35f, 1});
    item.radii = {2, 2, 2, 2};
    list.push_back(item);
  }
  auto panel = box({26, 2, 68, 60}, {0.2f, 0.21f, 0.24f, 1});
  panel.radii = {6, 6, 6, 6};
  panel.border = {0.4f, 0.4f, 0.45f, 1};
  panel.params[0] = 1;
  list.push_back(panel);
  add_pane(list, 0.9f, 0.2f);
  add_pane(list, 0.1f, 0.7f);
  return list;
}

// Only the panes' area repaints while they fade, when one goes, when the other's group goes and
// its records draw in the window, and when a new one comes; the sidebar only where it changes.
// Each frame holds the bytes of a whole draw.
TEST_F(KeptFrameProbe, APaneChangeRepaintsOnlyThePanesArea) {
  const gpu::Color clear{0, 0, 0, 1};
  constexpr std::size_t FIRST = 5, SECOND = 13;  // where each pane's group opens
  struct Step {
    const char* name;
    std::function<void(std::vector<Instance>&)> change;
    bool sidebar;         // some rectangle reaches the sidebar
    std::uint32_t layers;  // textures drawn again
  };
  const Step steps[] = {
      {"both panes fade",
       [](auto& l) {
         l[FIRST].fill[3] = 0.6f;
         l[SECOND].fill[3] = 0.4f;
       },
       false, 0},
      {"a sidebar item changes as they fade",
       [](auto& l) {
         l[2].fill = {0.5f, 0.5f, 0.6f, 1};
         l[FIRST].fill[3] = 0.2f;
         l[SECOND].fill[3] = 0.8f;
       },
       true, 0},
      // The pane left takes the first texture, which held the other's records.
      {"the faded pane goes", [](auto& l) { l.erase(l.begin() + FIRST, l.begin() + SECOND); }, false, 1},
      {"the other's group goes",
       [](auto& l) {
         l.pop_back();
         l.erase(l.begin() + FIRST);
       },
       false, 0},
      {"a new pane comes in a group", [](auto& l) { add_pane(l, 0.05f, 0.5f); }, false, 1},
      {"the new pane fades in", [](auto& l) { l[l.size() - 8].fill[3] = 0.5f; }, false, 0},
  };
  Window window{*probe};
  window.renderer->build_pinned();
  auto list = settings_scene();
  window.kept_frame(list, clear);
  ASSERT_TRUE(window.renderer->last_repaint().whole);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(list);
    const auto splits = window.renderer->split_composites();
    const auto kept = window.kept_frame(list, clear);
    const auto& repaint = window.renderer->last_repaint();
    ASSERT_FALSE(repaint.whole);
    EXPECT_EQ(repaint.layers, step.layers);
    EXPECT_LT(repaint.instances, list.size());
    const bool sidebar = std::any_of(repaint.rects.begin(), repaint.rects.end(), [](const auto& r) { return r.x < 24; });
    EXPECT_EQ(sidebar, step.sidebar);
    for (const auto& r : repaint.rects)
      if (r.x >= 24) {
        EXPECT_TRUE(r.x >= 26 && r.y >= 2 && r.x + r.width <= 94 && r.y + r.height <= 62);
      }
    const bool grouped = std::any_of(list.begin(), list.end(), [](const Instance& r) { return r.params[1] == 8; });
    EXPECT_EQ(window.renderer->split_composites() > splits, grouped) << "a composite drew its middle apart";
    Window fresh{*probe};
    fresh.renderer->build_pinned();
    fresh.renderer->set_split_composites(false);
    EXPECT_EQ(kept, fresh.whole_frame(list, clear)) << "bytes differ from a whole draw";
  }
  // Records that come or go twice before the kept image is drawn again: its scopes can no
  // longer be told apart, and the frame is drawn whole.
  auto once = list;
  add_pane(once, 0.3f, 0.1f);
  window.renderer->prepare_with_precision(probe->device(), probe->queue(), window.atlas, once, W, H, false);
  auto twice = once;
  twice.erase(twice.begin() + FIRST, twice.begin() + FIRST + 6);  // the records drawn in the window
  const auto kept = window.kept_frame(twice, clear);
  EXPECT_TRUE(window.renderer->last_repaint().whole);
  Window fresh{*probe};
  EXPECT_EQ(kept, fresh.whole_frame(twice, clear));
}

// A translucent group over a backdrop, begun by `open` (a group_open at 0.7 with more set): a
// box fills the group's rectangle and a smaller one sits at `inner`.
std::vector<Instance> group_over_backdrop(const Instance& open, std::array<float, 4> inner) {
  return {box({0, 0, 96, 64}, {0.5f, 0.45f, 0.4f, 1}), open, box(open.rect, {0.9f, 0.2f, 0.1f, 1}),
          box(inner, {0.1f, 0.6f, 0.9f, 1}), group_close()};
}

// A group's composite under a rounded clip draws the pixels clear of the clip's corners with
// the plain composite and the bands round them with the rounded one: the bytes are those of
// the whole composite drawn rounded.
TEST_F(KeptFrameProbe, AGroupsCompositeUnderARoundedClipDrawsItsMiddlePlain) {
  const gpu::Color clear{0.1, 0.1, 0.1, 1};
  const auto group = [](std::array<float, 4> clip, float radius, std::array<float, 4> soft) {
    auto open = group_open({4, 4, 88, 56}, 0.7f);
    open.clip = clip;
    open.fade = veda::render::instance::pack_fade(soft, clip, clip);
    open.fade[3] = veda::render::instance::pack_clip_radii(clip, {radius, radius, radius, radius});
    return group_over_backdrop(open, {20, 14, 40, 30});
  };
  struct Case {
    const char* name;
    std::vector<Instance> list;
    bool split;
  };
  const Case cases[] = {
      {"a round clip", group({2, 2, 94, 62}, 8, {}), true},
      {"a continuous clip", group({2, 2, 94, 62}, -8, {}), true},
      {"a round clip with soft edges", group({2, 2, 94, 62}, 6, {4, 0, 0, 6}), true},
      {"a clip whose corners reach every pixel", group({30, 20, 60, 44}, 12, {}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window split{*probe};
    split.renderer->build_pinned();
    const auto apart = split.whole_frame(c.list, clear);
    EXPECT_EQ(split.renderer->split_composites(), c.split ? 1u : 0u);
    Window whole{*probe};
    whole.renderer->build_pinned();
    whole.renderer->set_split_composites(false);
    EXPECT_EQ(apart, whole.whole_frame(c.list, clear)) << "bytes differ from the rounded composite's";
    EXPECT_EQ(whole.renderer->split_composites(), 0u);
  }
}

// The plain composite text reads one texel a pixel: a turned or holed group's composite keeps
// the whole text, and every composite gives the uber pipeline's bytes.
TEST_F(KeptFrameProbe, OnlyAnUnturnedGroupWithoutAHoleCompositesWithThePlainText) {
  const gpu::Color clear{0.2, 0.2, 0.25, 1};
  const auto group = [](std::array<float, 4> border, std::array<float, 4> radii) {
    auto open = group_open({16, 8, 64, 48}, 0.7f);
    open.border = border;
    open.radii = radii;
    return group_over_backdrop(open, {30, 20, 20, 12});
  };
  struct Case {
    const char* name;
    std::vector<Instance> list;
  };
  const Case cases[] = {
      {"a plain group", group({}, {})},
      {"a turned group", group({0, 0.25f, 48, 32}, {})},
      {"a group with a hole", group({}, {48, 32, 6, 14})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window pinned{*probe};
    pinned.renderer->build_pinned();
    Window uber{*probe};
    EXPECT_EQ(pinned.whole_frame(c.list, clear), uber.whole_frame(c.list, clear)) << "bytes differ from the uber's";
  }
}

// A large bordered or continuous box that nothing covers draws its middle, where it is its fill
// alone, with the plain box text and the bands round it with the whole one: the bytes are those
// of the box drawn whole with the whole text, in a whole frame and in a repaint of its middle.
// A translucent fill under a border keeps the whole text (the plain one rounds it to the byte).
TEST_F(KeptFrameProbe, ALargeBorderedBoxDrawsItsMiddleWithThePlainText) {
  const gpu::Color clear{0.1, 0.1, 0.12, 1};
  const auto panel = [](float radius, float border, float alpha) {
    std::vector<Instance> list;
    auto p = box({8, 4, 80, 56}, {0.2f, 0.21f, 0.24f, alpha});
    p.radii = {radius, radius, radius, radius};
    if (border > 0) {
      p.params[0] = border;
      p.border = {0.35f, 0.35f, 0.4f, 1};
    }
    list.push_back(p);
    // A control over the middle, and one over the border.
    list.push_back(box({30, 24, 20, 10}, {0.8f, 0.3f, 0.2f, 0.6f}));
    list.push_back(box({4, 40, 12, 8}, {0.3f, 0.8f, 0.3f, 1}));
    return list;
  };
  auto sides = panel(4, 1, 1);
  sides[0].uv = {1, 3, 1, 3};
  auto clipped = panel(6, 1, 1);
  clipped[0].clip = {6, 2, 90, 62};
  clipped[0].fade = veda::render::instance::pack_fade({3, 0, 0, 5}, clipped[0].clip, clipped[0].clip);
  clipped[0].fade[3] = veda::render::instance::pack_clip_radii(clipped[0].clip, {8, 8, 8, 8});
  auto grouped = panel(6, 1, 1);
  grouped.insert(grouped.begin(), group_open({0, 0, 96, 64}, 0.6f));
  grouped.push_back(group_close());
  struct Case {
    const char* name;
    std::vector<Instance> list;
    std::size_t middles;
  };
  const Case cases[] = {
      {"a bordered panel", panel(6, 1, 1), 1},
      {"a panel with continuous corners", panel(-6, 0, 1), 1},
      {"a bordered panel with continuous corners", panel(-6, 1.5f, 1), 1},
      {"per-side border widths", sides, 1},
      {"under a rounded clip with soft edges", clipped, 1},
      {"a translucent panel with continuous corners", panel(-6, 0, 0.9f), 1},
      {"in a group's texture", grouped, 1},
      {"a translucent bordered panel", panel(6, 1, 0.9f), 0},
      {"a bordered panel whose corners reach its middle", panel(24, 1, 1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pinned texts of the group textures' format too.
    const auto pinned = [&](Window& w) {
      w.renderer->add_format(probe->device(), gpu::TextureFormat::Rgba16Float);
      w.renderer->build_pinned();
    };
    Window plain{*probe};
    pinned(plain);
    const auto apart = plain.whole_frame(c.list, clear);
    EXPECT_EQ(plain.renderer->plain_middles(), c.middles);
    EXPECT_EQ(plain.renderer->plain_middles_drawn(), c.middles);
    Window whole{*probe};
    whole.renderer->set_plain_middles(false);
    pinned(whole);
    EXPECT_EQ(apart, whole.whole_frame(c.list, clear)) << "bytes differ from the box drawn with the whole text";
    EXPECT_EQ(whole.renderer->plain_middles_drawn(), 0u);
    // The control over the middle changes: the repaint draws the panel under its rectangle.
    auto changed = c.list;
    for (auto& r : changed)
      if (r.rect == std::array<float, 4>{30, 24, 20, 10}) r.fill = {0.1f, 0.5f, 0.9f, 1};
    Window kept{*probe};
    pinned(kept);
    kept.kept_frame(c.list, clear);
    const auto before = kept.renderer->plain_middles_drawn();
    const auto repainted = kept.kept_frame(changed, clear);
    EXPECT_FALSE(kept.renderer->last_repaint().whole);
    EXPECT_EQ(kept.renderer->plain_middles_drawn() - before, c.middles);
    EXPECT_EQ(repainted, whole.whole_frame(changed, clear)) << "the repaint's bytes differ from a whole draw";
  }
}

// A frame drawn past the kept image leaves it behind: the next kept frame draws the whole.
TEST_F(KeptFrameProbe, AFrameDrawnElsewhereMakesTheNextKeptFrameWhole) {
  const gpu::Color light{1, 1, 1, 1};
  Window window{*probe};
  auto list = scene();
  window.kept_frame(list, light);
  list[2].fill = {0, 0, 0, 1};
  window.whole_frame(list, light);
  list[3].fill = {0, 1, 0, 1};
  const auto kept = window.kept_frame(list, light);
  EXPECT_TRUE(window.renderer->last_repaint().whole);
  Window fresh{*probe};
  EXPECT_EQ(kept, fresh.whole_frame(list, light));
}

}  // namespace
