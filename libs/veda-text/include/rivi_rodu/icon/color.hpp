#pragma once
// Icon kinds and the colour-icon cache: icons that carry their own colours are rendered as
// RGBA images once per size and colour key.
#include <cstdint>
#include <optional>
#include <rivi_rodu/icon.hpp>
#include <rizo_zozod/pixels.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <zevo_zovi/color.hpp>

namespace rivi_rodu::icon::anim {
class AnimatedIcons;
}

namespace rivi_rodu::icon {

enum class IconKind : std::uint8_t { Mask = 0, Animated = 1, Color = 2 };

}  // namespace rivi_rodu::icon

namespace rivi_rodu::icon::color {

enum class Kind : std::uint8_t { Mask = 0, Animated = 1, Color = 2, CurrentColor = 3 };

IconKind icon_kind_of(Kind k);

struct Entry {
  std::optional<rizo_zozod::pixels::Pixels> pixels;  // none when rendering failed
  bool used = false;
};

struct EntryKey {
  std::uintptr_t icon = 0;
  std::uint32_t size = 0;
  std::string color;
  bool operator==(const EntryKey&) const = default;
};

struct EntryKeyHash {
  std::size_t operator()(const EntryKey& k) const;
};

struct ColorIcons {
  std::unordered_map<std::uintptr_t, Kind> kinds;
  std::unordered_map<EntryKey, Entry, EntryKeyHash> entries;
  std::size_t bytes = 0;  // width × height × 4 over the entries holding an image
};

// Colour images above this many bytes evict what the last frame did not use.
inline constexpr std::size_t COLOR_BUDGET = 4194304;

// What kind of icon the text is: explicit colours first, then an animation whose plan the
// window's animated icons accept.
Kind classify(const Icon& icon, anim::AnimatedIcons& animated);
// The icon rendered at size with "currentColor" replaced (when the replacement is not
// empty), its colour channels set to the tint when one is given.
std::optional<rizo_zozod::pixels::Pixels> rasterize(const Icon& icon, std::uint32_t size, std::string_view replacement,
                                                     const std::optional<zevo_zovi::color::Color>& tint);
// The frame-start step: over budget, entries unused since the last frame start go.
void begin_frame(ColorIcons& icons);

}  // namespace rivi_rodu::icon::color
