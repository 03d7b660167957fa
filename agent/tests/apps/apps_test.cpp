// Application names from identifiers, the window-manager table and icon pixels.
#include <velloran_agent/apps.hpp>

#include <gtest/gtest.h>

namespace {

namespace apps = velloran_agent::apps;

TEST(Apps, FallbackNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"com.apple.Safari", "Safari"}, {"com.example.", ""},   {"finder", "Finder"},
      {"org.ßtrasse", "SStrasse"},    {"org.émile", "Émile"}, {"", ""},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(apps::fallback_name(id), want) << id;
  EXPECT_EQ(apps::display_name("Safari.app"), "Safari");
  EXPECT_EQ(apps::display_name("Odd.APP"), "Odd.APP");
  apps::Catalog catalog;
  EXPECT_EQ(catalog.find("com.apple.Notes"), nullptr);
  EXPECT_EQ(catalog.get("com.apple.Notes").name, "Notes");
  ASSERT_NE(catalog.find("com.apple.Notes"), nullptr);
}

TEST(Apps, WindowManagerTable) {
  EXPECT_EQ(apps::window_manager_name("COM.KNOLLSOFT.RECTANGLE", std::nullopt), "Rectangle");
  EXPECT_EQ(apps::window_manager_name(std::nullopt, "YABAI"), "yabai");
  EXPECT_EQ(apps::window_manager_name("com.knollsoft.Rectangle2", std::nullopt), std::nullopt);
  EXPECT_EQ(apps::window_manager_name("com.apple.Safari", "yabai2"), std::nullopt);
  EXPECT_EQ(apps::window_manager_name("bobko.aerospace", std::nullopt), "AeroSpace");
}

TEST(Apps, IconPixelsAreUnpremultipliedFromPaddedRows) {
  // Two pixels per row, rows padded to 12 bytes.
  std::vector<std::uint8_t> data = {200, 100, 50, 128, 10, 20, 30, 255, 9, 9, 9, 9,
                                    5,   5,   5,  0,   1,  2,  3,  1,   7, 7, 7};
  auto px = apps::raster::unpremultiplied(2, 2, 12, data.data(), data.size());
  ASSERT_TRUE(px.has_value());
  EXPECT_EQ(px->rgba, (std::vector<std::uint8_t>{255, 199, 100, 128, 10, 20, 30, 255, 5, 5, 5, 0, 255, 255, 255, 1}));
  EXPECT_FALSE(apps::raster::unpremultiplied(2, 2, 7, data.data(), data.size()).has_value());
  EXPECT_FALSE(apps::raster::unpremultiplied(2, 3, 12, data.data(), data.size()).has_value());
}

}  // namespace
