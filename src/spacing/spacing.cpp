#include <velloran/spacing.hpp>

#include <algorithm>

namespace velloran::spacing {

namespace {

struct Span {
  std::int32_t origin;
  std::int32_t extent;
};

// One axis of the usable frame: gaps shrink to fit, but never below the minimum extent.
Span usable_axis(std::int32_t origin, std::int32_t extent, std::int32_t lead, std::int32_t trail,
                 std::int32_t minimum) {
  std::int64_t a = std::max(lead, 0);
  std::int64_t b = std::max(trail, 0);
  std::int64_t total = a + b;
  std::int64_t room = std::int64_t{extent} - minimum;
  if (total == 0 || room < 1) return {origin, extent};
  if (total > room) {
    a = static_cast<std::int64_t>(static_cast<std::uint64_t>(room) * static_cast<std::uint64_t>(a) /
                                  static_cast<std::uint64_t>(total));
    total = room;
  }
  return {static_cast<std::int32_t>(origin + a), static_cast<std::int32_t>(extent - total)};
}

Span capped(std::int32_t origin, std::int32_t extent, std::int32_t cap) {
  if (cap > 0 && cap < extent) return {origin + (extent - cap) / 2, cap};
  return {origin, extent};
}

}  // namespace

Rect Spacing::usable(const Rect& f) const {
  Span h = usable_axis(f.x, f.width, left, right, 320);
  Span v = usable_axis(f.y, f.height, top, bottom, 240);
  return Rect{h.origin, v.origin, h.extent, v.extent};
}

Rect Spacing::single_in(const Rect& u) const {
  Span h = capped(u.x, u.width, single_window_max_width);
  Span v = capped(u.y, u.height, single_window_max_height);
  return Rect{h.origin, v.origin, h.extent, v.extent};
}

Rect Spacing::inset(const Rect& t) const {
  std::int32_t g = std::max(inner, 0);
  std::int32_t half = g - g / 2;
  return Rect{t.x + half, t.y + half, std::max(t.width - g, 1), std::max(t.height - g, 1)};
}

std::string_view name(SpacingKey key) {
  switch (key) {
    case SpacingKey::Inner: return "gaps.inner";
    case SpacingKey::Top: return "gaps.top";
    case SpacingKey::Bottom: return "gaps.bottom";
    case SpacingKey::Left: return "gaps.left";
    case SpacingKey::Right: return "gaps.right";
    case SpacingKey::SingleWindowMaxWidth: return "single_window_max_width";
    case SpacingKey::SingleWindowMaxHeight: return "single_window_max_height";
  }
  return "";
}

namespace {

std::expected<std::int32_t, std::string> check_gap(std::string_view key_name, std::int64_t max, std::int64_t value) {
  if (value >= 0 && value <= max) return static_cast<std::int32_t>(value);
  return std::unexpected(fmt::format("settings.{} must be between 0 and {} px, got {}", key_name, max, value));
}

}  // namespace

std::expected<std::int32_t, std::string> check(SpacingKey key, std::int64_t value) {
  switch (key) {
    case SpacingKey::Inner: return check_gap(name(key), 48, value);
    case SpacingKey::Top:
    case SpacingKey::Bottom:
    case SpacingKey::Left:
    case SpacingKey::Right: return check_gap(name(key), 128, value);
    case SpacingKey::SingleWindowMaxWidth:
    case SpacingKey::SingleWindowMaxHeight:
      if (value == 0 || (value >= 320 && value <= 16384)) return static_cast<std::int32_t>(value);
      return std::unexpected(fmt::format("settings.{} must be 0 (off) or between {} and {} px, got {}", name(key),
                                         320, 16384, value));
  }
  return std::unexpected(std::string("unknown spacing key"));
}

std::expected<std::int32_t, std::string> check_outer(std::int64_t value) { return check_gap("gaps.outer", 128, value); }

}  // namespace velloran::spacing
