#pragma once
// One drawn quad of a frame: eight attributes of four lanes, the second lane of `params`
// saying what it draws.
#include <array>
#include <cstdint>
#include <optional>

namespace veda::render::instance {

enum class Kind : std::uint8_t {
  Rect = 0,
  Shadow = 1,
  Glyph = 2,
  InsetShadow = 3,
  Gradient = 4,
  Stroke = 5,
  Triangle = 6,
  Image = 7,
  Layer = 8,
  LayerEnd = 9,
  Dashed = 10,
  StopSegment = 11,
  Effect = 12,
  BackdropBlur = 13,
};

// The clip of a record that is not clipped.
inline constexpr std::array<float, 4> UNBOUNDED{-1'000'000.f, -1'000'000.f, 1'000'000.f, 1'000'000.f};

struct Instance {
  std::array<float, 4> rect{};
  std::array<float, 4> radii{};
  std::array<float, 4> fill{};
  std::array<float, 4> border{};
  std::array<float, 4> params{};
  std::array<float, 4> uv{};
  std::array<float, 4> clip = UNBOUNDED;
  std::array<std::uint32_t, 4> fade{};

  // The kind lane read exactly: 0 to 13, else none.
  std::optional<Kind> kind() const;
  bool operator==(const Instance&) const = default;
};
static_assert(sizeof(Instance) == 128);

}  // namespace veda::render::instance
