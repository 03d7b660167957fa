// Hit queries over the lists the last paint left: which live node lies under a window point
// and which one a press goes to. They only read the runtime and allocate nothing.
#include <veda/runtime/core.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>

#include <rivi_rodu/paragraphs.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <limits>

namespace veda::runtime {
namespace {

using Box = std::array<float, 4>;

// Rule 1 of the target rules: a handler that makes the node pressable.
bool hit_pressable(const el::handler_set::Handlers& h) {
  return h.on_press || h.on_double_press || h.on_hover || h.on_drag || h.drag_out_source;
}

bool hit_dismisses(const Node& n) { return n.handlers && n.handlers->modal && n.handlers->modal->dismiss; }

Box divided(const Box& b, float s) { return {b[0] / s, b[1] / s, b[2] / s, b[3] / s}; }

Box meet(const Box& a, const Box& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

// Down from just below `end`, the first record whose box holds the point. The scan calls
// nothing, so it runs in registers however much the caller does with each hit.
std::optional<std::size_t> hit_below(const std::vector<input::hit::Hit>& hits, std::size_t end, float x, float y) {
  const input::hit::Hit* h = hits.data();
  while (end > 0) {
    --end;
    if (input::hit::box_contains(h[end].box, x, y)) return end;
  }
  return std::nullopt;
}

// The point in a turn's local frame, in points.
std::array<float, 2> to_local(const input::hit::TurnHit& t, float s, float x, float y) {
  const float dx = x * s - t.tx, dy = y * s - t.ty;
  return {(t.m00 * dx + t.m10 * dy) / s, (t.m01 * dx + t.m11 * dy) / s};
}

}  // namespace

// A scale of 0 or NaN would divide every clip by nothing.
float RuntimeCore::hit_scale() const { return scale > 0 ? scale : 1.0f; }

const input::hit::TurnHit* RuntimeCore::turn_of(std::size_t i) const {
  if (i >= hit.clips.size()) return nullptr;
  const std::uint32_t t = hit.clips[i].turn;
  if (t == 0 || t > hit.turns.size()) return nullptr;
  return &hit.turns[t - 1];
}

bool RuntimeCore::hit_live(std::size_t i) const {
  if (i >= tree.nodes.size()) return false;
  if (tree.nodes[i].hidden != 0) return false;
  if (keyboard.modal && (i >= keyboard.modal->mask.size() || !keyboard.modal->mask[i])) return false;
  return !subtree_exiting(i);
}

bool RuntimeCore::is_selectable(std::size_t i) const {
  if (i >= tree.nodes.size()) return false;
  const Node& n = tree.nodes[i];
  return !n.input && (n.selection & 1) != 0 && (n.selection & 2) == 0;
}

bool RuntimeCore::pointer_target(std::size_t i) const {
  const Node& n = tree.nodes[i];
  if (n.handlers && hit_pressable(*n.handlers)) return true;
  if (n.input) return true;
  if (n.role == "textbox") return true;
  if (n.role == "button" && (n.interaction & 1) != 0) return true;
  if (n.title_bar != 0) return true;
  if (n.focus && n.focus->focusable) return true;
  if (hit_dismisses(n)) return true;
  // Links show their states and take presses whether or not their text has handlers.
  if (n.text && n.text->cold.present() && !n.text->cold->links.empty()) return true;
  return is_selectable(i);
}

bool RuntimeCore::hit_contains_turned(NodeId id, const Box& box, float x, float y) const {
  const auto i = tree.index.get(id);
  const input::hit::TurnHit* t = i ? turn_of(*i) : nullptr;
  if (!t) return input::hit::box_contains(box, x, y);
  const float s = hit_scale();
  if (!input::hit::box_contains(divided(t->clip, s), x, y)) return false;
  const auto p = to_local(*t, s, x, y);
  return input::hit::box_contains(box, p[0], p[1]);
}

Box RuntimeCore::hit_screen_rect(NodeId id, const Box& box) const {
  const auto i = tree.index.get(id);
  const input::hit::TurnHit* t = i ? turn_of(*i) : nullptr;
  if (!t) return box;
  const float s = hit_scale();
  Box out{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  const std::array<std::array<float, 2>, 4> corners{{{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}}};
  for (const auto& [cx, cy] : corners) {
    const float X = cx * s, Y = cy * s;
    const float wx = t->tx + t->m00 * X + t->m01 * Y, wy = t->ty + t->m10 * X + t->m11 * Y;
    out = {std::min(out[0], wx), std::min(out[1], wy), std::max(out[2], wx), std::max(out[3], wy)};
  }
  return meet(divided(out, s), divided(t->clip, s));
}

// Walks a hit list from the top; `accept` decides on each live node under the point.
template <class Accept>
std::optional<std::size_t> RuntimeCore::walk_hits(const std::vector<input::hit::Hit>& hits, float x, float y,
                                                  Accept accept) const {
  const auto take = [&](NodeId node) -> std::optional<std::size_t> {
    const auto i = tree.index.get(node);
    if (!i || !hit_live(*i) || !accept(*i)) return std::nullopt;
    return i;
  };
  if (!hit.turns.empty()) {
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
      if (hit_contains_turned(it->node, it->box, x, y))
        if (const auto i = take(it->node)) return i;
    return std::nullopt;
  }
  for (auto at = hit_below(hits, hits.size(), x, y); at; at = hit_below(hits, *at, x, y))
    if (const auto i = take(hits[*at].node)) return i;
  return std::nullopt;
}

std::optional<std::size_t> RuntimeCore::top_target(float x, float y) const {
  return walk_hits(hit.targets, x, y, [this](std::size_t i) { return pointer_target(i); });
}

std::optional<std::size_t> RuntimeCore::primary_target(float x, float y) const {
  const auto t = top_target(x, y);
  if (!t) return t;
  const Node& n = tree.nodes[*t];
  if (n.input || !is_selectable(*t)) return t;
  if (n.handlers && hit_pressable(*n.handlers)) return t;
  if (link_at(*t, x, y)) return t;
  // Plain selectable text hands its press to the nearest pressable or focusable container
  // below its modal layer.
  for (auto a = n.parent; a; a = tree.nodes[*a].parent) {
    if (*a >= tree.nodes.size() || !hit_live(*a)) return t;
    const Node& an = tree.nodes[*a];
    if (hit_dismisses(an)) return t;
    if (an.handlers && hit_pressable(*an.handlers)) return a;
    if (an.focus && an.focus->focusable) return a;
  }
  return t;
}

std::optional<std::size_t> RuntimeCore::top_hit(float x, float y) const {
  return walk_hits(hit.targets, x, y, [](std::size_t) { return true; });
}

std::optional<std::size_t> RuntimeCore::chain_start(float x, float y) const {
  return walk_hits(hit.gesture_starts, x, y, [](std::size_t) { return true; });
}

bool RuntimeCore::node_contains(std::size_t i, float x, float y) const {
  if (i >= tree.nodes.size()) return false;
  const Node& n = tree.nodes[i];
  const float s = hit_scale();
  if (const auto* t = turn_of(i); t && !hit.turns.empty() && hit.clips[i].unturned) {
    if (!input::hit::box_contains(divided(t->clip, s), x, y)) return false;
    Box clip = input::hit::UNBOUNDED_CLIP;
    if (n.parent && *n.parent < hit.clips.size() && hit.clips[*n.parent].turn == hit.clips[i].turn)
      clip = divided(hit.clips[*n.parent].turn_clip, s);
    const auto p = to_local(*t, s, x, y);
    return input::hit::box_contains(meet(*hit.clips[i].unturned, clip), p[0], p[1]);
  }
  Box clip = input::hit::UNBOUNDED_CLIP;
  if (n.parent && *n.parent < hit.clips.size() && hit.clips[*n.parent].screen_clip)
    clip = divided(*hit.clips[*n.parent].screen_clip, s);
  return input::hit::box_contains(meet(n.rect, clip), x, y);
}

std::pair<Box, std::array<float, 2>> RuntimeCore::unturned_box_and_point(std::size_t i, float x, float y) const {
  if (const auto* t = turn_of(i); t && hit.clips[i].unturned) return {*hit.clips[i].unturned, to_local(*t, hit_scale(), x, y)};
  return {tree.nodes[i].rect, {x, y}};
}

el::handlers::PointerEvent RuntimeCore::pointer_event(std::size_t i, float x, float y) const {
  const Node& n = tree.nodes[i];
  // A zoom of 0 or NaN would divide by nothing.
  const float zoom = n.zoom > 0.0001f ? n.zoom : 0.0001f;
  el::handlers::PointerEvent e;
  if (const auto* t = turn_of(i); t && hit.clips[i].unturned) {
    const auto p = to_local(*t, hit_scale(), x, y);
    const Box& u = *hit.clips[i].unturned;
    e.values = {(p[0] - u[0]) / zoom, (p[1] - u[1]) / zoom, x, y};
    return e;
  }
  e.values = {(x - n.rect[0]) / zoom, (y - n.rect[1]) / zoom, x, y};
  return e;
}

std::optional<std::size_t> RuntimeCore::node_index(std::string_view path) const {
  const auto& nodes = tree.nodes;
  const auto usable = [&](std::size_t i) {
    if (subtree_exiting(i)) return false;
    for (std::optional<std::size_t> at = i; at && *at < nodes.size(); at = nodes[*at].parent)
      if (!scene.contains(nodes[*at].id)) return false;
    return true;
  };
  // The path's own entry answers at once; only a leaving node that shares the path with a
  // newer one needs the scan.
  const auto indexed = tree.index_of_path(path);
  if (indexed && usable(*indexed)) return indexed;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (i != indexed && nodes[i].path == path && usable(i)) return i;
  return std::nullopt;
}

std::optional<std::size_t> RuntimeCore::live_index(std::string_view path) const {
  const auto& nodes = tree.nodes;
  const auto indexed = tree.index_of_path(path);
  if (indexed && !subtree_exiting(*indexed)) return indexed;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (i != indexed && nodes[i].path == path && !subtree_exiting(i)) return i;
  return std::nullopt;
}

}  // namespace veda::runtime

namespace veda::runtime::input::hit {

std::optional<std::size_t> page_items(std::span<const std::array<float, 4>> boxes, std::span<const std::size_t> items,
                                      std::size_t lo, std::size_t hi, std::size_t anchor, bool down, float extent) {
  std::optional<std::size_t> reach;
  if (items.empty() || anchor >= boxes.size()) return reach;
  hi = std::min(hi, items.size() - 1);
  for (std::size_t at = hi + 1; at-- > lo;) {
    const std::size_t item = items[at];
    if (item >= boxes.size()) break;
    const float distance = down ? boxes[item][3] - boxes[anchor][1] : boxes[anchor][3] - boxes[item][1];
    if (!(distance <= extent + 0.5f)) break;
    reach = item;
  }
  return reach;
}

}  // namespace veda::runtime::input::hit
