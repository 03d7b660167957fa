#pragma once
// The state of one node's visit in the paint walk, shared by the walk's step sources.
#include <veda/render/instance.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/paint/build.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/store.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace veda::runtime::paint::walk {

using Rect4 = std::array<float, 4>;

// Motion property numbers read by paint.
namespace prop {
inline constexpr std::uint16_t FILL_COLOR = 64, BORDER_COLOR = 65, HOVER_COLOR = 67, PRESS_COLOR = 68,
                               SHADOW_COLOR = 69, HOVER = 73, PRESS = 74, GRADIENT_TOP = 75, GRADIENT_BOTTOM = 76,
                               OUTLINE_COLOR = 77, BORDER_BOTTOM_COLOR = 78, PRESS_SCALE = 79, RADIAL_COLOR = 80,
                               SCALE = 89, SHADOW = 90, GROUP_REST = 94;
}

inline constexpr float NOTHING_ALPHA = 0.0005f;
inline constexpr float NOTHING_OPACITY = 0.001f;

// The node's tracks of paint's own properties (numbers 64 to 95), gathered once per visit
// from the store's chain of the node, so that no property costs a map look-up.
struct Tracks {
  static constexpr std::uint16_t FIRST = 64, COUNT = 32;
  const dovu_diradi::store::AnimationStore* store = nullptr;
  std::uint32_t present = 0;  // bit k: property FIRST + k has a track
  std::array<std::uint32_t, COUNT> slot;
  void gather(const dovu_diradi::store::AnimationStore& s, types::NodeId id);
  bool has(std::uint16_t prop) const {
    return prop >= FIRST && prop < FIRST + COUNT && (present >> (prop - FIRST) & 1) != 0;
  }
  // The track's current lanes; empty without a track.
  std::span<const float> lanes(std::uint16_t prop) const;
  zevo_zovi::Color color(std::uint16_t prop, zevo_zovi::Color fallback) const;
  std::optional<float> number(std::uint16_t prop) const;
  bool animating(std::uint16_t prop) const;
};

struct Visit {
  explicit Visit(build::InheritedPaint& record) : ip(record) {}
  std::size_t index = 0;
  std::uint32_t slot = 0;  // the node's slot in the scene
  const types::Node* node = nullptr;
  const dovu_diradi::scene::Presented* shown = nullptr;
  // The node's own record in the frame's table, handed to its children as it stands at the end.
  build::InheritedPaint& ip;
  Tracks tracks;
  float opacity = 1;         // clamped, with A
  float opacity_bare = 1;    // the same without the loop's own factor
  const dovu_diradi::looping::LoopTrack* loop = nullptr;
  double loop_time = 0;      // the node's clock
  float own_scale = 1;       // press, scene and sequence scales
  float anchor_zoom = 1;     // the zoom an anchored node takes from where its anchor lies
  std::optional<std::array<float, 2>> anchor_pivot;  // points, the zoom's pivot
  float push = 1;            // a sticky header's share left by the next one pushing it out
  std::array<float, 2> content_shift{};  // points, where a scroller draws its children
  bool own_unit = true;      // the own scale counts as 1
  bool flying = false;       // arrived by a shared-element flight that is still held
  build::ContentFit fit;
  Rect4 box_pt{};            // the scaled box in points: left, top, right, bottom
  std::array<float, 2> scale_origin{};  // points, where the own scale pivots
  float hover_full = 1;
  float layer_alpha = 1;     // received alpha × layer opacity
  float alpha = 1;           // the factor the node's own instances carry
  float hairline = 1;
  float pixel_scale = 1;     // device scale × accumulated scale
  float blur = 0;            // points
  bool layered = false;
  bool own_layer = false;
  bool visible = false;
  bool drawn = false;
  bool turned = false;
  bool srgb = false;
  bool continuous = false;
  Rect4 placed{};            // x, y, width, height in device pixels
  Rect4 radii{};             // signed device-pixel corner radii
  // The clip state the node's own instances carry.
  Rect4 clip = render::instance::UNBOUNDED;
  Rect4 fades{};
  Rect4 fade_edges = render::instance::UNBOUNDED;
  bool rounded = false;  // its instances lie in a rounded clip
  Rect4 rounded_radii{};
  std::size_t first = 0;     // its first own instance
  std::size_t surfaces = 0;  // the surface draw count at its start
  bool backdrop = false;
  float backdrop_radius = 0;
  std::optional<std::size_t> effect_slot;
  float inherited_hover = 0;  // the hover amount the parent handed down
  bool cached = false;        // paints into a cached layer this frame
  bool elided = false;        // and the renderer's texture stands in for its subtree
};

// The nodes whose hover and press amounts the pointer animates (as input decides them): a hover
// colour or hover that follows focus; a press colour or a look painted from the press amount.
inline bool hover_group(const types::Node& n) {
  const auto& b = n.visual.box();
  return b.hover_color.a > 0 || b.hover_with_focus;
}
inline bool press_group(const types::Node& n) {
  const auto& b = n.visual.box();
  return b.press_color.a > 0 || b.press_visual;
}

// Whether `path` is `ancestor` or lies under it.
bool on_path(std::string_view ancestor, std::string_view path);
// Focus is shown: focused with keyboard focus visible.
bool focus_shown(const RuntimeCore& core);
// The focused element's path while focused.
std::optional<std::string_view> focused_path(const RuntimeCore& core);

// pack_fade, answered at once for no fades (all four widths +0), the case of nearly every node.
std::array<std::uint32_t, 4> fade_words(const Rect4& fades, const Rect4& edges, const Rect4& clip);

// Box painting: shadows, fill with its tints, gradients, border, inset shadows.
void paint_box(RuntimeCore& core, Visit& v);
// Multi-stop radial and angled gradient segments.
void paint_stop_gradient(RuntimeCore& core, const Visit& v);
// The node's ring, when one is asked for.
void paint_ring(RuntimeCore& core, const Visit& v);
// Paint keep before the walk: the frame decision and the classification of every node.
void keep_begin(RuntimeCore& core);
// The tables a copy carries take last frame's buffers back, once `PaintKeep::in_place` holds.
void tables_in_place(RuntimeCore& core);
// Whether something changes the node's paint this frame without a new paint revision.
bool dynamic_ok(const RuntimeCore& core, std::size_t i);
// The same, given what the scene shows of the node.
bool dynamic_ok(const RuntimeCore& core, std::size_t i, const dovu_diradi::scene::Presented* shown);
// The cached-layer liveness tables and the frame's cache salt.
void cache_liveness(RuntimeCore& core);
// The window ring of the frame, decided before the walk.
void decide_window_ring(RuntimeCore& core);
// Preparation: the row offsets, extents and growth values of growth-stack rows, their
// content shifts and joins; settled rows let go of their growth.
void row_motion(RuntimeCore& core);
// The loop check's record of a box whose alpha only its cycle moves, made just before its
// one instance is appended: `color` premultiplied without tint or opacity.
void record_cycle(RuntimeCore& core, const Visit& v, const Rect4& color, float opacity, const Rect4& tint,
                  float border);
// What the loop check keeps of the paint once the walk is done.
void end_loop_record(RuntimeCore& core);

}  // namespace veda::runtime::paint::walk
