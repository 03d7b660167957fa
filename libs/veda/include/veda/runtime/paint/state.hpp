#pragma once
// What painting keeps between frames.
#include <veda/runtime/paint/cache_layer.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <veda/runtime/types.hpp>
#include <dovu_diradi/records.hpp>
#include <dovu_diradi/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::runtime::paint::state {

using NodeId = types::NodeId;
using NodeHash = scroll::NodeIdHash;
using Vec2 = dovu_diradi::value::Vec2;

// Where an anchored overlay's anchor was the last frame it resolved.
struct Placement {
  std::array<float, 4> anchor{};  // left, top, right, bottom
  float zoom = 1;
  bool operator==(const Placement&) const = default;
};

// One node as the last frame painted it. A window point p maps into the node's layout as
// (p - window_origin) / scale + layout_origin.
struct PaintRecord {
  Vec2 content_offset;  // where the children were drawn: the shifts and scroll offsets inside
  Vec2 window_origin;
  float scale = 1;
  Vec2 layout_origin;
  float opacity = 0;
  bool drawn = false;
  bool operator==(const PaintRecord&) const = default;
};

struct PaintState {
  // The layer paint order: every node index, empty when it equals tree order; and the nodes
  // raised because they are anchored to a raised node, ascending.
  std::vector<std::size_t> order;
  std::vector<std::size_t> anchor_raised;
  std::unordered_map<NodeId, cache_layer::NodeCache, NodeHash> caches;
  std::uint64_t frame = 0;
  std::unordered_map<NodeId, Placement, NodeHash> placements;
  std::set<std::pair<std::string, std::string>> reported;  // (overlay path, anchor name)
  bool dark = true;  // the current appearance: the clear colour and the theme follow it
  // Set: text-flight glyph colours get the sRGB transfer function before premultiplying.
  std::uint8_t encode = 0;
  std::vector<PaintRecord> records;  // per node, of the last frame
  std::vector<float> shifts;         // per node: the vertical shift it was drawn at
  std::vector<dovu_diradi::value::Rect> drawn;  // per node: the box it was drawn in
  bool operator==(const PaintState&) const = default;
};

}  // namespace veda::runtime::paint::state
