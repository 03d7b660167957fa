#pragma once
// One drawn quad of a frame: eight attributes of four lanes, the second lane of `params`
// saying what it draws; and the helpers that build or rewrite records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace veda_media::native_surface {
struct SurfaceDraw;
}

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
// How far a continuous corner of radius r reaches along its edges, as a factor on r.
inline constexpr float CONTINUOUS_REACH = 1.5286648f;
// Added to a fade width when the edge follows the frame's scroll-fade stops.
inline constexpr float FADE_STOPS_TAG = 131'072.f;

struct Instance {
  std::array<float, 4> rect{};    // x, y, width, height
  std::array<float, 4> radii{};   // corner radii, or per-kind lanes
  std::array<float, 4> fill{};    // first colour, premultiplied
  std::array<float, 4> border{};  // second colour, or per-kind lanes
  std::array<float, 4> params{};  // x per kind, y the kind, z softness/blur/page, w per kind
  std::array<float, 4> uv{};      // texels, side widths, band, dash or gradient geometry
  std::array<float, 4> clip = UNBOUNDED;  // min x, min y, max x, max y
  std::array<std::uint32_t, 4> fade{};    // fade words 0 to 2, clip radii word 3

  // The kind lane read exactly: 0 (either sign) to 13, else none.
  std::optional<Kind> kind() const;
  bool operator==(const Instance&) const = default;
};
static_assert(sizeof(Instance) == 128);

// Byte offsets of the attributes, which are also the vertex locations 0 to 7.
inline constexpr std::array<std::uint32_t, 8> ATTRIBUTE_OFFSETS{0, 16, 32, 48, 64, 80, 96, 112};
static_assert(offsetof(Instance, fade) == ATTRIBUTE_OFFSETS[7]);
static_assert(offsetof(Instance, clip) == ATTRIBUTE_OFFSETS[6]);
static_assert(offsetof(Instance, params) == ATTRIBUTE_OFFSETS[4]);

// The four fade words of edges left, top, right, bottom: `widths` signed (negative: linear,
// plus FADE_STOPS_TAG: following the scroll-fade stops), ramps starting at `origin`'s edges,
// `clip` the hard clip. Word 3 is 0.
std::array<std::uint32_t, 4> pack_fade(const std::array<float, 4>& widths, const std::array<float, 4>& origin,
                                       const std::array<float, 4>& clip);
// The clip radii word of a clip (min x, min y, max x, max y) and four signed corner radii.
std::uint32_t pack_clip_radii(const std::array<float, 4>& clip, const std::array<float, 4>& radii);
// The largest corner radius a clip radii word rounds with.
float largest_clip_radius(std::uint32_t word);
// Closes the layer opened by the kind-8 record at `start`: appends a scope end or folds the layer
// into its one content record or surface. `spring_ids` is kept in step when it reaches `start`.
void end_layer(std::vector<Instance>& instances, std::vector<veda_media::native_surface::SurfaceDraw>& surfaces,
               std::vector<std::uint32_t>& spring_ids, std::size_t start, std::size_t surfaces_at_open);
// Bounds (min x, min y, max x, max y) of `rect` (same form) turned by `angle` about `pivot`.
std::array<float, 4> turned_bounds(const std::array<float, 4>& rect, const std::array<float, 2>& pivot, float angle);
// Bounds of a quad (x, y, width, height) turned by `angle` about its centre.
std::array<float, 4> turned_glyph_bounds(const std::array<float, 4>& quad, float angle);
// IEEE half-precision bits of a float, rounding to nearest even.
std::uint16_t half_bits(float value);

}  // namespace veda::render::instance
