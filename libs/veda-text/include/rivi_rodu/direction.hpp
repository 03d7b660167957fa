#pragma once
// The direction of a paragraph or a text, and the first strong character that decides it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace rivi_rodu::direction {

// Left to right (0) or right to left (1), one byte. Compares and switches like an enum:
// `Direction::LeftToRight`, `d == Direction::RightToLeft`.
class Direction {
 public:
  enum Value : std::uint8_t { LeftToRight = 0, RightToLeft = 1 };

  constexpr Direction() = default;
  constexpr Direction(Value v) : v_(v) {}  // NOLINT: an enumerator is a direction
  constexpr operator Value() const { return v_; }
  constexpr bool is_rtl() const { return v_ == RightToLeft; }

  // The direction of the text's first strong character, not looking past a paragraph
  // separator; none when nothing decides.
  static std::optional<Direction> of(std::string_view text);

 private:
  Value v_ = LeftToRight;
};

// The direction of one paragraph of a flow.
using Flow = Direction;

// Walks the text's characters by their bidirectional class (UAX #9): L gives left to
// right and R or AL right to left outside isolates; a paragraph separator outside an
// isolate ends the walk with none, unless `past_separators` is set, which resets the
// isolate depth and goes on.
std::optional<Direction> first_strong_char(std::string_view text, bool past_separators);

}  // namespace rivi_rodu::direction
