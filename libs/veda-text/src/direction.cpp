#include <rivi_rodu/direction.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace rivi_rodu::direction {

std::optional<Direction> first_strong_char(std::string_view text, bool past_separators) {
  int depth = 0;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(s, i, n, c);
    switch (u_charDirection(c)) {
      case U_LEFT_TO_RIGHT:
        if (depth == 0) return Direction::LeftToRight;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        if (depth == 0) return Direction::RightToLeft;
        break;
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
        ++depth;
        break;
      case U_POP_DIRECTIONAL_ISOLATE:
        if (depth > 0) --depth;
        break;
      case U_BLOCK_SEPARATOR:
        if (past_separators) depth = 0;
        else if (depth == 0) return std::nullopt;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::optional<Direction> Direction::of(std::string_view text) { return first_strong_char(text, false); }

}  // namespace rivi_rodu::direction
