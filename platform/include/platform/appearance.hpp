#pragma once
// The system's appearance settings as the appearance services give them: named colours per
// appearance, increased contrast, the scroller style, a window's appearance and the
// application icon. Each may be missing.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform::appearance {

class Appearance {
 public:
  virtual ~Appearance() = default;
  // The colour the selector names under the appearance ("NSAppearanceNameAqua" or
  // "NSAppearanceNameDarkAqua"), as sRGB red, green, blue and alpha; none when the
  // appearance, the colour or its sRGB form is missing.
  virtual std::optional<std::array<double, 4>> color(std::string_view selector, std::string_view appearance_name) = 0;
  virtual bool increase_contrast() = 0;
  // 0 legacy, 1 overlay.
  virtual std::int64_t preferred_scroller_style() = 0;
  // Whether the window (else the application) draws dark; none when neither says.
  virtual std::optional<bool> window_dark(std::uint64_t window) = 0;
  // Sets the application icon from image bytes; false when they decode to no image of
  // positive size.
  virtual bool set_application_icon(std::span<const std::uint8_t> image) = 0;
  // Marks every window's content for display.
  virtual void redisplay_windows() = 0;
  // The accessibility display option that asks for less motion.
  virtual bool reduce_motion() = 0;
};

// Fixed answers, for the Linux program and for tests.
class FixedAppearance final : public Appearance {
 public:
  std::map<std::pair<std::string, std::string>, std::array<double, 4>> colors;  // (selector, appearance)
  bool contrast = false;
  std::int64_t scroller_style = 1;
  std::optional<bool> dark;
  std::size_t icons_set = 0;
  std::size_t redisplays = 0;
  bool reduced_motion = false;

  std::optional<std::array<double, 4>> color(std::string_view selector, std::string_view name) override {
    const auto it = colors.find({std::string(selector), std::string(name)});
    if (it == colors.end()) return std::nullopt;
    return it->second;
  }
  bool increase_contrast() override { return contrast; }
  std::int64_t preferred_scroller_style() override { return scroller_style; }
  std::optional<bool> window_dark(std::uint64_t) override { return dark; }
  bool set_application_icon(std::span<const std::uint8_t> image) override {
    // An image here is at least a PNG signature and header; fewer bytes decode to nothing.
    if (image.size() < 24) return false;
    ++icons_set;
    return true;
  }
  void redisplay_windows() override { ++redisplays; }
  bool reduce_motion() override { return reduced_motion; }
};

}  // namespace platform::appearance
