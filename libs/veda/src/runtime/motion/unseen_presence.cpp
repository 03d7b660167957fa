#include <veda/runtime/motion/unseen_presence.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/visual.hpp>
#include <veda/runtime/core.hpp>
#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veda::runtime::motion::unseen_presence {

using types::Node;
using types::NodeId;

namespace {

using Box = std::array<float, 4>;  // x0, y0, x1, y1

bool drew_at(std::span<const std::uint8_t> drew, std::size_t old) { return old >= drew.size() || drew[old] != 0; }

bool inside_span(std::span<const commit::memo_reuse::ReuseSpan> spans, std::size_t at) {
  return std::any_of(spans.begin(), spans.end(), [at](const commit::memo_reuse::ReuseSpan& s) {
    return at >= s.new_start && at < s.new_start + s.length;
  });
}

float opacity_factor(const Node& n) {
  if (n.cold.present()) {
    const auto& rare = n.cold->rare;
    if (rare.looping) return 1;
    if (std::any_of(rare.live.begin(), rare.live.end(), [](const auto& b) { return b.prop == live_latch::TARGET_OPACITY; }))
      return 1;
  }
  float f = n.visual.opacity;
  if (n.visual.cold.present() && n.visual.cold->group_opacity) f *= std::max(n.visual.cold->group_opacity->first, 0.0f);
  return f;
}

// How far the node can draw outside its box: its outer shadows and its focus ring.
float reach_of(const Node& n) {
  float shadow = 0;
  if (n.visual.cold.present())
    for (const auto& s : n.visual.cold->shadows)
      if (!s.inset)
        shadow = std::max(shadow, std::abs(s.x) + std::abs(s.y) + std::max(s.spread, 0.0f) + 1.5f * s.blur);
  float ring = 0;
  if (n.focus && n.focus->ring && !n.focus->no_ring) ring = 4;
  return shadow + ring;
}

bool clips_content(const Node& n) {
  if (n.cold.present() && n.cold->rare.scroll_mode) return true;
  return n.visual.cold.present() && (n.visual.cold->clip_radius || n.visual.cold->clip_corners);
}

Box intersect(const Box& a, const Box& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

// The vertical move a sticky node was drawn with, inside the span it may move in; none when
// the span from layout data is crossed or not finite, which judges the node unshifted.
std::optional<float> sticky_move(const Node& n, float stick, const scroll::StickyFrame& frame) {
  const float lower = frame.lower;
  const float upper = frame.upper;
  if (std::isnan(lower) || std::isnan(upper) || std::isinf(lower) || std::isinf(upper) || lower > upper)
    return std::nullopt;
  const float top = n.rect[1];
  return std::clamp(top + stick, lower, upper) - top;
}

}  // namespace

bool needs_walk(const UnseenInput& in) {
  if (in.old_nodes.empty()) return false;
  const bool all_drew = std::all_of(in.drew.begin(), in.drew.end(), [](std::uint8_t d) { return d != 0; });
  if (in.old_nodes.size() >= in.new_nodes.size() && all_drew) return false;
  if (in.index != nullptr)
    for (std::size_t i = 0; i < in.old_nodes.size() && i < in.drew.size(); ++i) {
      if (in.drew[i] != 0) continue;
      const auto at = in.index->get(in.old_nodes[i].id);
      if (at && *at < in.new_nodes.size() && !inside_span(in.spans, *at)) return true;
    }
  return in.new_nodes.size() > in.old_nodes.size();
}

void unseen_before_and_after(const UnseenInput& in, std::vector<std::size_t>& old_index,
                             std::vector<std::uint8_t>& out) {
  out.clear();
  old_index.clear();
  if (!needs_walk(in)) return;
  constexpr std::size_t NONE = types::NodeIndex::EMPTY;

  // Old index of each new node, by id.
  std::vector<std::pair<NodeId, std::size_t>> by_id;
  by_id.reserve(in.old_nodes.size());
  for (std::size_t i = 0; i < in.old_nodes.size(); ++i)
    if (in.old_nodes[i].moved == 0) by_id.emplace_back(in.old_nodes[i].id, i);
  std::sort(by_id.begin(), by_id.end());
  old_index.assign(in.new_nodes.size(), NONE);
  for (std::size_t i = 0; i < in.new_nodes.size(); ++i) {
    const NodeId id = in.new_nodes[i].id;
    const auto it = std::lower_bound(by_id.begin(), by_id.end(), std::pair<NodeId, std::size_t>{id, 0});
    if (it != by_id.end() && it->first == id) old_index[i] = it->second;
  }

  const std::size_t count = in.new_nodes.size();
  std::vector<Box> child_clip(count);
  std::vector<float> opacity(count, 1);
  out.assign(count, 0);  // visible now, until the result below
  const Box viewport{0, 0, in.viewport[0], in.viewport[1]};
  for (std::size_t i = 0; i < count; ++i) {
    const Node& n = in.new_nodes[i];
    const std::optional<std::size_t> parent = n.parent && *n.parent < i ? n.parent : std::nullopt;
    opacity[i] = opacity_factor(n) * (parent ? opacity[*parent] : 1.0f);
    const bool anchored = n.cold.present() && n.cold->rare.anchor;
    Box clip = parent && !anchored ? child_clip[*parent] : viewport;

    const std::size_t old = old_index[i];
    if (in.positioned && old != NONE) {
      if (old < in.scroll_shift.size()) {
        clip[1] -= in.scroll_shift[old];
        clip[3] -= in.scroll_shift[old];
      }
      const bool sticky = n.cold.present() && n.cold->rare.sticky && n.cold->rare.sticky->edge != 255;
      // The span a sticky node moves in is its containing block's record.
      const auto up = old < in.old_nodes.size() ? in.old_nodes[old].parent : std::nullopt;
      if (sticky && up && old < in.stick_shift.size() && *up < in.sticky.size() && in.stick_shift[old] != 0)
        if (const auto move = sticky_move(n, in.stick_shift[old], in.sticky[*up])) {
          clip[1] -= *move;
          clip[3] -= *move;
        }
    }

    const float reach = reach_of(n);
    const Box box{n.rect[0] - reach, n.rect[1] - reach, n.rect[2] + reach, n.rect[3] + reach};
    const bool open = clip[0] < clip[2] && clip[1] < clip[3];
    const bool meets = box[0] < clip[2] && box[2] > clip[0] && box[1] < clip[3] && box[3] > clip[1];
    out[i] = open && opacity[i] >= MIN_OPACITY && meets ? 1 : 0;

    child_clip[i] = clip;
    if (clips_content(n)) {
      Box own{n.rect[0], n.rect[1], n.rect[2], n.rect[3]};
      if (old != NONE && old < in.drawn.size()) {
        const auto& d = in.drawn[old];
        own = intersect(own, {d.x, d.y, d.x + d.width, d.y + d.height});
      }
      child_clip[i] = intersect(clip, own);
    }
  }
  // A visible node shows its ancestors.
  for (std::size_t i = count; i-- > 0;)
    if (out[i] != 0 && in.new_nodes[i].parent && *in.new_nodes[i].parent < i) out[*in.new_nodes[i].parent] = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t old = old_index[i];
    out[i] = out[i] == 0 && (old == NONE || !drew_at(in.drew, old)) ? 1 : 0;
  }
}

void drew_nothing(std::span<const Node> nodes, std::span<const paint::state::PaintRecord> records,
                  std::vector<std::uint8_t>& out) {
  out.clear();
  if (nodes.empty() || records.size() != nodes.size()) return;
  out.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) out[i] = records[i].drawn ? 1 : 0;
  for (std::size_t i = nodes.size(); i-- > 0;)
    if (out[i] != 0 && nodes[i].parent && *nodes[i].parent < i) out[*nodes[i].parent] = 1;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    out[i] = records[i].opacity < MIN_OPACITY || out[i] == 0 ? 1 : 0;
}

}  // namespace veda::runtime::motion::unseen_presence

namespace veda::runtime {

void RuntimeCore::drew_nothing(std::vector<std::uint8_t>& out) const {
  out.clear();
  // The records describe the current tree only once painting has drawn it.
  if (tree.rows_drawn == 0) return;
  motion::unseen_presence::drew_nothing(tree.nodes, paint.records, out);
}

std::vector<std::uint8_t> RuntimeCore::drew_nothing() const {
  std::vector<std::uint8_t> out;
  drew_nothing(out);
  return out;
}

void RuntimeCore::unseen_before_and_after(const std::vector<types::Node>& old_nodes,
                                          const std::vector<types::Node>& new_nodes,
                                          std::span<const std::uint8_t> drew,
                                          std::span<const commit::memo_reuse::ReuseSpan> spans,
                                          std::vector<std::size_t>& old_index, std::vector<std::uint8_t>& out) const {
  motion::unseen_presence::UnseenInput in;
  in.old_nodes = old_nodes;
  in.new_nodes = new_nodes;
  in.drew = drew;
  in.spans = spans;
  in.index = &tree.index;
  in.viewport = viewport;
  in.positioned = tree.summary.positioned != 0;
  in.scroll_shift = scroll.old_offsets;
  in.stick_shift = scroll.stick_shift;
  in.sticky = scroll.sticky_frame;
  in.drawn = paint.drawn;
  motion::unseen_presence::unseen_before_and_after(in, old_index, out);
}

}  // namespace veda::runtime
