#pragma once
// Pixel snapping: box edges on whole device pixels without stepping motion, off-centre
// children or content shifting inside a moving layer. Rectangles are edges left, top, right,
// bottom in device pixels.
#include <veda/runtime/types.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::runtime::paint::pixel_snap {

// Rounding half away from zero, as std::round answers it bit for bit (the sign of a zero
// included), without the library call: paint rounds several times per node.
inline float round_away(float x) {
  if (!(__builtin_fabsf(x) < 8388608.0f)) return x;  // whole already, or not a number
  const float t = static_cast<float>(static_cast<std::int32_t>(x));
  const float r = __builtin_fabsf(x - t) >= 0.5f ? t + __builtin_copysignf(1.0f, x) : t;
  return __builtin_copysignf(r, x);
}

using Edges = std::array<float, 4>;
using Point = std::array<float, 2>;

// The paint word hash: one 64-bit word into the state.
std::uint64_t mix(std::uint64_t h, std::uint64_t word);

// What a snapped box hands its children, relative to its origin (drawn: to the rounded one).
struct Payload {
  Edges rest_raw{};
  Edges rest_snapped{};
  Edges moving_raw{};
  Edges drawn{};
  Edges progress{};
  bool operator==(const Payload&) const = default;
};

// The snapping part of a node's inherited paint.
struct Inherit {
  std::uint8_t flags_1 = 0;
  std::uint8_t flags_2 = 0;
  std::array<float, 6> values{};  // origin x, y, then the build's own
  std::uint32_t layer = 0;        // 1-based LayerSnap index, 0 for none
  std::optional<Payload> payload;
  // Feeds the record to the paint word hash.
  void hash_bits(std::uint64_t& h) const;
  bool operator==(const Inherit&) const = default;
};

struct Snapped {
  Edges drawn{};
  Edges rest_raw{};
  Edges rest_snapped{};
};

// Snaps the rest position (rect less offset less origin) and adds the offset back.
Snapped snap(const Edges& rect, const Edges& offset, Point origin, const Payload* inherit);
// The whole-pixel edges of a box centred in its parent on one axis (0 horizontal), or none.
std::optional<std::array<float, 2>> resting(const Payload& parent, int axis, float lo, float hi);

// The motion of a moving box: per-edge offsets, its target and a tag that restarts a glide.
struct Motion {
  Edges offsets{};
  Edges target{};
  float tag = 0;
  bool operator==(const Motion&) const = default;
};

struct Glide {
  Edges target{};
  Edges rest_raw{};
  Edges start_correction{};
  Edges rest_correction{};
  Edges start_offset{};
  Edges progress{};
  Edges parent_rest{};
  float tag = 0;
  std::uint32_t stamp = 0;
  bool operator==(const Glide&) const = default;
};

struct Snapshot {
  Edges rect{};
  float weight = 0;
  bool operator==(const Snapshot&) const = default;
};

struct Layer {
  std::uint64_t settling = 0;
  double moved_at = 0;
  Edges last{};
  Snapshot a;
  Snapshot b;
  std::uint32_t stamp = 0;
  bool operator==(const Layer&) const = default;
};

// Scale x, offset x, scale y, offset y, weight.
using Mapping = std::array<float, 5>;
inline constexpr Mapping IDENTITY{1, 0, 1, 0, 0};

struct LayerSnap {
  Mapping a = IDENTITY;
  Mapping b = IDENTITY;
  Point origin{};
  float settle = 0;
  float agreement = 0;
  bool operator==(const LayerSnap&) const = default;
};

struct Result {
  Edges drawn{};
  std::optional<Payload> payload;
  bool operator==(const Result&) const = default;
};

class Glides {
 public:
  void begin_frame(Point extent, double now);
  Result glide(types::NodeId node, const Motion& motion, const Edges& rect, Point origin, const Payload* inherit);
  Result at_rest(types::NodeId node, const Edges& rect, Point origin, const Payload* inherit);
  // Registers a composited layer (painted and reference rectangles); answers its 1-based index.
  std::uint32_t layer(types::NodeId node, const std::pair<Edges, Edges>& rects, Point origin, bool instant);
  Result snapped(types::NodeId node, const Motion* motion, const std::pair<Edges, Edges>& rects, Point origin,
                 std::uint32_t layer, const Payload* inherit, float factor);

  bool settling() const { return settling_; }
  std::uint32_t frame() const { return frame_; }
  const std::unordered_map<types::NodeId, Glide>& glides() const { return glides_; }
  const std::unordered_map<types::NodeId, Layer>& layers() const { return layers_; }
  const std::vector<LayerSnap>& snaps() const { return snaps_; }

 private:
  std::vector<LayerSnap> snaps_;
  std::unordered_map<types::NodeId, Glide> glides_;
  std::unordered_map<types::NodeId, Layer> layers_;
  double now_ = 0;
  Point extent_{};
  std::uint32_t frame_ = 0;
  bool settling_ = false;

 public:
  bool operator==(const Glides&) const = default;
};

}  // namespace veda::runtime::paint::pixel_snap
