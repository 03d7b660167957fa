// The playground's "HUD/hud-switch" stage drawn on the Vulkan device off screen (lavapipe on a
// machine without a GPU), compared with its checked-in image within one step per channel.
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

#include <cstdlib>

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
  EXPECT_TRUE(test_golden::image_matches(drawn, golden, 1));
}

}  // namespace
