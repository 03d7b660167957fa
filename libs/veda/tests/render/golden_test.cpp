// A hand-written list of every drawing kind, drawn on the Vulkan device into off-screen targets
// and compared with checked-in images.
#include "lavapipe.hpp"
#include "readback.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


#include <gtest/gtest.h>

#include <base/testing/golden.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/vulkan.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/outline/build.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <veda/render/alpha_surface.hpp>
#include <veda/render/csd_corners.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/renderer.hpp>
#include <veda_staging/buffer.hpp>

namespace {

using render_test::Lavapipe;
using render_test::lavapipe;

namespace inst = veda::render::instance;
constexpr std::uint32_t GOLDEN_SIZE = 96;

using Image = test_golden::Image;

inst::Instance record(float kind, std::array<float, 4> rect, std::array<float, 4> fill) {
  inst::Instance r;
  r.rect = rect;
  r.fill = fill;
  r.params = {0, kind, 0.5f, 0};
  return r;
}

// Two glyphs from atlas page 0: a mask uploaded from its rows, and an outline the GPU filled.
struct GoldenGlyphs {
  rivi_rodu::atlas::AtlasGlyph uploaded;
  rivi_rodu::atlas::AtlasGlyph filled;
};

GoldenGlyphs place_golden_glyphs(rivi_rodu::atlas::Atlas& atlas) {
  // An 8 x 8 ring with soft steps.
  std::vector<std::uint8_t> ring(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const float d = std::hypot(x - 3.5f, y - 3.5f);
      ring[y * 8 + x] = static_cast<std::uint8_t>(std::clamp(255.f - 170.f * std::abs(d - 2.5f), 0.f, 255.f));
    }
  GoldenGlyphs out;
  out.uploaded = atlas.put(8, 8, ring, 0, 0).value();
  // A 10-unit "L" at scale 1, its pen off the texel grid.
  using rivi_rodu::outline::Command;
  const std::vector<Command> ell = {{Command::MOVE, {0, 0}},  {Command::LINE, {9, 0}}, {Command::LINE, {9, 3}},
                                    {Command::LINE, {3, 3}},  {Command::LINE, {3, 10}}, {Command::LINE, {0, 10}},
                                    {Command::CLOSE, {}}};
  const auto record = rivi_rodu::outline::build::build(ell, 1, 0).value();
  const auto at = atlas.outlines.push(record.texels, true).value();
  rivi_rodu::atlas::GlyphKey key;
  key.glyph = 1;
  out.filled = atlas.reserve(key, 11, 12, 0, 0, {0.6f, 10.7f, at, 0, 1, 0, 0}).value();
  return out;
}

// Every kind but the layer scopes, with clips, a fade and a rounded clip.
std::vector<inst::Instance> golden_list(const GoldenGlyphs& glyphs) {
  std::vector<inst::Instance> list;
  auto rounded = record(0, {4, 4, 40, 24}, {0.8f, 0.1f, 0.1f, 0.8f});
  rounded.radii = {8, 8, 8, 8};
  list.push_back(rounded);
  auto continuous = record(0, {48, 4, 40, 24}, {0.1f, 0.5f, 0.1f, 1});
  continuous.radii = {-8, -8, 0, 0};
  list.push_back(continuous);
  auto shadow = record(1, {10, 36, 30, 18}, {0, 0, 0, 0.5f});
  shadow.params[2] = 4;
  shadow.radii = {4, 4, 4, 4};
  list.push_back(shadow);
  auto ring = record(2, {4, 60, 8, 8}, {1, 1, 1, 1});
  ring.params = {0, 2, 0, 1};
  ring.uv = {float(glyphs.uploaded.x), float(glyphs.uploaded.y), 0, 0};
  list.push_back(ring);
  auto ell = record(2, {14, 56, 11, 12}, {0.9f, 0.9f, 0.2f, 1});
  ell.params = {0, 2, 0, 1};
  ell.uv = {float(glyphs.filled.x), float(glyphs.filled.y), 0, 0};
  list.push_back(ell);
  auto inset = record(3, {48, 32, 40, 20}, {0.2f, 0.2f, 0.6f, 0.9f});
  inset.params = {2, 3, 3, 0};
  inset.radii = {6, 6, 6, 6};
  list.push_back(inset);
  auto gradient = record(4, {4, 70, 40, 20}, {1, 0.5f, 0, 1});
  gradient.border = {0, 0.2f, 0.8f, 1};
  gradient.params = {0, 4, 0.5f, 1};
  gradient.uv = {1.0f / 40, 0, 0, 0};
  gradient.radii = {4, 4, 4, 4};
  list.push_back(gradient);
  auto stroke = record(5, {48, 56, 44, 14}, {0.9f, 0.9f, 0.2f, 1});
  stroke.params = {2, 5, 1, 0};
  stroke.radii = {52, 60, 88, 66};
  list.push_back(stroke);
  auto triangle = record(6, {48, 70, 44, 24}, {0.5f, 0, 0.5f, 0.5f});
  triangle.params = {7, 6, 0.5f, 0};
  triangle.radii = {50, 92, 90, 92};
  triangle.uv = {70, 72, 0, 0};
  list.push_back(triangle);
  auto image = record(7, {60, 40, 12, 12}, {1, 1, 1, 1});  // image page 0, a 4 x 4 checker
  image.uv = {0, 0, 4, 4};
  list.push_back(image);
  auto dashed = record(10, {4, 92, 88, 3}, {1, 1, 1, 1});
  dashed.params = {1, 10, 0.5f, 0};
  dashed.uv = {4, 4, 0, 0};
  list.push_back(dashed);
  auto segment = record(11, {20, 20, 60, 8}, {0, 0.6f, 0.6f, 0.6f});
  segment.border = {0.6f, 0.6f, 0, 0.6f};
  segment.params = {0, 11, 0.5f, 1};
  segment.uv = {1.0f / 60, 0, 0, 0};
  list.push_back(segment);
  list.push_back(record(12, {0, 0, 96, 96}, {1, 1, 1, 1}));  // an effect slot: no pixels
  // A blur record: no pixels from the instance shader, and at opacity 0 none from its composite.
  list.push_back(record(13, {0, 0, 96, 96}, {0, 0, 0, 0}));
  // Clipped, faded and rounded-clipped fills over the others.
  auto clipped = record(0, {30, 10, 40, 40}, {0.3f, 0.3f, 0.3f, 0.5f});
  clipped.clip = {36, 16, 64, 44};
  clipped.fade = inst::pack_fade({6, 0, 6, 0}, clipped.clip, clipped.clip);
  list.push_back(clipped);
  auto round_clip = record(0, {60, 60, 30, 30}, {0, 0.4f, 0.8f, 0.8f});
  round_clip.clip = {62, 62, 88, 88};
  round_clip.fade[3] = inst::pack_clip_radii(round_clip.clip, {10, 10, 10, 10});
  list.push_back(round_clip);
  return list;
}

// One frame of the list into an off-screen target, read back as RGBA8.
Image draw_golden(Lavapipe& gpu, gpu::TextureFormat format) {
  auto renderer = veda::render::Renderer::new_classic(gpu.device, format);
  auto atlas = rivi_rodu::atlas::Atlas::make();
  const auto list = golden_list(place_golden_glyphs(atlas));
  gpu::TextureDescriptor td;
  td.label = "golden target";
  td.width = GOLDEN_SIZE;
  td.height = GOLDEN_SIZE;
  td.format = format;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = gpu.device->create_texture(td);
  std::vector<rizo_zozod::pixels::ImagePage> pages(1);
  auto& page = pages[0];
  page.width = 4;
  page.height = 4;
  for (std::uint32_t i = 0; i < 16; ++i) {
    const bool dark = ((i % 4) + (i / 4)) % 2 == 0;
    const std::uint8_t texel[4] = {dark ? std::uint8_t(20) : std::uint8_t(240), 120, dark ? std::uint8_t(200) : std::uint8_t(30), 255};
    page.pixels.insert(page.pixels.end(), texel, texel + 4);
  }
  page.dirty = {true, 0, 4};
  renderer->upload_images(pages);
  const bool precision = renderer->srgb_blend();
  renderer->prepare_with_precision(*gpu.device, *gpu.queue, atlas, list, GOLDEN_SIZE, GOLDEN_SIZE, precision);
  auto encoder = gpu.device->create_command_encoder({"golden"});
  // The frame goes to the premultiplied intermediate, gets its corners masked there, and reaches
  // the target as straight alpha over a translucent clear.
  veda::render::AlphaSurface alpha(*gpu.device, format, GOLDEN_SIZE, GOLDEN_SIZE);
  veda::render::csd_corners::CsdCorners corners(*gpu.device, format);
  corners.prepare(*gpu.queue, GOLDEN_SIZE, GOLDEN_SIZE, 12);
  renderer->draw_load(encoder, alpha.view(), gpu::LoadOp::Clear, {0.25, 0.25, 0.25, 0.5}, std::nullopt);
  corners.draw(*encoder, alpha.view());
  alpha.draw(*encoder, target->create_view({}));
  return render_test::submit_and_read(*gpu.device, *gpu.queue, *renderer, std::move(encoder), target,
                                      GOLDEN_SIZE, GOLDEN_SIZE, "golden readback");
}

TEST(Golden, EveryKindMatchesItsImage) {
  Lavapipe& gpu = lavapipe();
  if (!gpu.device) GTEST_SKIP() << "no Vulkan device: " << gpu.why;
  const struct {
    gpu::TextureFormat format;
    const char* file;
  } targets[] = {{gpu::TextureFormat::Bgra8Unorm, "kinds_bgra8unorm.png"},
                 {gpu::TextureFormat::Bgra8UnormSrgb, "kinds_bgra8unorm_srgb.png"}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.file);
    const auto drawn = draw_golden(gpu, t.format);
    ASSERT_EQ(drawn.pixels.size(), std::size_t{GOLDEN_SIZE} * GOLDEN_SIZE * 4);
    const std::string golden = std::string(TEST_DATA_DIR) + "/render/" + t.file;
    if (std::getenv("VEDA_WRITE_GOLDENS")) {
      ASSERT_TRUE(test_golden::write_png(golden, drawn));
    }
    const testing::AssertionResult same = test_golden::image_matches(drawn, golden, test_golden::RASTER_TOLERANCE);
    EXPECT_TRUE(same);
    if (const auto expected = test_golden::read_png(golden, 4); !same && expected && expected->pixels.size() == drawn.pixels.size()) {
      Image diff{GOLDEN_SIZE, GOLDEN_SIZE, 4, std::vector<std::uint8_t>(drawn.pixels.size(), 0)};
      for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
        const int d = std::abs(int(drawn.pixels[i]) - int(expected->pixels[i]));
        diff.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(std::min(255, d * 32));
      }
      test_golden::write_png(test_golden::out_dir() + "/diff_" + t.file, diff);
    }
  }
}

}  // namespace

// What Mesa's Vulkan driver, its LLVM and the loader keep until exit is theirs, not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\nleak:libLLVM-15.so.1\nleak:libvulkan.so.1\n";
}
