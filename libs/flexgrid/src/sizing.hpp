#pragma once
// Resolving style values (percentages, min/max, auto, aspect ratio) with the bad-input rules.
#include <algorithm>
#include <cmath>
#include <optional>

#include <flexgrid/compute.hpp>

namespace flexgrid::sizing {

using Opt = std::optional<float>;

inline constexpr float LIMIT = LENGTH_LIMIT;

inline bool finite(float f) { return std::isfinite(f); }
// Finite values beyond the limit are held at it, so that sums and products stay finite.
inline float limit(float f) { return std::clamp(f, -LIMIT, LIMIT); }
inline float finite_or_zero(float f) { return std::isfinite(f) ? limit(f) : 0.0f; }
inline float nonneg(float f) { return std::isfinite(f) && f > 0 ? std::min(f, LIMIT) : 0.0f; }

// A size property: a length or a resolvable percentage, never negative; else none (auto).
inline Opt resolve_size(Dim d, Opt ref) {
  float v;
  if (d.kind == DimKind::Length) v = d.value;
  else if (d.kind == DimKind::Percent && ref) v = d.value * *ref;
  else return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v > 0 ? std::min(v, LIMIT) : 0.0f;
}

// Paddings, borders and gaps: never negative, 0 when unresolvable.
inline float resolve_nonneg(Dim d, Opt ref) {
  if (d.kind == DimKind::Length) return nonneg(d.value);
  if (d.kind == DimKind::Percent) return ref ? nonneg(d.value * *ref) : 0.0f;
  return 0.0f;
}

// Margins and insets may be negative; auto (and NaN) is none; an unresolvable percentage is 0
// for margins and auto for insets.
inline Opt resolve_margin(Dim d, Opt ref) {
  float v;
  if (d.kind == DimKind::Length) v = d.value;
  else if (d.kind == DimKind::Percent) v = ref ? d.value * *ref : 0.0f;
  else return std::nullopt;
  return std::isfinite(v) ? Opt(limit(v)) : std::nullopt;
}
inline Opt resolve_inset(Dim d, Opt ref) {
  if (d.kind == DimKind::Percent && !ref) return std::nullopt;
  return resolve_margin(d, ref);
}

inline Opt ratio(const Style& s) {
  if (s.aspect_ratio && std::isfinite(*s.aspect_ratio) && *s.aspect_ratio > 0)
    return std::clamp(*s.aspect_ratio, 1.0f / LIMIT, LIMIT);
  return std::nullopt;
}

inline float clamp(float v, Opt lo, Opt hi) {
  if (hi) v = std::min(v, *hi);
  if (lo) v = std::max(v, *lo);  // the minimum wins
  return v;
}
inline Opt clamp(Opt v, Opt lo, Opt hi) { return v ? Opt(clamp(*v, lo, hi)) : std::nullopt; }

inline Opt first(Opt a, Opt b) { return a ? a : b; }
inline Opt minus(Opt a, float b) { return a ? Opt(std::max(*a - b, 0.0f)) : std::nullopt; }

inline Edges<float> padding(const Style& s, Opt ref_width) {
  return {resolve_nonneg(s.padding.left, ref_width), resolve_nonneg(s.padding.right, ref_width),
          resolve_nonneg(s.padding.top, ref_width), resolve_nonneg(s.padding.bottom, ref_width)};
}
inline Edges<float> border(const Style& s, Opt ref_width) {
  return {resolve_nonneg(s.border.left, ref_width), resolve_nonneg(s.border.right, ref_width),
          resolve_nonneg(s.border.top, ref_width), resolve_nonneg(s.border.bottom, ref_width)};
}
inline Edges<float> add(Edges<float> a, Edges<float> b) {
  return {a.left + b.left, a.right + b.right, a.top + b.top, a.bottom + b.bottom};
}
// Margins with auto read as 0.
inline Edges<float> margin_or_zero(const Style& s, Opt ref_width) {
  return {resolve_margin(s.margin.left, ref_width).value_or(0),
          resolve_margin(s.margin.right, ref_width).value_or(0),
          resolve_margin(s.margin.top, ref_width).value_or(0),
          resolve_margin(s.margin.bottom, ref_width).value_or(0)};
}
inline float horizontal(Edges<float> e) { return e.left + e.right; }
inline float vertical(Edges<float> e) { return e.top + e.bottom; }

// Space a scroll container reserves for its scrollbars: width taken by the vertical bar, height
// by the horizontal one.
inline Size<float> scrollbar_gutter(const Style& s) {
  float w = nonneg(s.scrollbar_width);
  return {s.overflow_y == Overflow::Scroll ? w : 0.0f, s.overflow_x == Overflow::Scroll ? w : 0.0f};
}

inline bool is_scroll_container(Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; }

// The node's own size, min and max from its style (border-box), with its aspect ratio.
struct OwnSizes {
  Size<Opt> size, min, max;
};
inline OwnSizes own_sizes(const Style& s, OptSize parent) {
  OwnSizes o;
  auto ar = ratio(s);
  o.size = {resolve_size(s.width, parent.width), resolve_size(s.height, parent.height)};
  o.min = {resolve_size(s.min_width, parent.width), resolve_size(s.min_height, parent.height)};
  o.max = {resolve_size(s.max_width, parent.width), resolve_size(s.max_height, parent.height)};
  if (ar) {
    if (o.size.width && !o.size.height) o.size.height = *o.size.width / *ar;
    else if (o.size.height && !o.size.width) o.size.width = *o.size.height * *ar;
  }
  return o;
}

// Fills the missing axis of a size from an aspect ratio.
inline Size<Opt> with_ratio(Size<Opt> s, Opt ar) {
  if (!ar) return s;
  if (s.width && !s.height) s.height = *s.width / *ar;
  else if (s.height && !s.width) s.width = *s.height * *ar;
  return s;
}

inline float or_zero(Opt v) { return v.value_or(0.0f); }

// A NaN available size reads as max-content.
inline AvailableSpace sane(AvailableSpace a) {
  if (a.kind == AvailableKind::Definite && !std::isfinite(a.value)) return AvailableSpace::max_content();
  if (a.kind == AvailableKind::Definite) return AvailableSpace::definite(std::clamp(a.value, 0.0f, LIMIT));
  return a;
}
inline AvailableSpace shrink(AvailableSpace a, float by) {
  if (a.kind == AvailableKind::Definite) return AvailableSpace::definite(std::max(a.value - by, 0.0f));
  return a;
}
inline Opt sane(Opt v) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return std::clamp(*v, 0.0f, LIMIT);
}

// A size-query request for a child.
inline LayoutInput size_query(OptSize known, OptSize parent, Size<AvailableSpace> avail,
                              SizingMode mode, RequestedAxis axis) {
  LayoutInput in;
  in.known_dimensions = known;
  in.parent_size = parent;
  in.available_space = avail;
  in.sizing_mode = mode;
  in.run_mode = RunMode::ComputeSize;
  in.axis = axis;
  return in;
}

inline LayoutInput full_layout(OptSize known, OptSize parent, Size<AvailableSpace> avail) {
  LayoutInput in;
  in.known_dimensions = known;
  in.parent_size = parent;
  in.available_space = avail;
  in.sizing_mode = SizingMode::InherentSize;
  in.run_mode = RunMode::PerformLayout;
  in.axis = RequestedAxis::Both;
  return in;
}

// A child's answer; `laid_out` notes a full layout in the child's subtree, which a size request
// of the caller reports in its answer (LayoutOutput::laid_out_descendants).
inline LayoutOutput child_layout(TreeRef tree, NodeId child, const LayoutInput& q, bool& laid_out) {
  LayoutOutput o = tree.compute_child_layout(child, q);
  laid_out = laid_out || o.laid_out_descendants || q.run_mode == RunMode::PerformLayout;
  return o;
}

// Moves candidates handed up by a child placed at `at` into a container's output.
inline void lift_candidates(LayoutOutput& out, const LayoutOutput& child, Point at) {
  for (OutOfFlowCandidate c : child.out_of_flow) {
    c.parent_offset.x += at.x;
    c.parent_offset.y += at.y;
    out.out_of_flow.push_back(c);
  }
}

// A hidden child: zero layout, hidden subtree.
inline void hide_child(TreeRef tree, NodeId child) {
  tree.set_unrounded_layout(child, Layout{});
  LayoutInput in;
  in.run_mode = RunMode::PerformHiddenLayout;
  tree.compute_child_layout(child, in);
}

// What every container knows of its own box before laying out its children: padding and
// border, their sum with the scrollbar gutter, and the border-box size the request and its
// own size properties fix (never below padding and border), with the min and max it obeys.
struct ContainerBox {
  Edges<float> pb;
  Size<float> pb_sum;
  Size<Opt> known, lo, hi;
};

inline ContainerBox container_box(const Style& style, const LayoutInput& in) {
  ContainerBox b;
  const Opt pw = in.parent_size.width;
  b.pb = add(padding(style, pw), border(style, pw));
  const Size<float> gutter = scrollbar_gutter(style);
  b.pb_sum = {horizontal(b.pb) + gutter.width, vertical(b.pb) + gutter.height};
  b.known = {sane(in.known_dimensions.width), sane(in.known_dimensions.height)};
  if (in.sizing_mode == SizingMode::InherentSize) {
    OwnSizes own = own_sizes(style, in.parent_size);
    b.lo = own.min;
    b.hi = own.max;
    b.known.width = first(b.known.width, clamp(own.size.width, b.lo.width, b.hi.width));
    b.known.height = first(b.known.height, clamp(own.size.height, b.lo.height, b.hi.height));
    b.known = with_ratio(b.known, ratio(style));
  }
  if (b.known.width) b.known.width = std::max(*b.known.width, b.pb_sum.width);
  if (b.known.height) b.known.height = std::max(*b.known.height, b.pb_sum.height);
  return b;
}

}  // namespace flexgrid::sizing
