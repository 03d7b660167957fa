// A tooltip bubble of a label and two key caps in Inter, laid out and drawn by the runtime and
// rendered on the Vulkan device, compared with a checked-in image; and where bubbles go.
#include "lavapipe.hpp"
#include "readback.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <base/testing/golden.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <platform/font_finder.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda/el/labels.hpp>
#include <veda/render/alpha_surface.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/renderer.hpp>
#include <veda/runtime/input/help_step.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_staging/buffer.hpp>

namespace {

using veda::render::instance::Instance;
using veda::render::instance::Kind;

constexpr float TIP_SCALE = 2;
constexpr std::uint32_t TIP_W = 160, TIP_H = 60;  // points
constexpr std::uint32_t TIP_PX_W = TIP_W * 2, TIP_PX_H = TIP_H * 2;

struct TipApp {};
veda::el::El tip_view(TipApp&, veda::runtime::cx::CxCore&) { return veda::el::El(); }

struct TipKit : veda::testkit::Harness<TipApp> {
  TipKit() : Harness<TipApp>(TipApp{}, hooks(), TIP_W, TIP_H, TIP_SCALE) {}
  static veda::runtime::driver::RuntimeHooks<TipApp> hooks() {
    veda::runtime::driver::RuntimeHooks<TipApp> h;
    h.view = tip_view;
    return h;
  }
};

std::size_t tip_count(const std::vector<Instance>& list, Kind k) {
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [&](const Instance& i) { return i.kind() == k; }));
}

test_golden::Image tip_render(render_test::Lavapipe& g, rivi_rodu::atlas::Atlas& atlas, const std::vector<Instance>& list) {
  const auto format = gpu::TextureFormat::Bgra8Unorm;
  auto renderer = veda::render::Renderer::new_classic(g.device, format);
  gpu::TextureDescriptor td;
  td.label = "tooltip target";
  td.width = TIP_PX_W;
  td.height = TIP_PX_H;
  td.format = format;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = g.device->create_texture(td);
  renderer->prepare_with_precision(*g.device, *g.queue, atlas, list, TIP_PX_W, TIP_PX_H, renderer->srgb_blend());
  auto encoder = g.device->create_command_encoder({"tooltip"});
  veda::render::AlphaSurface alpha(*g.device, format, TIP_PX_W, TIP_PX_H);
  renderer->draw_load(encoder, alpha.view(), gpu::LoadOp::Clear, {0.55, 0.6, 0.68, 1}, std::nullopt);
  alpha.draw(*encoder, target->create_view({}));
  return render_test::submit_and_read(*g.device, *g.queue, *renderer, std::move(encoder), target,
                                      TIP_PX_W, TIP_PX_H, "tooltip readback");
}

TEST(Tooltip, ALabelAndTwoKeyCapsMatchTheirImage) {
  render_test::RealFaces faces;
  TipKit kit;
  auto& core = kit.core;
  core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
  core.paint.encode = 1;
  veda::runtime::input::help::Tip tip;
  tip.text = "Copy\x1f" "Ctrl\x1f" "C";
  tip.anchor = {50, 6, 110, 22};
  std::vector<Instance> list;
  const auto rect = core.draw_tooltip(list, tip);
  // One bubble, two chips, glyphs for "Copy", "Ctrl" and "C".
  EXPECT_EQ(tip_count(list, Kind::Rect), 3u);
  EXPECT_EQ(tip_count(list, Kind::Glyph), 9u);
  // Below the anchor by the gap, centred on it.
  EXPECT_EQ(rect[1], 22 + 6);
  EXPECT_NEAR(rect[0] + rect[2] / 2, 80, 0.5f);
  render_test::Lavapipe& g = render_test::lavapipe();
  if (!g.device) GTEST_SKIP() << "no Vulkan device: " << g.why;
  const auto drawn = tip_render(g, core.text->atlas, list);
  ASSERT_EQ(drawn.pixels.size(), std::size_t{TIP_PX_W} * TIP_PX_H * 4);
  render_test::expect_golden(drawn, "tooltip_bgra8unorm.png");
}

TEST(Tooltip, RowsCapsAndGrowthShapeTheBubble) {
  render_test::RealFaces faces;
  TipKit kit;
  auto& core = kit.core;
  core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
  struct Case {
    const char* name;
    std::string text;
    std::array<float, 4> anchor;
    std::uint8_t placement;
    float growth;
    std::size_t rects;
  };
  const Case cases[] = {
      {"two labels make two rows", "Open\x1e" "Close", {50, 6, 110, 22}, 255, 1, 1},
      {"a lone key cap", "\x1f" "Esc", {50, 6, 110, 22}, 255, 1, 2},
      {"near the bottom it flips above", "Save", {50, 40, 110, 56}, 1, 1, 1},
      {"half grown from the anchor side", "Save", {50, 6, 110, 22}, 255, 0.5f, 1},
  };
  std::array<float, 4> one_row{};
  {
    veda::runtime::input::help::Tip t;
    t.text = "Open";
    std::vector<Instance> list;
    one_row = core.draw_tooltip(list, t);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::input::help::Tip tip;
    tip.text = c.text;
    tip.anchor = c.anchor;
    tip.placement = c.placement;
    tip.growth = c.growth;
    std::vector<Instance> list;
    const auto rect = core.draw_tooltip(list, tip);
    EXPECT_EQ(tip_count(list, Kind::Rect), c.rects);
    ASSERT_FALSE(list.empty());
    const Instance& bubble = list.front();
    // The bubble is drawn in device pixels at its grown size, from the top edge when below.
    EXPECT_NEAR(bubble.rect[2], rect[2] * TIP_SCALE * c.growth, 0.01f);
    EXPECT_NEAR(bubble.rect[3], rect[3] * TIP_SCALE * c.growth, 0.01f);
    if (c.text == "Open\x1e" "Close") {
      EXPECT_EQ(rect[3], 2 * one_row[3] - 8 + 4);
    }
    if (c.placement == 1) {
      EXPECT_LE(rect[1] + rect[3], c.anchor[1] - 6 + 0.5f);
    }
    if (c.growth != 1) {
      EXPECT_NEAR(bubble.rect[1], rect[1] * TIP_SCALE, 0.01f);
    }
  }
}

TEST(Tooltip, RightToLeftPutsTheLabelRightAndItsCapsLeftOfIt) {
  render_test::RealFaces faces;
  TipKit kit;
  auto& core = kit.core;
  core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
  veda::runtime::input::help::Tip tip;
  tip.text = "Copy\x1f" "Ctrl\x1f" "C";
  tip.anchor = {50, 6, 110, 22};
  // The chips' left edges and the label's first glyph, in device pixels.
  const auto layout = [&](bool rtl) {
    veda::labels::RTL = rtl;
    std::vector<Instance> list;
    const auto rect = core.draw_tooltip(list, tip);
    veda::labels::RTL = false;
    std::vector<float> chips;
    for (std::size_t i = 1; i < list.size(); ++i)
      if (list[i].kind() == Kind::Rect) chips.push_back(list[i].rect[0]);
    const auto first_glyph = std::find_if(list.begin(), list.end(), [](const Instance& i) { return i.kind() == Kind::Glyph; });
    return std::tuple{rect, chips, first_glyph == list.end() ? -1.0f : first_glyph->rect[0]};
  };
  const auto [ltr_rect, ltr_chips, ltr_label] = layout(false);
  const auto [rtl_rect, rtl_chips, rtl_label] = layout(true);
  EXPECT_EQ(ltr_rect, rtl_rect) << "the bubble itself does not move";
  ASSERT_EQ(ltr_chips.size(), 2u);
  ASSERT_EQ(rtl_chips.size(), 2u);
  EXPECT_LT(ltr_label, ltr_chips[0]);
  EXPECT_LT(ltr_chips[0], ltr_chips[1]);
  // Mirrored: the label last, its first cap just left of it, the second further left.
  EXPECT_GT(rtl_label, rtl_chips[0]);
  EXPECT_GT(rtl_chips[0], rtl_chips[1]);
  const float left = rtl_rect[0] * TIP_SCALE, pad = 7 * TIP_SCALE;
  EXPECT_NEAR(rtl_chips[1], left + pad, 1.0f) << "the caps end at the left padding edge";
}

}  // namespace
