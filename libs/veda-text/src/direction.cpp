#include <rivi_rodu/direction.hpp>

#include <typeset/segment.hpp>

namespace rivi_rodu::direction {

std::optional<Direction> first_strong_char(std::string_view text, bool past_separators) {
  // Most texts start in ASCII, where only letters are strong and no isolate can open: scan
  // those bytes here and hand the rest to the full character classes.
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) break;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return Direction::LeftToRight;
    const bool separator = c == '\n' || c == '\r' || (c >= 0x1C && c <= 0x1E);
    if (separator && !past_separators) return std::nullopt;
  }
  if (i == text.size()) return std::nullopt;
  const auto found = typeset::first_strong(text.substr(i), past_separators);
  if (!found) return std::nullopt;
  return *found == typeset::Direction::RightToLeft ? Direction::RightToLeft : Direction::LeftToRight;
}

std::optional<Direction> Direction::of(std::string_view text) { return first_strong_char(text, false); }

}  // namespace rivi_rodu::direction
