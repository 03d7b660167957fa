#pragma once
// Gaps between tiles and around a display, and the arithmetic from a visible frame to
// window frames.
#include <velloran/geometry.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace velloran::spacing {

using geometry::Rect;

// The gap settings in points; negative values act as 0. Caps of 0 mean no cap.
struct Spacing {
  std::int32_t inner = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t single_window_max_width = 0;
  std::int32_t single_window_max_height = 0;

  bool operator==(const Spacing&) const = default;

  // The visible frame less the outer gaps, never squeezed below 320 x 240 by them.
  Rect usable(const Rect& visible_frame) const;
  // The frame of a window alone on a display whose usable frame is `usable`.
  Rect single_in(const Rect& usable) const;
  // Layout rectangles to window frames; a lone rectangle becomes the lone-window frame.
  template <class Key>
  std::vector<std::pair<Key, Rect>> place(std::vector<std::pair<Key, Rect>> tiles, const Rect& usable) const {
    if (tiles.size() == 1) {
      tiles[0].second = single_in(usable);
    } else {
      for (auto& tile : tiles) tile.second = inset(tile.second);
    }
    return tiles;
  }
  // One layout tile shrunk by the inner gap, the odd point on its left and top.
  Rect inset(const Rect& tile) const;
};

// The seven validated settings, in message order.
enum class SpacingKey : std::uint8_t {
  Inner,
  Top,
  Bottom,
  Left,
  Right,
  SingleWindowMaxWidth,
  SingleWindowMaxHeight,
};

// The name of a key in messages ("gaps.inner", "single_window_max_width").
std::string_view name(SpacingKey key);
// The value when it is in the key's accepted range, else the user-facing message.
std::expected<std::int32_t, std::string> check(SpacingKey key, std::int64_t value);
// The "gaps.outer" shorthand: 0 to 128.
std::expected<std::int32_t, std::string> check_outer(std::int64_t value);

}  // namespace velloran::spacing
