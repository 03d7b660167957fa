#pragma once
// What the renderer's frame asks of an instance record, shared by its parts (tables, order,
// damage, draw): byte equality, scopes, the pinned text that draws it and the pixels it reaches.
#include <veda/render/instance.hpp>
#include <veda/render/shaders.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace veda::render {

using instance::Instance;

// Records per staged write: 256 KiB.
inline constexpr std::uint32_t UPLOAD_PIECE = 2048;

inline bool same_record(const Instance& a, const Instance& b) {
  return std::memcmp(&a, &b, sizeof(Instance)) == 0;
}

// The pinned pipeline that draws a record (-1: the uber pipeline). A pinned text keeps only one
// kind's code, its arithmetic the uber text's, so the pixels are the same. The plain texts also
// leave out borders, continuous corners and clips with offsets, stops or rounding; a record
// with any of them takes its kind's whole text (the plain text's number plus 4), but for a
// plain box with a border, which takes the bordered box text.
inline bool clip_is_plain(const std::array<std::uint32_t, 4>& fade) { return fade[2] == 0 && fade[3] == 0; }

// A group's opening or closing record.
inline bool is_scope(const Instance& r) {
  const auto kind = r.kind();
  return kind == instance::Kind::Layer || kind == instance::Kind::LayerEnd;
}

// A box's pinned texts: for plain records, for any, and for plain ones with a border.
inline constexpr std::size_t BOX_PIN = 0, BOX_FULL_PIN = 4, BOX_BORDERED_PIN = shaders::BOX_BORDERED_PIN;

inline std::int8_t pin_of(const Instance& r) {
  const float kind = r.params[1];
  const std::int8_t pin = kind == 0.f ? 0 : kind == 1.f ? 1 : kind == 2.f ? 2 : kind == 7.f ? 3 : -1;
  if (pin < 0) return -1;
  const bool circular = r.radii[0] >= 0.f && r.radii[1] >= 0.f && r.radii[2] >= 0.f && r.radii[3] >= 0.f;
  const bool plain = clip_is_plain(r.fade) && (pin == 1 || pin == 2 || circular);
  if (!plain) return static_cast<std::int8_t>(pin + 4);
  if (pin == 0 && r.params[0] != 0.f) return static_cast<std::int8_t>(BOX_BORDERED_PIN);
  return pin;
}

// A box's own whole text: the any text or the bordered one.
inline bool whole_box_pin(std::int8_t pin) {
  return pin == static_cast<std::int8_t>(BOX_FULL_PIN) || pin == static_cast<std::int8_t>(BOX_BORDERED_PIN);
}

// The pixels a record's quad can reach in the window (min x, min y, max x, max y), as the
// vertex stage places it; everywhere for the kinds drawn apart from the instance quads.
using PixelBox = std::array<std::int64_t, 4>;
inline constexpr std::int64_t FAR = std::int64_t{1} << 40;
inline constexpr PixelBox ANYWHERE{-FAR, -FAR, FAR, FAR};

inline PixelBox pixels_of(const Instance& r) {
  const auto kind = r.kind();
  if (!kind || (*kind >= instance::Kind::Layer && *kind != instance::Kind::Dashed &&
                *kind != instance::Kind::StopSegment))
    return ANYWHERE;
  float grow = std::max(r.params[2], 0.5f);
  switch (*kind) {
    case instance::Kind::Shadow: grow = 1.f + 3.f * r.params[2]; break;
    case instance::Kind::Glyph: grow = 0.f; break;
    case instance::Kind::InsetShadow: grow = 1.f; break;
    case instance::Kind::Image: grow = 0.5f; break;
    case instance::Kind::Stroke:
    case instance::Kind::Triangle: grow = 1.f; break;
    default: break;
  }
  const float ax = r.rect[0] - grow, ay = r.rect[1] - grow;
  const float bx = ax + r.rect[2] + 2 * grow, by = ay + r.rect[3] + 2 * grow;
  float x0 = std::min(ax, bx), y0 = std::min(ay, by), x1 = std::max(ax, bx), y1 = std::max(ay, by);
  if (*kind == instance::Kind::Glyph && r.params[0] != 0.f) {
    // Turned about its centre: within the circle through its corners.
    const float cx = r.rect[0] + r.rect[2] * 0.5f, cy = r.rect[1] + r.rect[3] * 0.5f;
    const float reach = 0.5f * std::hypot(x1 - x0, y1 - y0);
    x0 = cx - reach;
    y0 = cy - reach;
    x1 = cx + reach;
    y1 = cy + reach;
  }
  const float limit = static_cast<float>(FAR / 2);
  for (const float v : {x0, y0, x1, y1})
    if (!(std::abs(v) < limit)) return ANYWHERE;
  // A pixel past each side: the quad's edges fall on pixel centres by the rasterizer's rules.
  return {static_cast<std::int64_t>(std::floor(x0)) - 1, static_cast<std::int64_t>(std::floor(y0)) - 1,
          static_cast<std::int64_t>(std::ceil(x1)) + 1, static_cast<std::int64_t>(std::ceil(y1)) + 1};
}

inline bool overlaps(const PixelBox& a, const PixelBox& b) {
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

inline std::span<const std::byte> bytes_of(std::span<const Instance> records) {
  return std::as_bytes(records);
}

}  // namespace veda::render
