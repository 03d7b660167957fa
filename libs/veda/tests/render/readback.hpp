#pragma once
// Steps the pixel tests share: reading a frame back, real faces, and the golden check.

#include <base/testing/golden.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <platform/font_finder.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <veda/render/renderer.hpp>
#include <veda_staging/buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace render_test {

// The end of a frame: submit the encoder with a copy of the target, wait for it, and hand
// back the pixels as an RGBA image.

inline test_golden::Image submit_and_read(gpu::Device& device, gpu::Queue& queue, veda::render::Renderer& renderer,
                                          std::shared_ptr<gpu::CommandEncoder> encoder,
                                          const std::shared_ptr<gpu::Texture>& target, std::uint32_t width,
                                          std::uint32_t height, std::string label) {
  veda_staging::buffer::Readback readback(device, std::move(label), width, height, 4);
  readback.copy_from_origin(*encoder, target, {});
  renderer.submit(queue, std::move(encoder));
  readback.buffer()->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
  device.poll({true, std::nullopt, std::nullopt});
  auto bytes = readback.try_take_mapped();
  test_golden::Image out{width, height, 4, {}};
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

// Real faces (Inter, then DejaVu Sans) stand in for the system's while this lives.
struct RealFaces {
  explicit RealFaces(std::vector<std::string> files = {FONT_INTER_REGULAR, FONT_DEJAVU_SANS})
      : finder{platform::fonts::FontconfigFinder::Settings{"Inter", std::move(files)}} {}
  platform::fonts::FontconfigFinder finder;
  platform::fonts::FontFinder* previous = rivi_rodu::fonts::system_fonts::core_text::use_finder(&finder);
  ~RealFaces() { rivi_rodu::fonts::system_fonts::core_text::use_finder(previous); }
};

// Leaves the image among the test's output, rewrites the golden when VEDA_WRITE_GOLDENS is
// set, and checks the image against it within the rasterizer's tolerance.
inline void expect_golden(const test_golden::Image& drawn, const std::string& file) {
  const std::string golden = std::string(TEST_DATA_DIR) + "/render/" + file;
  test_golden::write_png(test_golden::out_dir() + "/" + file, drawn);
  if (std::getenv("VEDA_WRITE_GOLDENS")) {
    ASSERT_TRUE(test_golden::write_png(golden, drawn)) << golden;
  }
  EXPECT_TRUE(test_golden::image_matches(drawn, golden, test_golden::RASTER_TOLERANCE));
}

}  // namespace render_test
