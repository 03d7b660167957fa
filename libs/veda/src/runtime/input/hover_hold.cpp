// The hover hold: while animated layout carries an element under a still pointer, the hover
// stays where it was instead of flickering across the rows that slide by.
#include <veda/runtime/core.hpp>

#include <algorithm>

namespace veda::runtime {
namespace {

// A scroll area that is gliding, flinging or following a wheel curve.
bool hh_scrolling(const scroll::ScrollState& s) {
  const auto y = s.mode.tag();
  return y == 2 || y == 3 || y == 4 || s.x_motion.tag() != 0;
}

bool hh_stack_moving(const types::Stack& s) { return s.growing || s.moving || !s.slides.items.empty(); }

}  // namespace

bool RuntimeCore::layout_moving() const {
  if (!motion.text_flights.empty()) return true;
  for (const auto& [id, stack] : motion.stacks)
    if (hh_stack_moving(stack)) return true;
  for (const auto& [id, state] : scroll.states)
    if (hh_scrolling(state)) return true;
  if (!scene.any_travelling()) return false;
  for (const Node& n : tree.nodes)
    if (scene.travelling(n.id)) return true;
  return false;
}

bool RuntimeCore::layout_carries(std::size_t index) const {
  for (std::optional<std::size_t> at = index; at && *at < tree.nodes.size(); at = tree.nodes[*at].parent) {
    const NodeId id = tree.nodes[*at].id;
    if (scene.travelling(id)) return true;
    if (const auto s = motion.stacks.find(id); s != motion.stacks.end() && hh_stack_moving(s->second)) return true;
    for (const auto& [stack_id, stack] : motion.stacks)
      for (const auto& slide : stack.slides.items)
        if (slide.row == id) return true;
    if (const auto s = scroll.states.find(id); s != scroll.states.end() && hh_scrolling(s->second)) return true;
  }
  return false;
}

bool RuntimeCore::decide_hold(
    std::optional<std::size_t> target,
    const std::optional<std::pair<std::vector<std::string>, std::vector<std::size_t>>>& next,
    const std::vector<input::hover::Flip>* flips) const {
  const auto& p = pointer;
  if (!p.pointer || p.press.held() || p.hold == 2) return false;
  // Every test below asks whether layout carries some node, which it cannot while nothing moves.
  if (!layout_moving()) return false;
  // 1.-2. The target, unless it is what is hovered already, and the hovered element.
  const bool target_is_hovered = target && p.hovered && tree.nodes[*target].path == *p.hovered;
  if (!target_is_hovered) {
    if (target && layout_carries(*target)) return true;
    if (p.hovered) {
      const auto [live, i] = hover_live(*p.hovered);
      if (live && i && layout_carries(*i)) return true;
    }
  }
  // 3. What would enter or leave the hover chain.
  if (next) {
    for (const std::size_t i : next->second)
      if (layout_carries(i)) return true;
    for (const auto& w : p.within) {
      if (std::find(next->first.begin(), next->first.end(), w) != next->first.end()) continue;
      const auto [live, i] = hover_live(w);
      if (live && i && layout_carries(*i)) return true;
    }
  }
  // 4. A hover look that would flip on an element layout carries.
  if (flips) {
    for (const auto& f : *flips)
      if (f.changed && !f.disabled && layout_carries(f.index)) return true;
  } else {
    const auto path = press_path();
    const auto alone = hovered_alone();
    const auto shared = shared_hovered();
    for (std::size_t i = 0; i < tree.nodes.size(); ++i)
      if (const auto f = hover_flip(i, path, alone, shared); f && f->changed && !f->disabled && layout_carries(i)) return true;
  }
  return false;
}

}  // namespace veda::runtime
