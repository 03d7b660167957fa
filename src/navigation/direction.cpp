#include <velloran/direction.hpp>

#include <fmt/format.h>

namespace velloran::navigation {

std::expected<Direction, std::string> Direction::from_str(std::string_view text) {
  if (text == "left") return Direction::Left;
  if (text == "down") return Direction::Down;
  if (text == "up") return Direction::Up;
  if (text == "right") return Direction::Right;
  return std::unexpected(fmt::format("invalid direction {}", base::debug_quote(text)));
}

std::string_view Direction::as_str() const {
  switch (value_) {
    case Left: return "left";
    case Down: return "down";
    case Up: return "up";
    case Right: return "right";
  }
  return "left";
}

}  // namespace velloran::navigation

fmt::format_context::iterator fmt::formatter<velloran::navigation::Direction>::format(
    const velloran::navigation::Direction& v, fmt::format_context& ctx) const {
  return fmt::format_to(ctx.out(), "{}", v.as_str());
}
