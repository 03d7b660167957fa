#pragma once
// Options of a free-standing rich text layout, packed into 32 bits.
#include <rivi_rodu/direction.hpp>

#include <cstdint>
#include <optional>

namespace rivi_rodu::layout::rich {

// Bit 0 no_wrap; bits 8–15 direction (0 from the text, 1 left to right, 2 right to left);
// bits 16–23 align (0 start). All zero is the default.
struct RichLayoutOptions {
  std::uint32_t bits = 0;

  static constexpr RichLayoutOptions make(bool no_wrap, std::uint8_t direction, std::uint8_t align) {
    return {static_cast<std::uint32_t>(no_wrap ? 1 : 0) | (std::uint32_t{direction} << 8) |
            (std::uint32_t{align} << 16)};
  }
  constexpr bool no_wrap() const { return (bits & 1) != 0; }
  constexpr std::uint8_t direction() const { return static_cast<std::uint8_t>(bits >> 8); }
  constexpr std::uint8_t align() const { return static_cast<std::uint8_t>(bits >> 16); }
  // The direction of a flow's paragraph (none: from the text); the other fields stay.
  constexpr RichLayoutOptions flow(std::optional<direction::Flow> f) const {
    const std::uint32_t d = !f ? 0 : f->is_rtl() ? 2 : 1;
    return {(bits & ~0xFF00u) | (d << 8)};
  }
  bool operator==(const RichLayoutOptions&) const = default;
};

}  // namespace rivi_rodu::layout::rich
