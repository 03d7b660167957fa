// The playground's "HUD/hud-switch" stage drawn on the Vulkan device off screen (lavapipe on a
// machine without a GPU), compared with its checked-in image within the rasterizer's tolerance.
#include "hud_fixture.hpp"

#include <velloran_agent/hud/stage.hpp>

#include "lavapipe.hpp"
#include "readback.hpp"

#include <base/testing/golden.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/alpha_surface.hpp>
#include <veda/render/renderer.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

using namespace hud_test;

constexpr std::uint32_t W = 920, H = 660;  // the settings window, at scale 1

struct StageApp {
  hud::stage::HudPreview preview;
};

test_golden::Image draw(render_test::Lavapipe& gpu, const std::vector<veda::render::instance::Instance>& list,
                        std::array<float, 4> clear) {
  const auto format = gpu::TextureFormat::Bgra8UnormSrgb;
  auto renderer = veda::render::Renderer::new_classic(gpu.device, format);
  auto atlas = rivi_rodu::atlas::Atlas::make();
  gpu::TextureDescriptor td;
  td.label = "hud stage target";
  td.width = W;
  td.height = H;
  td.format = format;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = gpu.device->create_texture(td);
  renderer->prepare_with_precision(*gpu.device, *gpu.queue, atlas, list, W, H, renderer->srgb_blend());
  auto encoder = gpu.device->create_command_encoder({"hud stage"});
  veda::render::AlphaSurface alpha(*gpu.device, format, W, H);
  renderer->draw_load(encoder, alpha.view(), gpu::LoadOp::Clear, {clear[0], clear[1], clear[2], clear[3]},
                      std::nullopt);
  alpha.draw(*encoder, target->create_view({}));
  return render_test::submit_and_read(*gpu.device, *gpu.queue, *renderer, std::move(encoder), target, W, H,
                                      "hud stage readback");
}

struct StageKit : veda::testkit::Harness<StageApp> {
  StageKit() : Harness<StageApp>(StageApp{hud::stage::HudPreview::showing(1, hud::stage::demo())}, hooks(), W, H, 1) {}
  static veda::runtime::driver::RuntimeHooks<StageApp> hooks() {
    veda::runtime::driver::RuntimeHooks<StageApp> h;
    h.view = [](StageApp& s, veda::runtime::cx::CxCore& cx) {
      return hud::stage::stage(s.preview, veda_theme_sablecot::kit(true), cx.reduce_motion, 1 / cx.scale);
    };
    return h;
  }
  void build_now() {
    auto driver = app_driver();
    core.build(*driver);
  }
};

// The "hud-many" story's row is wider than either capsule: its numbers and icons are clipped
// to the capsule's viewport and never reach past the capsule or the mock desktop.
TEST(HudGolden, TheManyStorysRowIsClippedToItsCapsule) {
  StageKit kit;
  kit.app().preview = hud::stage::HudPreview::showing(7, hud::stage::many());
  kit.core.commit.rebuild = true;
  kit.step_until_idle(120);
  kit.core.paint.encode = 0;
  kit.build_now();
  const auto view = kit.rect("hud-view");
  const auto desktop = kit.rect("desktop-mock");
  ASSERT_TRUE(view && desktop);
  ASSERT_LT((*view)[0] + (*view)[2], (*desktop)[0] + (*desktop)[2]);
  // Whatever the row draws past the viewport's edges (the entries' own instances, or the
  // layers their fades open) is clipped to the viewport.
  const float left = (*view)[0], right = (*view)[0] + (*view)[2];
  using Kind = veda::render::instance::Kind;
  std::size_t beyond = 0;
  // Inside a layer the instances' own clips start afresh; the layer's opener holds the clip.
  std::vector<std::array<float, 2>> scopes{{-1e9f, 1e9f}};
  for (const auto& i : kit.core.instances) {
    const auto kind = i.kind();
    const std::array<float, 2> clip{std::max(scopes.back()[0], i.clip[0]), std::min(scopes.back()[1], i.clip[2])};
    if (kind == Kind::Layer) scopes.push_back(clip);
    if (kind == Kind::LayerEnd) {
      if (scopes.size() > 1) scopes.pop_back();
      continue;
    }
    if (kind == Kind::Shadow || kind == Kind::Layer) continue;
    const float middle = i.rect[1] + i.rect[3] / 2;
    if (middle < (*view)[1] || middle > (*view)[1] + (*view)[3]) continue;
    if (i.rect[0] >= left - 1.5f && i.rect[0] + i.rect[2] <= right + 1.5f) continue;
    ++beyond;
    EXPECT_GE(clip[0], left - 0.5f) << "an instance at x " << i.rect[0] << " is not clipped";
    EXPECT_LE(clip[1], right + 0.5f) << "an instance ending at x " << i.rect[0] + i.rect[2] << " is not clipped";
  }
  EXPECT_GT(beyond, 0u) << "the row is wider than its capsule";
}

TEST(HudGolden, TheSwitchStoryStage) {
  StageKit kit;
  kit.step_until_idle(120);
  kit.core.paint.encode = 0;
  kit.build_now();
  render_test::Lavapipe& gpu = render_test::lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  const auto drawn = draw(gpu, kit.core.instances, kit.core.clear_color());
  ASSERT_EQ(drawn.pixels.size(), std::size_t{W} * H * 4);
  const std::string file = "hud_switch_stage.png";
  const std::string golden = std::string(TEST_DATA_DIR) + "/hud/" + file;
  test_golden::write_png(test_golden::out_dir() + "/" + file, drawn);
  if (std::getenv("VEDA_WRITE_GOLDENS")) {
    ASSERT_TRUE(test_golden::write_png(golden, drawn)) << golden;
  }
  EXPECT_TRUE(test_golden::image_matches(drawn, golden, test_golden::RASTER_TOLERANCE));
}

}  // namespace
