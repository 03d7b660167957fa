#pragma once
// Layers whose content the renderer keeps in a texture between frames: the entries, and the
// decisions of the walk on whether a node's subtree is cached and whether it is painted again.
#include <veda/render/instance.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veda::el::visuals {
struct Shadow;
}

namespace veda::runtime::paint::cache_layer {

struct NodeCache {
  std::uint32_t valid = 0;  // 0 drops the entry
  std::uint64_t content_key = 0;
  // The scale-change state: the flag, the last seen pixel scale and when it last changed.
  std::uint32_t scale_changed = 0;
  float last_pixel_scale = 0;
  double scale_time = 0;
  std::uint64_t hash = 1;  // never 0
  std::array<float, 4> bounds{};  // left, top, right, bottom from the layer origin
  std::uint64_t count = 0;
  std::uint64_t generation = 0;  // the tree's when cached
  float pixel_scale = 0;
  float device_scale = 0;
  bool operator==(const NodeCache&) const = default;
};

// Side of the largest texture a layer is cached in, device pixels.
inline constexpr float MAX_CACHE_SIDE = 4096;
// How long a scale change counts as recent, seconds.
inline constexpr double SCALE_SETTLE = 0.1;

// How far the node's shadows reach past its box, device pixels: the first four as animated.
float cache_margin(std::span<const el::visuals::Shadow> shadows, float pixel_scale);

// Whether a cache of `bounds` (edges, device pixels) is kept: inside the clip grown by `bleed`
// and at most MAX_CACHE_SIDE on each side.
bool fits_cache(const std::array<float, 4>& bounds, const std::array<float, 4>& clip, float bleed);

// A candidate's entry made in another tree generation at another pixel scale: the change is
// recorded, and while it is recent the entry is invalidated. Answers whether it was.
bool spoiled_by_scale(NodeCache& entry, float pixel_scale, std::uint64_t generation, double now);

// The key of what the layer shows: its subtree's interaction value, the frame's salt and the
// hover amount it inherits.
std::uint64_t content_key(std::uint64_t interaction, std::uint64_t salt, float hover);

struct ScaleState {
  std::uint32_t changed = 0;
  float last = 0;
  double at = 0;
  bool operator==(const ScaleState&) const = default;
};

// What the walk knows of a cached layer when it opens it.
struct Opening {
  const NodeCache* entry = nullptr;  // none: the layer is painted
  bool texture = false;              // the renderer holds the entry's content
  std::uint64_t key = 0;
  bool pending = false;  // transitions are pending in the subtree
  float pixel_scale = 1;
  float device_scale = 1;
  bool settle = false;             // scale changes settle at once
  bool own_scale_moving = false;   // the node's own scale has a live track
  std::uint64_t generation = 0;
  double now = 0;
};

struct Reuse {
  bool elided = false;  // the texture stands in for the subtree
  bool scale_changed_lately = false;
  ScaleState state;
  bool operator==(const Reuse&) const = default;
};

Reuse reuse(const Opening& o);

// Per node, of the nodes in cached-layer subtrees; empty while the tree has no cached layer.
struct Liveness {
  std::vector<std::uint8_t> in_cached;
  std::vector<std::uint8_t> animating;
  std::vector<std::uint8_t> pending;
  std::vector<std::uint64_t> interaction;  // wrapping sum of the subtree's interaction hashes
  std::uint64_t salt = 0;                  // the window-wide state cached subtrees paint with
  bool zeroed = false;                     // every table holds zeros, as the reset left them
  bool operator==(const Liveness&) const = default;
};

// What the walk knows of a cached layer when it closes it.
struct LayerRecord {
  bool elided = false;
  std::uint64_t count = 0;  // elided: the entry's; else the instances copied so far this frame
  ScaleState scale;
  std::size_t node = 0;
  std::uint64_t id = 0;
  std::size_t opener = 0;
  std::array<float, 4> box{};  // origin x, origin y, width, height
  std::uint64_t key = 0;
  float pixel_scale = 1;
  float device_scale = 1;
  bool operator==(const LayerRecord&) const = default;
};

// What a layer's content hashes to, independent of where the layer sits and of movements
// below 1/64 px, and the bounds it covers (edges, device pixels, whole pixels).
struct Content {
  std::uint64_t hash = 1;
  std::array<float, 4> bounds{};
  bool operator==(const Content&) const = default;
};
// `flags`: bit 0 colours are sRGB-encoded, bit 1 the runtime's rendering flag; `own_key` the
// node's own content key, when it has one.
Content content_of(const LayerRecord& record, const render::instance::Instance& marker,
                   std::span<const render::instance::Instance> content, std::uint32_t flags,
                   std::optional<std::uint64_t> own_key);

}  // namespace veda::runtime::paint::cache_layer
