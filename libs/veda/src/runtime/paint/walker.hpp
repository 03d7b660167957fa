#pragma once
// The paint walk's walker: one pass over the committed tree in painter's order. The walk
// and its scopes are in build.cpp; each group of its steps in the walker_*.cpp named below.
#include "walk.hpp"
#include "slide_walk.hpp"

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/anchor.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/runtime/anchor.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/motion/growth_runs.hpp>
#include <veda/runtime/paint/content.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/helpers.hpp>
#include <veda/runtime/paint/slots.hpp>
#include <veda/runtime/paint/soft_edges.hpp>
#include <veda/runtime/turn.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/runtime/scroll/edge.hpp>
#include <veda/runtime/scroll/sticky.hpp>
#include <base/panic.hpp>
#include <dudo_veru/text_edit.hpp>
#include <fmt/format.h>
#include <rivi_rodu/paragraphs.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda_media/native_surface.hpp>
#include <veda_media/video/shared.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace veda::runtime::paint::walker {

using build::InheritedPaint;
using build::ScopeEntry;
using render::instance::Instance;
using render::instance::UNBOUNDED;
using walk::Rect4;
using walk::Visit;

using render::instance::CONTINUOUS_REACH;
inline constexpr float UNIT_SCALE = 1e-5f;
inline constexpr double SCALE_SETTLE = 0.1;  // seconds a scale change counts as recent

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Loop kinds by what they drive: pulses, cycles and sequences the opacity (a sequence its
// scale too), slides and sways the offset.
inline bool loop_fades(const dovu_diradi::looping::LoopSpec& s) {
  const auto t = s.kind.tag();
  return t == 1 || t == 2 || t == 3;
}
inline bool loop_sequence(const dovu_diradi::looping::LoopSpec& s) { return s.kind.tag() == 3; }
inline bool loop_moves(const dovu_diradi::looping::LoopSpec& s) {
  const auto t = s.kind.tag();
  return t == 0 || t == 5;
}
inline float q64(float x) { return pixel_snap::round_away(x * 64) / 64; }

inline Rect4 meet(const Rect4& a, const Rect4& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}
inline bool inside(const Rect4& inner, const Rect4& outer) {
  return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}
inline bool empty(const Rect4& r) { return !(r[2] > r[0] && r[3] > r[1]); }
inline Rect4 edges_of(const Rect4& xywh) { return {xywh[0], xywh[1], xywh[0] + xywh[2], xywh[1] + xywh[3]}; }

// The corners of a rounded clip in radius order, each with its inward directions.
inline std::array<helpers::Corner, 4> corners_of(const Rect4& r) {
  return {{{r[0], r[1], 1, 1}, {r[2], r[1], -1, 1}, {r[2], r[3], -1, -1}, {r[0], r[3], 1, -1}}};
}

inline const el::visual::VisualCold* cold_of(const types::Node& n) {
  return n.visual.cold.present() ? &*n.visual.cold : nullptr;
}

// The element's four corner radii in points: top-left, top-right, bottom-right, bottom-left.
inline Rect4 corner_radii(const types::Node& n) {
  const float r = n.visual.radius;
  if (r == r) return {r, r, r, r};
  return n.visual.box().radii;
}

// The radii of the clip a node hands its children, or none when it does not clip.
inline std::optional<Rect4> clip_radii_of(const types::Node& n, bool scrolls) {
  const auto* vc = cold_of(n);
  const bool clips = scrolls || (vc && (vc->clip_radius || vc->clip_corners));
  if (!clips) return std::nullopt;
  if (vc && vc->clip_corners) return *vc->clip_corners;
  // The element's corners, as magnitudes: their sign only marks continuous corners.
  const Rect4 own = corner_radii(n);
  if (own != Rect4{}) return Rect4{std::fabs(own[0]), std::fabs(own[1]), std::fabs(own[2]), std::fabs(own[3])};
  const float u = vc && vc->clip_radius ? *vc->clip_radius : 0.0f;
  return Rect4{u, u, u, u};
}

// A rounded clip that no content can reach the corners of is only its rectangle.
inline bool rounded_redundant(const Rect4& rect, const Rect4& radii, const Rect4& clip) {
  const Rect4 i = meet(rect, clip);
  if (empty(i)) return true;
  auto ext = [&](int k) { return radii[k] < 0 ? std::fabs(radii[k]) * CONTINUOUS_REACH : radii[k]; };
  const Rect4 across{rect[0] + std::max(ext(0), ext(3)), rect[1], rect[2] - std::max(ext(1), ext(2)), rect[3]};
  const Rect4 down{rect[0], rect[1] + std::max(ext(0), ext(1)), rect[2], rect[3] - std::max(ext(2), ext(3))};
  return inside(i, across) || inside(i, down);
}

class Walker {
 public:
  explicit Walker(RuntimeCore& core) : core_(core), nodes_(core.tree.nodes), tables_(core.paint.tables) {}

  void run();

 private:
  RuntimeCore& core_;
  const std::vector<types::Node>& nodes_;
  build::FrameTables& tables_;
  std::uint32_t slot_hint_ = 0;
  // The inherited record of a run root a copy may carry over while `PaintKeep::in_place`
  // holds: the visit works on it here, so that the table keeps last frame's entry (and its
  // presented record) unless the copy fails; `copied_` once the copy took them.
  InheritedPaint carry_ip_;
  const dovu_diradi::scene::Presented* carry_shown_ = nullptr;
  bool carrying_ = false, copied_ = false;
  // The last record keyed for a copy and its key: siblings mostly inherit the same record.
  InheritedPaint keyed_ip_;
  std::uint64_t keyed_ = 0;
  bool keyed_any_ = false;

  std::optional<std::size_t> parent_of(std::size_t i) const {
    const auto p = nodes_[i].parent;
    return p && *p < i ? p : std::nullopt;
  }
  bool is_ancestor(std::size_t a, std::size_t i) const { return a < i && i < tables_.ends[a]; }

  static std::uint32_t u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

  static constexpr float NOTHING_OPACITY = walk::NOTHING_OPACITY;

  struct TextFade {
    Rect4 clip;
    std::array<std::uint32_t, 4> fade;
  };

  // Where a sticky child of `parent` may sit, points: the area's visible edges and the block's
  // limits. They come from this frame's drawn boxes of the area and the block, so they move as
  // those are drawn; the block bounds only when it is not the area itself.
  struct StickyEdges {
    float top = 0, bottom = 0, left = 0;
    float block_top = -std::numeric_limits<float>::infinity();
    float block_bottom = std::numeric_limits<float>::infinity();
    float block_right = std::numeric_limits<float>::infinity();
  };

  // build.cpp
  bool detached(std::size_t i) const;
  void close_top();
  void close_all();
  void open_scope(std::size_t owner, const Rect4& box_xywh, const Rect4& clip, const Rect4* radii,
                  const Rect4& fades, const Rect4& edges, float alpha, float plus, float blur);
  void write_record(std::size_t i, const Visit* v);
  std::size_t visit(std::size_t i);
  std::size_t visit_node(std::size_t i);

  // walker_keep.cpp
  bool asks_default_help(NodeId id) const;
  void keep_close(std::optional<std::size_t> parent);
  void keep_open(std::size_t i);
  void keep_shown(std::size_t i, const dovu_diradi::scene::Presented* shown);
  void keep_painted(std::size_t i, bool copyable);
  bool keep_copy(std::size_t i, const InheritedPaint& ip);
  void keep_end();

  // walker_place.cpp
  void opacity_and_scale(Visit& v);
  void scale_state(Visit& v);
  bool place(Visit& v, const InheritedPaint& parent_ip);
  void cache_candidate(Visit& v, const turn::Turn* composed, float bleed);
  void open_cached(Visit& v);
  void cover_surface(const Visit& v);
  void loop_liveness(const Visit& v, const turn::Turn* composed, float parent_scale);

  // walker_clips.cpp
  static void mask(Visit& v);
  static void hairline(Rect4& box, float& factor);
  void clips(Visit& v, bool scrolls);
  void backdrop(Visit& v);
  bool fades_apart(const Visit& v) const;
  std::array<float, 8> frame_box(const Visit& v) const;
  bool text_leaves_rounded(const Visit& v) const;
  void own_layer(Visit& v);
  void effect(Visit& v);

  // walker_hits.cpp
  void hit_clip(const Visit& v, std::optional<std::size_t> parent);
  void hit_lists(const Visit& v, std::optional<std::size_t> parent);

  // walker_content.cpp
  bool caret(const Visit& v, paint::content::ContentFrame& f);
  void content(const Visit& v);
  std::optional<TextFade> text_fade(const Visit& v) const;
  bool glyphs_clear(const Visit& v) const;
  void finish(Visit& v);

  // walker_sticky.cpp
  bool anchored(Visit& v);
  static const el::sticky::Sticky* sticky_of(const types::Node& n);
  Rect4 shown_box(const types::Node& n, const dovu_diradi::scene::Presented& shown, const InheritedPaint& ip,
                  std::size_t i) const;
  const el::sticky::Sticky* sticky_spec(const types::Node& n) const;
  StickyEdges sticky_edges(std::size_t parent, const scroll::StickySpan& span) const;
  static float stuck_down(const StickyEdges& e, float inset, float t, float h);
  void stick(Visit& v);

  // walker_children.cpp
  void growth_clip(Visit& v);
  void scroll_content(Visit& v);
  void zoom_children(Visit& v, const InheritedPaint& parent_ip);
  void fade_below_headers(Visit& v);
};

}  // namespace veda::runtime::paint::walker
