#pragma once
// The paint build's records: what a node hands its children during the walk, the scope stack
// entry of an open layer, and the per-node tables of one frame.
#include <veda/render/instance.hpp>
#include <veda/runtime/paint/pixel_snap.hpp>
#include <veda/runtime/tree_stamp.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace veda::runtime::paint::build {

// What a node hands to its children; a child's visit starts from a copy of its parent's.
struct InheritedPaint {
  std::array<float, 2> origin{};  // points
  std::array<float, 2> offset{};  // accumulated offset, points
  // Alpha factors: A the opacity handed down, L the factor of the parent's own instances, B
  // the hover-full factor; `pending` for the first child only.
  float alpha_a = 1;
  float alpha_l = 1;
  float alpha_b = 1;
  float pending = 1;
  float scale = 1;                // accumulated
  // With `scale`, how the ancestors' scales map a scene point p: p × scale + shift.
  std::array<float, 2> shift{};
  std::uint8_t scale_state = 0;   // 0 still, 1 an ancestor's scale moves, 2 the own scale moves
  float hover = 0;
  float press = 0;
  bool press_present = false;
  std::array<float, 4> clip = render::instance::UNBOUNDED;  // device pixels
  std::array<float, 4> fades{};
  std::array<float, 4> fade_edges = render::instance::UNBOUNDED;
  bool rounded = false;  // a rounded clip is pending
  std::array<float, 4> rounded_rect{};
  std::array<float, 4> rounded_radii{};
  std::array<float, 4> clip_radii{};  // of the rounded clip the node lies in
  bool in_rounded = false;
  float zoom = 1;
  float blur = 0;
  float blur_reach = 0;
  std::uint32_t spring = 0;  // 0: none
  pixel_snap::Inherit snap;
  bool snap_off = false;
  bool rest_off = false;
  std::uint8_t parent_motion = 0;
  std::uint32_t turn = 0;  // 1-based index in the runtime's turn stack, 0 for none
  std::uint32_t effect_tag = 0;
  // The box of the nearest ancestor that reacts to hover, points: what hover-only content
  // may be reached through.
  std::array<float, 4> hover_box = render::instance::UNBOUNDED;
  bool in_cached = false;
  bool suppressed = false;
  bool hidden = false;
  bool operator==(const InheritedPaint&) const = default;
};

// One open layer scope, innermost last.
struct ScopeEntry {
  std::size_t owner = 0;
  std::size_t opener = 0;
  std::size_t surfaces = 0;
  bool cached = false;
  bool operator==(const ScopeEntry&) const = default;
};

// Per-node flag bits of the frame.
namespace node_flag {
inline constexpr std::uint8_t DRAWN = 1 << 0;
inline constexpr std::uint8_t LAYERED = 1 << 1;
inline constexpr std::uint8_t TURNED = 1 << 2;
inline constexpr std::uint8_t CLIPS = 1 << 3;
}  // namespace node_flag

// The tables of one frame, each as long as the node store.
struct FrameTables {
  std::vector<InheritedPaint> inherited;
  std::vector<float> scale;
  std::vector<std::uint8_t> flags;
  std::vector<std::uint8_t> visible;
  std::vector<float> row_offset;
  std::vector<float> row_extent;
  std::vector<float> growth;
  std::vector<std::uint8_t> translucent;
  std::vector<std::size_t> ends;  // one past each node's subtree
  std::vector<float> stuck;       // how far sticking moved the node, points on its axis
  // The node list the subtree ends were taken from, and what the same pass found of it.
  types::TreeStamp ends_for;
  bool any_cache_layer = false, any_sticky = false, any_stacked = false;  // stacked: a z key or a raise
  // Some entry of the row, growth, translucency or sticking tables may be off its reset value.
  bool rows_written = true;
  // Sizes every table to `count` and resets it.
  void reset(std::size_t count);
  // The same for a frame over the list stamped `tree`: tables nothing wrote since their last
  // reset are left as they are, and the subtree ends stand while the list does (`true`).
  bool reset_kept(std::size_t count, const types::TreeStamp& tree);
  bool operator==(const FrameTables&) const = default;
};

// The far edge of a box whose extent lies within 1/32 device pixel of its content's size in
// whole points: the content's size exactly. Otherwise the far edge as it is.
float snap_to_content(float near, float far, float content, float device_scale);

// How content of its natural size is drawn into a box it is fitted to: scaled by `scale` and
// moved by (x, y) from the box's origin, points.
struct ContentFit {
  bool present = false;
  float scale = 1;
  float x = 0;
  float y = 0;
  bool operator==(const ContentFit&) const = default;
};
// Content covers the box, centred; kept at its natural size it is only centred vertically.
// No fit without a positive content size.
ContentFit content_fit(std::array<float, 2> box, std::array<float, 2> content, bool keep_natural);

}  // namespace veda::runtime::paint::build
