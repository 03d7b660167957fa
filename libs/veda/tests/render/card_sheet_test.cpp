// A sheet of cards built through the fixture, painted by the paint build and drawn by the
// renderer on the Vulkan device, compared with checked-in images; and a second sheet whose
// layer scopes are checked on the list.
#include "lavapipe.hpp"
#include "readback.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>


#include <gtest/gtest.h>

#include <base/testing/golden.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/vulkan.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/el/el.hpp>
#include <veda/render/alpha_surface.hpp>
#include <veda/render/csd_corners.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/renderer.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_staging/buffer.hpp>

namespace {

using render_test::Lavapipe;
using render_test::lavapipe;

using veda::el::El;
using veda::render::instance::Instance;
using veda::render::instance::Kind;
using zevo_zovi::Color;

constexpr float SHEET_SCALE = 2;
constexpr std::uint32_t SHEET_W = 200, SHEET_H = 150;  // points
constexpr std::uint32_t SHEET_PX_W = SHEET_W * 2, SHEET_PX_H = SHEET_H * 2;

using SheetImage = test_golden::Image;

struct SheetApp {
  std::function<El()> make;
};
El sheet_app_view(SheetApp& s, veda::runtime::cx::CxCore&) { return s.make(); }

struct SheetKit : veda::testkit::Harness<SheetApp> {
  explicit SheetKit(std::function<El()> make, float w, float h)
      : Harness<SheetApp>(SheetApp{std::move(make)}, hooks(), w, h, SHEET_SCALE) {}
  static veda::runtime::driver::RuntimeHooks<SheetApp> hooks() {
    veda::runtime::driver::RuntimeHooks<SheetApp> h;
    h.view = sheet_app_view;
    return h;
  }
  void build_now() {
    auto driver = app_driver();
    core.build(*driver);
  }
};

El card(float x, float y, float w, float h) {
  El e = El().absolute(x, y);
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return e;
}

El filled(float x, float y, float w, float h, Color c) {
  El e = card(x, y, w, h);
  e.visual.background = c;
  return e;
}

El card_sheet() {
  const Color white{1, 1, 1, 1}, ink{0.1f, 0.12f, 0.16f, 1}, accent{0.2f, 0.45f, 0.95f, 1};
  El root;
  root.visual.background = {0.85f, 0.86f, 0.88f, 1};
  // Blurred shadows: 98 px wide (interior 96, four bands) and 97 px (95, one record).
  root.push_child(filled(6, 6, 49, 49, white).shadow(3, 6, {0, 0, 0, 0.45f}));
  root.push_child(filled(62, 6, 48.5f, 48.5f, white).shadow(3, 6, {0, 0, 0, 0.45f}));
  // A hard offset shadow and a spread ring.
  root.push_child(filled(118, 6, 30, 20, white).box_shadow({3, 3, 0, 0, ink, false}));
  root.push_child(filled(158, 6, 30, 20, white).radius(4).box_shadow({0, 0, 0, 2, accent, false}));
  // Inset shadows under a border.
  root.push_child(filled(118, 34, 30, 20, white).radius(5).border(ink, 1).box_shadow(
      {0, 2, 3, 0, {0, 0, 0, 0.6f}, true}));
  // A hover tint, set below.
  root.push_child(filled(158, 34, 30, 20, accent).radius(4).hover({0, 0, 0, 0.3f}).key("hovered"));
  // Borders: solid, per side, bottom colour, dashed.
  root.push_child(card(6, 64, 30, 20).radius(4).border(accent, 1.5f));
  root.push_child(filled(42, 64, 30, 20, white).border_sides(1, 3, 1, 3, ink));
  root.push_child(filled(78, 64, 30, 20, white).radius(4).border_gradient(accent, ink, 1));
  root.push_child(filled(114, 64, 30, 20, white).radius(6).border(ink, 1).border_dash(3, 2));
  // Gradients: vertical, three-stop radial, angled.
  root.push_child(card(150, 64, 40, 20).radius(4).gradient(accent, {0.1f, 0.8f, 0.6f, 1}));
  root.push_child(card(6, 92, 40, 40).radius(10).radial_gradient(
      0.5f, 0.5f, 20, 20, {{0, {1, 0.9f, 0.2f, 1}}, {0.5f, {1, 0.4f, 0.1f, 1}}, {1, {0.5f, 0.1f, 0.4f, 1}}}));
  root.push_child(card(52, 92, 40, 40).radius(6).linear_gradient(
      0.7853982f, {{0, {0.1f, 0.2f, 0.9f, 1}}, {1, {0.9f, 0.2f, 0.5f, 1}}}));
  // A rounded clip on the instances: a child overflows a clipping card.
  El clipper = filled(98, 92, 40, 40, white).radius(10).clip_rounded(10);
  clipper.push_child(filled(-6, 20, 52, 26, accent));
  root.push_child(std::move(clipper));
  // A focus ring (set below) and an outline.
  root.push_child(filled(146, 94, 18, 14, white).radius(3).focusable(true).key("focused"));
  root.push_child(filled(172, 94, 18, 14, white).radius(3).outline(accent, 1, 1));
  // Hairlines 2, 3 and 1 px thick.
  for (int k = 0; k < 3; ++k) {
    const float thick[3] = {1, 1.5f, 0.5f};
    El line = filled(146, 116 + 8 * k, 44, thick[k], ink);
    line.visual.cold.deref_mut().hairline = true;
    root.push_child(std::move(line));
  }
  return root;
}

SheetImage draw_with(Lavapipe& gpu, veda::render::Renderer& r, gpu::TextureFormat format,
                     const std::vector<Instance>& list, std::array<float, 4> clear);

SheetImage draw_sheet(Lavapipe& gpu, gpu::TextureFormat format, const std::vector<Instance>& list,
                      std::array<float, 4> clear) {
  auto renderer = veda::render::Renderer::new_classic(gpu.device, format);
  return draw_with(gpu, *renderer, format, list, clear);
}

// Draws with a renderer that lives on, so that what it keeps between frames is used.
SheetImage draw_with(Lavapipe& gpu, veda::render::Renderer& r, gpu::TextureFormat format,
                     const std::vector<Instance>& list, std::array<float, 4> clear) {
  auto* renderer = &r;
  auto atlas = rivi_rodu::atlas::Atlas::make();
  gpu::TextureDescriptor td;
  td.label = "card sheet target";
  td.width = SHEET_PX_W;
  td.height = SHEET_PX_H;
  td.format = format;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = gpu.device->create_texture(td);
  renderer->prepare_with_precision(*gpu.device, *gpu.queue, atlas, list, SHEET_PX_W, SHEET_PX_H,
                                   renderer->srgb_blend());
  auto encoder = gpu.device->create_command_encoder({"card sheet"});
  veda::render::AlphaSurface alpha(*gpu.device, format, SHEET_PX_W, SHEET_PX_H);
  veda::render::csd_corners::CsdCorners corners(*gpu.device, format);
  corners.prepare(*gpu.queue, SHEET_PX_W, SHEET_PX_H, 16);
  renderer->draw_load(encoder, alpha.view(), gpu::LoadOp::Clear, {clear[0], clear[1], clear[2], clear[3]},
                      std::nullopt);
  corners.draw(*encoder, alpha.view());
  alpha.draw(*encoder, target->create_view({}));
  return render_test::submit_and_read(*gpu.device, *gpu.queue, r, std::move(encoder), target, SHEET_PX_W,
                                      SHEET_PX_H, "card sheet readback");
}

std::size_t count_kind(const std::vector<Instance>& list, Kind k) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const Instance& i) { return i.kind() == k; }));
}

TEST(CardSheet, PaintedCardsMatchTheirImages) {
  SheetKit kit(card_sheet, SHEET_W, SHEET_H);
  kit.step();
  kit.step();
  auto& core = kit.core;
  core.scene.set(kit.node("hovered")->id, 73, 1, 0.5f);
  auto& f = core.keyboard.focus;
  f.focus.focused = true;
  f.focus.path = kit.node("focused")->path;
  f.keyboard_visible = true;

  // The list itself: bands for the wide shadow, one record for the narrow one.
  core.paint.encode = 0;
  kit.build_now();
  EXPECT_EQ(count_kind(core.instances, Kind::Shadow), 5u);
  EXPECT_EQ(count_kind(core.instances, Kind::Layer), 0u);
  EXPECT_EQ(count_kind(core.instances, Kind::StopSegment), 3u);
  EXPECT_EQ(count_kind(core.instances, Kind::Dashed), 1u);

  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  const struct {
    gpu::TextureFormat format;
    const char* file;
  } targets[] = {{gpu::TextureFormat::Bgra8Unorm, "cards_bgra8unorm.png"},
                 {gpu::TextureFormat::Bgra8UnormSrgb, "cards_bgra8unorm_srgb.png"}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.file);
    core.paint.encode = t.format == gpu::TextureFormat::Bgra8UnormSrgb ? 0 : 1;
    kit.build_now();
    const auto drawn = draw_sheet(gpu, t.format, core.instances, core.clear_color());
    ASSERT_EQ(drawn.pixels.size(), std::size_t{SHEET_PX_W} * SHEET_PX_H * 4);
    render_test::expect_golden(drawn, t.file);
  }
}

El scope_sheet() {
  El root;
  root.visual.background = {1, 1, 1, 1};
  // A turned card (its rotation is set below) with a child.
  El turned = card(10, 10, 40, 30).key("turned");
  turned.visual.background = {0.2f, 0.4f, 0.9f, 1};
  turned.push_child(filled(4, 4, 10, 10, {1, 1, 1, 1}));
  root.push_child(std::move(turned));
  // Nested rounded clips that both touch corners.
  El inner = filled(0, 0, 40, 40, {0.9f, 0.3f, 0.2f, 1}).radius(6).clip_rounded(6);
  inner.push_child(filled(0, 0, 40, 40, {0.1f, 0.1f, 0.1f, 1}));
  El outer = card(70, 10, 40, 40).radius(10).clip_rounded(10);
  outer.push_child(std::move(inner));
  root.push_child(std::move(outer));
  // A translucent group with children.
  El group = filled(130, 10, 40, 40, {0.2f, 0.7f, 0.3f, 1});
  group.visual.opacity = 0.5f;
  group.push_child(filled(5, 5, 10, 10, {1, 1, 1, 1}));
  group.push_child(filled(20, 20, 10, 10, {0, 0, 0, 1}));
  root.push_child(std::move(group));
  return root;
}

TEST(CardSheet, TurnedClippedAndGroupedCardsOpenBalancedScopes) {
  SheetKit kit(scope_sheet, SHEET_W, SHEET_H);
  kit.step();
  kit.step();
  auto& core = kit.core;
  const float angle = 0.3f;
  core.scene.set(kit.node("turned")->id, 4, 1, angle);
  (void)core.scene.frame();
  core.paint.gpu_springs = true;
  kit.build_now();
  const auto& list = core.instances;
  EXPECT_EQ(veda::testkit::check_layers(list), std::nullopt);
  EXPECT_EQ(count_kind(list, Kind::Layer), count_kind(list, Kind::LayerEnd));
  EXPECT_EQ(core.paint.spring_ids.size(), list.size());
  // The turned layer carries its angle; the group its alpha; the outer clip its radii.
  bool turned = false, group = false, rounded = false;
  for (const auto& i : list) {
    if (i.kind() != Kind::Layer) continue;
    turned = turned || std::fabs(i.border[1] - angle) < 1e-6f;
    group = group || i.fill[3] == 0.5f;
    rounded = rounded || (i.clip == std::array<float, 4>{140, 20, 220, 100} && i.fade[3] != 0);
  }
  EXPECT_TRUE(turned);
  EXPECT_TRUE(group);
  EXPECT_TRUE(rounded);

  // Drawn: the turned card and the group through layer textures, the clips in place.
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  core.paint.encode = 1;
  kit.build_now();
  const auto drawn = draw_sheet(gpu, gpu::TextureFormat::Bgra8Unorm, core.instances, core.clear_color());
  render_test::expect_golden(drawn, "scopes_bgra8unorm.png");
}

El cached_sheet() {
  const Color white{1, 1, 1, 1}, accent{0.2f, 0.45f, 0.95f, 1};
  El root;
  root.visual.background = {0.85f, 0.86f, 0.88f, 1};
  El c = filled(20, 20, 120, 80, white).radius(8).shadow(2, 4, {0, 0, 0, 0.4f}).key("card");
  c.visual.cold.deref_mut().cache_layer = true;
  c.push_child(filled(10, 10, 60, 24, accent).radius(4).hover({0, 0, 0, 0.3f}).key("button"));
  c.push_child(filled(10, 44, 100, 8, {0.1f, 0.12f, 0.16f, 1}).radius(2));
  root.push_child(std::move(c));
  return root;
}

TEST(CardSheet, ACachedCardIsDrawnOnceThenComposited) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  SheetKit kit(cached_sheet, SHEET_W, SHEET_H);
  kit.step();
  kit.step();
  auto& core = kit.core;
  core.paint.encode = 1;
  const auto format = gpu::TextureFormat::Bgra8Unorm;
  auto renderer = veda::render::Renderer::new_classic(gpu.device, format);
  const auto frame = [&] {
    kit.build_now();
    auto drawn = draw_with(gpu, *renderer, format, core.instances, core.clear_color());
    veda::render::layers::CacheTable table;
    renderer->cache_keys(table);
    core.paint.cached_content = table.keys;
    return drawn;
  };
  // Frame 1 paints the card into a kept texture and composites it.
  const auto first = frame();
  EXPECT_GT(renderer->layer_stats().passes, 0u);
  render_test::expect_golden(first, "cached_card_bgra8unorm.png");
  // Frame 2, unchanged: marker and scope end only, no layer pass, the same pixels.
  const std::size_t painted = core.instances.size();
  const auto second = frame();
  EXPECT_EQ(core.instances.size(), 3u);  // the root's fill, the marker, the scope end
  EXPECT_LT(core.instances.size(), painted);
  EXPECT_EQ(renderer->layer_stats().passes, 0u);
  render_test::expect_golden(second, "cached_card_bgra8unorm.png");
  // Hovering the button inside paints the card again.
  core.scene.set(kit.node("button")->id, 73, 1, 1.0f);
  const auto hovered = frame();
  EXPECT_GT(core.instances.size(), 3u);
  EXPECT_GT(renderer->layer_stats().passes, 0u);
  EXPECT_NE(hovered.pixels, first.pixels);
}

}  // namespace
