// Hit queries over the lists the last paint left: which live node lies under a window point
// and which one a press goes to. They only read the runtime and allocate nothing.
#include <veda/runtime/core.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>

#include <algorithm>

namespace veda::runtime {
namespace {

// Rule 1 of the target rules: a handler that makes the node pressable.
bool hit_pressable(const el::handler_set::Handlers& h) {
  return h.on_press || h.on_double_press || h.on_hover || h.on_drag || h.drag_out_source;
}

bool hit_dismisses(const Node& n) { return n.handlers && n.handlers->modal && n.handlers->modal->dismiss; }

}  // namespace

bool RuntimeCore::hit_live(std::size_t i) const {
  if (i >= tree.nodes.size()) return false;
  if (tree.nodes[i].hidden != 0) return false;
  if (keyboard.modal && (i >= keyboard.modal->mask.size() || !keyboard.modal->mask[i])) return false;
  return !subtree_exiting(i);
}

bool RuntimeCore::pointer_target(std::size_t i) const {
  const Node& n = tree.nodes[i];
  if (n.handlers && hit_pressable(*n.handlers)) return true;
  if (n.input) return true;
  if (n.role == "textbox") return true;
  if (n.focus && n.focus->focusable) return true;
  return hit_dismisses(n);
}

std::optional<std::size_t> RuntimeCore::top_target(float x, float y) const {
  const auto& targets = hit.targets;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    if (!input::hit::box_contains(it->box, x, y)) continue;
    const auto i = tree.index.get(it->node);
    if (!i || !hit_live(*i) || !pointer_target(*i)) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> RuntimeCore::primary_target(float x, float y) const {
  // Plain selectable text hands its press to a pressable or focusable container; the node
  // store carries no selection data yet, so every target keeps its press.
  return top_target(x, y);
}

std::optional<std::size_t> RuntimeCore::top_hit(float x, float y) const {
  const auto& targets = hit.targets;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    if (!input::hit::box_contains(it->box, x, y)) continue;
    if (const auto i = tree.index.get(it->node); i && hit_live(*i)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> RuntimeCore::chain_start(float x, float y) const {
  const auto& starts = hit.gesture_starts;
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    if (!input::hit::box_contains(it->box, x, y)) continue;
    if (const auto i = tree.index.get(it->node); i && hit_live(*i)) return i;
  }
  return std::nullopt;
}

bool RuntimeCore::node_contains(std::size_t i, float x, float y) const {
  if (i >= tree.nodes.size()) return false;
  const Node& n = tree.nodes[i];
  // Painting records no screen clips yet: the box is the node's own.
  return input::hit::box_contains(n.rect, x, y);
}

std::pair<std::array<float, 4>, std::array<float, 2>> RuntimeCore::unturned_box_and_point(std::size_t i, float x,
                                                                                          float y) const {
  return {tree.nodes[i].rect, {x, y}};
}

el::handlers::PointerEvent RuntimeCore::pointer_event(std::size_t i, float x, float y) const {
  const Node& n = tree.nodes[i];
  // A zoom of 0 or NaN would divide by nothing.
  const float zoom = n.zoom > 0.0001f ? n.zoom : 0.0001f;
  el::handlers::PointerEvent e;
  e.values = {(x - n.rect[0]) / zoom, (y - n.rect[1]) / zoom, x, y};
  return e;
}

std::optional<std::size_t> RuntimeCore::node_index(std::string_view path) const {
  const auto& nodes = tree.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].path != path || subtree_exiting(i)) continue;
    bool in_scene = true;
    for (std::optional<std::size_t> at = i; at && *at < nodes.size() && in_scene; at = nodes[*at].parent)
      in_scene = scene.contains(nodes[*at].id);
    if (in_scene) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> RuntimeCore::live_index(std::string_view path) const {
  const auto& nodes = tree.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].path == path && !subtree_exiting(i)) return i;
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
