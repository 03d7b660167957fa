#pragma once
// The four directions of directional commands, in their declared order (codes 0 to 3).
#include <velloran/geometry.hpp>

#include <base/debug_format.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velloran::navigation {

class Direction {
 public:
  enum Value : std::uint8_t { Left = 0, Down = 1, Up = 2, Right = 3 };

  constexpr Direction(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exactly "left", "down", "up" or "right"; anything else is "invalid direction {}".
  static std::expected<Direction, std::string> from_str(std::string_view text);

  constexpr std::uint8_t code() const { return value_; }
  std::string_view as_str() const;
  // Left and right lie along the horizontal axis, up and down along the vertical one.
  constexpr geometry::Axis axis() const {
    return (value_ == Left || value_ == Right) ? geometry::Axis::Horizontal : geometry::Axis::Vertical;
  }
  // Left and up come before what they are placed against.
  constexpr bool leads() const { return value_ == Left || value_ == Up; }

 private:
  Value value_;
};

}  // namespace velloran::navigation

template <>
struct fmt::formatter<velloran::navigation::Direction> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::navigation::Direction& v, fmt::format_context& ctx) const;
};
