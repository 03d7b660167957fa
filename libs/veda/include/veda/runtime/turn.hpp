#pragma once
// Rotated subtrees: the screen mapping and clip of a turned node, their composition through
// nested turns, and the layer the painter opens to draw a turned subtree.
#include <veda/render/instance.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace veda::runtime::turn {

using Rect4 = std::array<float, 4>;  // [x0, y0, x1, y1] unless said otherwise

struct Turn {
  Rect4 box{};  // the turned node's box as the painter gives it
  Rect4 clip = render::instance::UNBOUNDED;  // in screen points
  // a, b, c, d, tx, ty: a local point (x, y) maps to (a·x + b·y + tx, c·x + d·y + ty).
  std::array<float, 6> matrix{1, 0, 0, 1, 0, 0};
  std::array<float, 2> pivot{};  // in local points
  float angle = 0;               // radians

  // The inner turn followed by the outer one; box, pivot and angle are the inner's.
  static Turn after(const Turn& outer, const Turn& inner);
  std::array<float, 2> map(float x, float y) const;
  // Axis-aligned bounds of the rectangle's mapped corners.
  Rect4 bbox(const Rect4& rect) const;
  bool operator==(const Turn&) const = default;
};
static_assert(sizeof(Turn) == 17 * sizeof(float));

// What the painter knows of a node that is being turned.
struct TurnSpec {
  Rect4 box{};
  Rect4 clip = render::instance::UNBOUNDED;
  std::array<float, 2> pivot{};
};

// The turn of a node given its nearest turned ancestor's 1-based index in `turns` (0: none).
// A node that is not turned answers its parent's turn and index; a turned one is appended and
// answers its new index.
std::pair<std::optional<Turn>, std::uint32_t> compose_turn(std::vector<Turn>& turns, std::uint32_t parent,
                                                            bool turned, const TurnSpec& spec, float angle);

bool unbounded(const Rect4& clip);
// Intersection by components; a NaN component yields to the other.
Rect4 intersect(const Rect4& a, const Rect4& b);

// A node's clip and its 1-based turn index as its paint record holds them.
struct ClipRecord {
  Rect4 clip = render::instance::UNBOUNDED;
  std::uint32_t turn = 0;
};

// Where a node's clip lies on screen; unbounded for no node or one past the records.
Rect4 screen_clip_of(std::optional<std::size_t> node, std::span<const ClipRecord> records,
                     std::span<const Turn> turns);

// The painter's state a turned layer changes.
struct LayerPaint {
  Rect4 clip = render::instance::UNBOUNDED;  // the clip in force
  std::array<std::uint32_t, 4> fade{};      // the packed fade in force
  std::optional<Rect4> subtree_clip;         // the turned subtree's own clip, if any
  std::array<float, 4> clip_radii{};         // its corner radii
  bool clipped = false;                      // the subtree draws clipped
};

struct LayerRecord {
  std::uint64_t key = 0;
  std::uint32_t instance = 0;  // index of the kind-8 record that opened the layer
  std::uint64_t second = 0;
  bool operator==(const LayerRecord&) const = default;
};

// Emits the records that open the layer of a turned subtree over `rect` (x, y, width, height):
// a plain clipping layer first when the clip in force does not already match the subtree's,
// then the turned layer carrying `params` in its border lanes 1 to 3. Afterwards the subtree's
// content draws unclipped and unfaded inside the layer.
void open_turned_layer(std::vector<render::instance::Instance>& instances, std::vector<LayerRecord>& layers,
                       std::uint64_t key, std::uint64_t second, const std::array<float, 4>& rect,
                       const std::array<float, 3>& params, LayerPaint& paint);

}  // namespace veda::runtime::turn
