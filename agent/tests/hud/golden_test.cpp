// The playground's "HUD/hud-switch" stage drawn on the Vulkan device off screen (lavapipe on a
// machine without a GPU), compared with its checked-in image within one step per channel.
#include "hud_fixture.hpp"

#include <velloran_agent/hud/stage.hpp>

#include <base/testing/golden.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/vulkan.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/alpha_surface.hpp>
#include <veda/render/renderer.hpp>
#include <veda/testkit/kit.hpp>
#include <veda_staging/buffer.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include <cstdlib>

namespace {

using namespace hud_test;

constexpr std::uint32_t W = 920, H = 660;  // the settings window, at scale 1

struct Device {
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::string why;
  Device() {
    auto made = gpu::vulkan::create_instance();
    if (!made) {
      why = made.error();
      return;
    }
    instance = *made;
    auto adapter = instance->request_adapter({});
    if (!adapter) {
      why = adapter.error();
      return;
    }
    gpu::DeviceDescriptor d;
    d.required_features = (*adapter)->features().without(gpu::Feature::PassthroughShaders);
    auto dev = (*adapter)->request_device(d);
    if (!dev) {
      why = dev.error();
      return;
    }
    device = *dev;
    queue = device->queue();
  }
};

// Kept for the whole run: the driver's allocations outlive the test.
Device& device() {
  static Device* shared = new Device();
  return *shared;
}

struct StageApp {
  hud::stage::HudPreview preview;
};

test_golden::Image draw(Device& gpu, const std::vector<veda::render::instance::Instance>& list,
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
  veda_staging::buffer::Readback readback(*gpu.device, "hud stage readback", W, H, 4);
  readback.copy_from_origin(*encoder, target, {});
  renderer->submit(*gpu.queue, std::move(encoder));
  readback.buffer()->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
  gpu.device->poll({true, std::nullopt, std::nullopt});
  test_golden::Image out{W, H, 4, {}};
  auto bytes = readback.try_take_mapped();
  if (!bytes) return out;
  out.pixels.resize(bytes->size());
  for (std::size_t i = 0; i + 3 < bytes->size(); i += 4) {  // BGRA to RGBA
    out.pixels[i] = std::to_integer<std::uint8_t>((*bytes)[i + 2]);
    out.pixels[i + 1] = std::to_integer<std::uint8_t>((*bytes)[i + 1]);
    out.pixels[i + 2] = std::to_integer<std::uint8_t>((*bytes)[i]);
    out.pixels[i + 3] = std::to_integer<std::uint8_t>((*bytes)[i + 3]);
  }
  return out;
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
  Device& gpu = device();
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
