#pragma once
// Sizes, requests and outputs of the layout engine.
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <flexgrid/style.hpp>

namespace flexgrid {

using NodeId = std::uint64_t;

template <class T>
struct Size {
  T width{}, height{};
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  float x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

using OptSize = Size<std::optional<float>>;

enum class AvailableKind : std::uint8_t { Definite = 0, MinContent = 1, MaxContent = 2 };

// The room a node may take on one axis.
struct AvailableSpace {
  AvailableKind kind = AvailableKind::MaxContent;
  float value = 0;
  static AvailableSpace definite(float v) { return {AvailableKind::Definite, v}; }
  static AvailableSpace min_content() { return {AvailableKind::MinContent, 0}; }
  static AvailableSpace max_content() { return {AvailableKind::MaxContent, 0}; }
  bool is_definite() const { return kind == AvailableKind::Definite; }
  std::optional<float> as_definite() const {
    return kind == AvailableKind::Definite ? std::optional<float>(value) : std::nullopt;
  }
  friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// ContentSize ignores the node's own size properties; InherentSize applies them.
enum class SizingMode : std::uint8_t { ContentSize = 0, InherentSize = 1 };
enum class RunMode : std::uint8_t { PerformLayout = 0, ComputeSize = 1, PerformHiddenLayout = 2 };
enum class RequestedAxis : std::uint8_t { Horizontal = 0, Vertical = 1, Both = 2 };

// One layout request for a node.
struct LayoutInput {
  OptSize known_dimensions;
  OptSize parent_size;
  Size<AvailableSpace> available_space;
  SizingMode sizing_mode = SizingMode::InherentSize;
  RunMode run_mode = RunMode::PerformLayout;
  RequestedAxis axis = RequestedAxis::Both;
  bool margin_top_collapsible = false;
  bool margin_bottom_collapsible = false;
  // Known sizes that a flex container's percentage gaps do not resolve against (those of a
  // flexed item whose container's main size is indefinite): bit 0 the width, bit 1 the height.
  std::uint8_t indefinite_for_gaps = 0;
};

// A set of adjoining margins: the largest positive and the most negative one.
struct CollapsibleMargin {
  float positive = 0, negative = 0;
  static CollapsibleMargin of(float m) { return m >= 0 ? CollapsibleMargin{m, 0} : CollapsibleMargin{0, m}; }
  CollapsibleMargin collapse(CollapsibleMargin o) const {
    return {positive > o.positive ? positive : o.positive, negative < o.negative ? negative : o.negative};
  }
  float resolve() const { return positive + negative; }
  friend bool operator==(const CollapsibleMargin&, const CollapsibleMargin&) = default;
};

// An absolutely positioned descendant that found no containing block below: the node and its
// parent's position relative to the node that hands it up.
struct OutOfFlowCandidate {
  NodeId node = 0;
  NodeId parent = 0;
  Point parent_offset;
  Point static_position;  // in the parent's border box
  Size<float> parent_content;  // the parent's content box, which a flex parent aligns it in
  friend bool operator==(const OutOfFlowCandidate&, const OutOfFlowCandidate&) = default;
};

// What a layout request answers. The rare parts are usually zero.
struct LayoutOutput {
  Size<float> size;
  Size<float> content_size;
  float first_baseline = std::numeric_limits<float>::quiet_NaN();  // from the top, NaN: none
  CollapsibleMargin top_margin;
  CollapsibleMargin bottom_margin;
  bool margins_can_collapse_through = false;
  // A size request that laid descendants out in full (to find baselines): their boxes are no
  // longer those of the node's last full layout, so a cache drops that entry.
  bool laid_out_descendants = false;
  std::vector<OutOfFlowCandidate> out_of_flow;

  bool has_rare_parts() const {
    return top_margin != CollapsibleMargin{} || bottom_margin != CollapsibleMargin{} ||
           margins_can_collapse_through || !out_of_flow.empty();
  }
  static LayoutOutput of_size(Size<float> s) {
    LayoutOutput o;
    o.size = s;
    return o;
  }
};

// One track of a laid-out grid: its start in the container's border box and its size.
struct GridTrack {
  float offset = 0, size = 0;
  friend bool operator==(const GridTrack&, const GridTrack&) = default;
};

// Where an in-flow item of a laid-out grid sits: track indices [start, end) per axis.
struct GridItemArea {
  NodeId node = 0;
  std::uint16_t column_start = 0, column_end = 0, row_start = 0, row_end = 0;
  friend bool operator==(const GridItemArea&, const GridItemArea&) = default;
};

// What a grid container's full layout found: its tracks in order (implicit tracks included,
// collapsed auto-fit tracks with size 0) and its items' areas. Explicit line 1 is the start of
// track `explicit_column_start` (`explicit_row_start`); earlier tracks are implicit.
struct GridDetail {
  std::vector<GridTrack> columns, rows;
  std::uint16_t explicit_column_start = 0, explicit_row_start = 0;
  std::vector<GridItemArea> items;
  friend bool operator==(const GridDetail&, const GridDetail&) = default;
};

// The unrounded layout of one node, relative to its parent's border box.
struct Layout {
  Point location;
  Size<float> size;
  Size<float> content_size;
  Edges<float> padding, border, margin;
  Size<float> scrollbar_size;
  friend bool operator==(const Layout&, const Layout&) = default;
};

}  // namespace flexgrid
