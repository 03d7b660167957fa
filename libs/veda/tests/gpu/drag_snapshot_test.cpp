// The picture of a drag without one of its own, read back from lavapipe: the frame under the
// element, clipped to the surface, with straight alpha.
#include "probe.hpp"

#include <veda/host/drag_out/snapshot.hpp>
#include <veda/render/renderer.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rizo_zozod/decode.hpp>

#include <base/testing/golden.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using DragSnapshot = veda_gpu_probe::ProbeSuite;

TEST_F(DragSnapshot, TheFrameUnderTheElementClippedAndUnpremultiplied) {
  using F = gpu::TextureFormat;
  using veda::drag_out::DragImagePlacement;
  struct Case {
    const char* name;
    F format;
    std::array<float, 4> rect;  // points, at 2 pixels a point
    bool pictured;
    std::uint32_t width, height;  // pixels
    DragImagePlacement placement;
    std::array<std::uint8_t, 4> pixel;
  };
  // Half-transparent red, premultiplied: 0.25 of red at alpha 0.5.
  const gpu::Color clear{0.25, 0, 0, 0.5};
  const Case cases[] = {
      {"inside", F::Bgra8Unorm, {2, 2, 4, 3}, true, 8, 6, {DragImagePlacement::Kind::At, 2, 2}, {128, 0, 0, 128}},
      {"over the right and bottom edges", F::Bgra8Unorm, {6, 5, 10, 10}, true, 4, 6,
       {DragImagePlacement::Kind::At, 6, 5}, {128, 0, 0, 128}},
      {"an sRGB surface", F::Rgba8UnormSrgb, {0, 0, 1, 1}, true, 2, 2, {DragImagePlacement::Kind::At, 0, 0},
       {188, 0, 0, 128}},
      {"wholly outside", F::Bgra8Unorm, {9, 1, 4, 4}, false, 0, 0, {}, {}},
      {"a float surface", F::Rgba16Float, {2, 2, 4, 4}, false, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto renderer = veda::render::Renderer::new_classic(probe->shared_device(), c.format);
    auto atlas = rivi_rodu::atlas::Atlas::make();
    renderer->prepare_with_precision(probe->device(), probe->queue(), atlas, {}, 16, 16, false);
    const auto image =
        veda::drag_out::snapshot(probe->device(), probe->queue(), *renderer, c.format, 16, 16, clear, c.rect, 2);
    ASSERT_EQ(image.has_value(), c.pictured);
    if (!image) continue;
    EXPECT_EQ(image->placement, c.placement);
    ASSERT_TRUE(image->size);
    EXPECT_EQ(*image->size, (std::pair<float, float>{c.width / 2.0f, c.height / 2.0f}));
    const auto decoded = rizo_zozod::png_rgba8(image->png);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->width, c.width);
    ASSERT_EQ(decoded->height, c.height);
    // Within one step: the GPU rounds its own sRGB encoding.
    for (std::size_t i = 0; i < decoded->pixels.size(); ++i)
      ASSERT_NEAR(decoded->pixels[i], c.pixel[i % 4], 1) << "pixel " << i / 4 << ", channel " << i % 4;
    std::filesystem::create_directories(test_golden::out_dir());
    EXPECT_TRUE(test_golden::write_png(test_golden::out_dir() + "/drag-snapshot-" + std::to_string(&c - cases) + ".png",
                                       {decoded->width, decoded->height, 4, decoded->pixels}));
  }
}

}  // namespace
