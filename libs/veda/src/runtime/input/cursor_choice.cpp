#include <veda/runtime/input/cursor_choice.hpp>

#include <veda/runtime/core.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>

#include <cmath>

namespace veda::runtime::input::cursor_choice {
namespace {

using ::veda::input::cursor::Cursor;
using ::veda::input::cursor::Named;

// The autoscroll speed on one axis: a 15-point dead zone, then a power curve.
float cc_speed(float d) {
  if (std::abs(d) <= 15.0f) return 0;
  return std::copysign(0.04f * std::pow(std::abs(d), 2.2f), d);
}

const std::optional<Cursor>& cc_declared(const Node& n) {
  static const std::optional<Cursor> NONE;
  return n.handlers ? n.handlers->cursor : NONE;
}

bool cc_live(const RuntimeCore& core, std::size_t i) { return core.hit_live(i); }

// The element whose cursor applies, when there is one.
std::optional<std::size_t> cc_element(const RuntimeCore& core, float x, float y) {
  const auto& p = core.pointer;
  if (const auto* held = p.press.held()) {
    const auto i = core.live_index(held->path);
    if (!i || !cc_live(core, *i)) return std::nullopt;
    return i;
  }
  if (p.hold == 1 && !p.secondary && !p.tint && p.hovered)
    if (const auto [live, i] = core.hover_live(*p.hovered); live) return i;
  const auto top = core.top_target(x, y);
  const auto& nodes = core.tree.nodes;
  const auto declares_up_to = [&](std::size_t from, std::optional<std::size_t> stop) {
    for (std::optional<std::size_t> at = from; at && *at < nodes.size() && at != stop; at = nodes[*at].parent)
      if (cc_declared(nodes[*at])) return true;
    return false;
  };
  const auto& targets = core.hit.targets;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    const auto i = core.tree.index.get(it->node);
    if (top && i == top) break;
    if (!i || !input::hit::box_contains(it->box, x, y) || !cc_live(core, *i)) continue;
    // Below the first ancestor shared with the top target, or anywhere without one.
    std::optional<std::size_t> shared;
    if (top)
      for (std::optional<std::size_t> a = *top; a && !shared; a = nodes[*a].parent)
        for (std::optional<std::size_t> b = *i; b && !shared; b = nodes[*b].parent)
          if (*a == *b) shared = a;
    if (declares_up_to(*i, shared)) return i;
  }
  return top;
}

}  // namespace

Badge autoscroll_badge(std::array<float, 2> reference, std::array<float, 2> pointer, bool horizontal, bool vertical) {
  const float sx = horizontal ? cc_speed(pointer[0] - reference[0]) : 0.0f;
  const float sy = vertical ? cc_speed(pointer[1] - reference[1]) : 0.0f;
  if (sy < 0) return sx > 0 ? Badge::UpRight : sx < 0 ? Badge::UpLeft : Badge::Up;
  if (sy > 0) return sx > 0 ? Badge::DownRight : sx < 0 ? Badge::DownLeft : Badge::Down;
  if (sx > 0) return Badge::Right;
  if (sx < 0) return Badge::Left;
  if (horizontal == vertical) return Badge::Both;
  return vertical ? Badge::Vertical : Badge::Horizontal;
}

Cursor cursor(const RuntimeCore& core) {
  // 1.
  const auto& p = core.pointer;
  if (!p.pointer) return Cursor{};
  const auto [x, y] = *p.pointer;
  if (x < 0 || y < 0 || x >= core.viewport[0] || y >= core.viewport[1]) return Cursor{};
  // 3.-4. Links inside text come with the selection subsystem's link lookup.
  const auto e = cc_element(core, x, y);
  if (!e) return Cursor{};
  const auto& nodes = core.tree.nodes;
  const Node& n = nodes[*e];
  if (const auto& declared = cc_declared(n)) return *declared;
  if (n.input || n.role == "textbox") return Cursor{Named::Text};
  for (std::optional<std::size_t> at = n.parent; at && *at < nodes.size(); at = nodes[*at].parent)
    if (const auto& declared = cc_declared(nodes[*at])) return *declared;
  return Cursor{};
}

}  // namespace veda::runtime::input::cursor_choice
