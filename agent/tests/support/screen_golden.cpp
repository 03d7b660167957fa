#include <support/screen_golden.hpp>

#include <gtest/gtest.h>

#include <gpu_test/x11.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace agent_test {

std::optional<Screenshot> grab_window(void* x_display, unsigned long x_window) {
  return gpu_test::grab_window(static_cast<::Display*>(x_display), x_window);
}

void expect_screen(const Screenshot& got, const std::string& golden) {
  const bool update = std::getenv("VEDA_UPDATE_GOLDEN") != nullptr;
  const auto expected = test_golden::read_png(golden, 4);
  if (update || !expected) {
    ASSERT_TRUE(test_golden::write_png(golden, got)) << golden;
    if (!update) FAIL() << "no golden yet; wrote " << golden;
    return;
  }
  const auto verdict = test_golden::image_matches(got, golden, test_golden::RASTER_TOLERANCE);
  EXPECT_TRUE(verdict);
  if (verdict || expected->width != got.width || expected->height != got.height) return;
  Screenshot diff{got.width, got.height, 4, std::vector<std::uint8_t>(got.pixels.size(), 255)};
  for (std::size_t i = 0; i < got.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(int(got.pixels[i]) - int(expected->pixels[i]));
    diff.pixels[i] = static_cast<std::uint8_t>(d == 0 ? 0 : std::min(255, 64 + d * 4));
  }
  const std::filesystem::path out = std::filesystem::path(test_golden::out_dir()) /
                                    (std::filesystem::path(golden).stem().string() + "-difference.png");
  std::filesystem::create_directories(out.parent_path());
  EXPECT_TRUE(test_golden::write_png(out.string(), diff)) << out;
}

}  // namespace agent_test
