#include "support.hpp"

#include <gpu/recording.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace metal_test;
namespace metal = veda_gpu::metal;

std::shared_ptr<gpu::CommandBuffer> fill_frame(Native& native, const std::shared_ptr<gpu::Texture>& target,
                                               const std::shared_ptr<gpu::Buffer>& pixels) {
  auto encoder = native.device->create_command_encoder({});
  encoder->copy_buffer_to_texture({.buffer = pixels}, {.texture = target}, {target->width(), target->height(), 1});
  return encoder->finish();
}

TEST(MetalSurface, ConfigureSetsTheLayer) {
  Native native;
  struct Case {
    std::string name;
    std::uint32_t usage, latency;
    gpu::PresentMode mode;
    gpu::CompositeAlphaMode alpha;
    bool framebuffer_only;
    std::optional<bool> opaque;
    std::uint64_t drawables;
    bool sync;
  };
  const auto render = gpu::texture_usage::RENDER_ATTACHMENT;
  const Case cases[] = {
      {"vsync, opaque", render, 2, gpu::PresentMode::Fifo, gpu::CompositeAlphaMode::Opaque, true, true, 3, true},
      {"latency 1", render, 1, gpu::PresentMode::Fifo, gpu::CompositeAlphaMode::PostMultiplied, true, false, 2, true},
      {"latency 0", render, 0, gpu::PresentMode::Immediate, gpu::CompositeAlphaMode::Auto, true, std::nullopt, 2, false},
      {"copies too", render | gpu::texture_usage::COPY_SRC, 3, gpu::PresentMode::AutoNoVsync,
       gpu::CompositeAlphaMode::Opaque, false, true, 3, false},
      {"auto vsync", render, 2, gpu::PresentMode::AutoVsync, gpu::CompositeAlphaMode::Opaque, true, true, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = std::make_shared<mtl::Layer>();
    auto surface = *native.instance->create_surface(gpu::SurfaceTarget::simulated_layer(layer.get()));
    gpu::SurfaceConfiguration config;
    config.usage = c.usage;
    config.format = gpu::TextureFormat::Rgba16Float;
    config.width = 30;
    config.height = 20;
    config.present_mode = c.mode;
    config.desired_maximum_frame_latency = c.latency;
    config.alpha_mode = c.alpha;
    surface->configure(*native.device, config);
    const auto s = sim::settings(*layer);
    EXPECT_EQ(s.device.get(), &native.metal());
    EXPECT_EQ(s.pixel_format, 115u);
    EXPECT_EQ(s.framebuffer_only, c.framebuffer_only);
    EXPECT_EQ(s.opaque, c.opaque);
    EXPECT_EQ(s.maximum_drawable_count, c.drawables);
    EXPECT_EQ(s.width, 30u);
    EXPECT_EQ(s.height, 20u);
    EXPECT_FALSE(s.allows_next_drawable_timeout);
    EXPECT_EQ(s.display_sync_enabled, c.sync);
    EXPECT_EQ(metal::layer(*surface), layer);
  }
}

TEST(MetalSurface, CapabilitiesAreTheSameForEveryAdapter) {
  Native native;
  Window window(native, 4, 4);
  const auto caps = window.surface->capabilities(*native.adapter);
  EXPECT_EQ(caps.formats, (std::vector{gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Bgra8UnormSrgb,
                                       gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::Rgb10a2Unorm}));
  EXPECT_EQ(caps.present_modes, (std::vector{gpu::PresentMode::Fifo, gpu::PresentMode::Immediate}));
  EXPECT_EQ(caps.alpha_modes, (std::vector{gpu::CompositeAlphaMode::Opaque, gpu::CompositeAlphaMode::PostMultiplied}));
}

TEST(MetalSurface, AnOccludedWindowAnswersAtOnce) {
  Native native(true);
  Window window(native, 4, 4);
  auto parent = std::make_shared<mtl::Layer>();
  window.layer->superlayer = parent;
  parent->delegate = std::make_shared<mtl::View>();
  // A view without a window does not count as occluded.
  EXPECT_EQ(window.surface->get_current_texture().status, gpu::SurfaceStatus::Success);
  parent->delegate->window = std::make_shared<mtl::Window>();
  auto pixels = native.device->create_buffer({.size = 64});
  for (int i = 0; i < 2; ++i) {
    auto frame = window.surface->get_current_texture();
    ASSERT_EQ(frame.status, gpu::SurfaceStatus::Success);
    native.queue->submit({fill_frame(native, frame.texture->texture(), pixels)});
    frame.texture->present();
  }
  parent->delegate->window->set_occlusion_state(0);
  const auto start = std::chrono::steady_clock::now();
  const auto hidden = window.surface->get_current_texture();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));  // no pacing wait
  EXPECT_EQ(hidden.status, gpu::SurfaceStatus::Occluded);
  EXPECT_FALSE(hidden.texture);
  EXPECT_EQ(sim::drawables_out(*window.layer), 2u);
  // The nearest delegate decides: a visible window on the layer itself wins over the hidden one.
  window.layer->delegate = std::make_shared<mtl::View>();
  window.layer->delegate->window = std::make_shared<mtl::Window>();
  sim::complete(native.metal());
  native.device->poll({});
  EXPECT_EQ(window.surface->get_current_texture().status, gpu::SurfaceStatus::Success);
}

TEST(MetalSurface, AnUnconfiguredSurfaceGivesBgra8WithoutPacing) {
  Native native;
  auto layer = std::make_shared<mtl::Layer>();
  layer->set_device(veda_gpu::metal::metal_device(*native.device));
  layer->set_drawable_size(8, 8);
  auto surface = *native.instance->create_surface(gpu::SurfaceTarget::simulated_layer(layer.get()));
  auto frame = surface->get_current_texture();
  ASSERT_EQ(frame.status, gpu::SurfaceStatus::Success);
  EXPECT_EQ(frame.texture->texture()->format(), gpu::TextureFormat::Bgra8Unorm);
  const auto& output = static_cast<metal::MetalSurfaceTexture&>(*frame.texture).output();
  EXPECT_FALSE(output.shared);
  EXPECT_TRUE(output.drawable);
  frame.texture->present();  // with no device to present through, nothing happens
  EXPECT_EQ(sim::presented(*layer), 0u);
}

TEST(MetalSurface, AnEmptyPoolTimesOut) {
  Native native(true);
  Window window(native, 4, 4, 1);
  sim::set_pool_size(*window.layer, 1);
  auto first = window.surface->get_current_texture();
  ASSERT_EQ(first.status, gpu::SurfaceStatus::Success);
  const auto second = window.surface->get_current_texture();
  EXPECT_EQ(second.status, gpu::SurfaceStatus::Timeout);
  EXPECT_FALSE(second.texture);
}

TEST(MetalSurface, PresentsWithATransactionPresentTheDrawableItself) {
  Native native(true);
  Window window(native, 4, 4);
  sim::sink_to_memory(*window.layer);
  window.layer->set_presents_with_transaction(true);
  auto pixels = native.device->create_buffer({.size = 64});
  native.queue->write_buffer(*pixels, 0, std::vector<std::byte>(64, std::byte{9}));
  auto frame = window.surface->get_current_texture();
  native.queue->submit({fill_frame(native, frame.texture->texture(), pixels)});
  native.take_log();
  frame.texture->present();
  EXPECT_EQ(count_lines(native.log(), "presentDrawable"), 0u);
  ASSERT_EQ(sim::frames(*window.layer).size(), 1u);
}

using MetalSurfaceDeathTest = testing::Test;

TEST_F(MetalSurfaceDeathTest, UnsupportedTargetsColourSpacesAndDevicesStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Native native;
  EXPECT_DEATH((void)native.instance->create_surface(gpu::SurfaceTarget::xlib(nullptr, 7)),
               "VEDA_GPU_BACKEND=metal needs an AppKit or UIKit view or a CALayer");
  EXPECT_DEATH((void)native.instance->create_surface(gpu::SurfaceTarget::simulated_layer(nullptr)), "a CALayer");
  Window window(native, 4, 4);
  gpu::SurfaceConfiguration p3;
  p3.width = 4;
  p3.height = 4;
  p3.color_space = gpu::ColorSpace::DisplayP3;
  EXPECT_DEATH(window.surface->configure(*native.device, p3), "VEDA_GPU_BACKEND=metal: surface color space DisplayP3");
  auto stock = gpu::recording::create();
  auto stock_device = *(*stock.instance->request_adapter({}))->request_device({});
  EXPECT_DEATH(window.surface->configure(*stock_device, {}), "a Metal device");
}

}  // namespace
