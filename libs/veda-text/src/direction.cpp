#include <rivi_rodu/direction.hpp>

#include <typeset/segment.hpp>

namespace rivi_rodu::direction {

std::optional<Direction> first_strong_char(std::string_view text, bool past_separators) {
  const auto found = typeset::first_strong(text, past_separators);
  if (!found) return std::nullopt;
  return *found == typeset::Direction::RightToLeft ? Direction::RightToLeft : Direction::LeftToRight;
}

std::optional<Direction> Direction::of(std::string_view text) { return first_strong_char(text, false); }

}  // namespace rivi_rodu::direction
