// Keyboard paging: a focused scroll area takes arrows and the space bar, the paging keys move
// the area key routing picks, and focus groups page their members by one viewport. Every
// offset change goes through page_to_dyn.
#include <veda/runtime/input/paging.hpp>

#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/mode.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>

#include <algorithm>
#include <limits>

#include "key_names.hpp"

namespace veda::runtime::input::paging {

double PageStep::wanted(double current, double maximum, double page) const {
  switch (kind) {
    case StepKind::LineUp: return current - LINE;
    case StepKind::LineDown: return current + LINE;
    case StepKind::PageUp: return current - page;
    case StepKind::PageDown: return current + page;
    case StepKind::Start: return 0;
    case StepKind::End: return maximum;
    case StepKind::Pages: return current + static_cast<double>(pages) * page;
  }
  return current;
}

}  // namespace veda::runtime::input::paging

namespace veda::runtime {
namespace {

using dudo_veru::keys::Key;
using input::paging::PageStep;
using input::paging::StepKind;

// Scroll setting 2 is "not a scroll area"; 1 sticks to its end.
bool pg_scrolls(const Node& n) { return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode != 2; }
bool pg_sticks(const Node& n) { return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode == 1; }
float pg_height(const Node& n) { return n.rect[3] - n.rect[1]; }

}  // namespace

bool RuntimeCore::pageable(std::size_t i) const {
  if (i >= tree.nodes.size()) return false;
  const Node& n = tree.nodes[i];
  if (!pg_scrolls(n) || subtree_exiting(i) || n.hidden != 0) return false;
  if (keyboard.modal && (i >= keyboard.modal->mask.size() || !keyboard.modal->mask[i])) return false;
  const auto it = scroll.states.find(n.id);
  return it != scroll.states.end() && it->second.max_y > 0.5;
}

bool RuntimeCore::scrolls_on_space(std::size_t i) const {
  if (i >= tree.nodes.size()) return false;
  const Node& n = tree.nodes[i];
  return !(n.handlers && n.handlers->on_press) && pageable(i);
}

bool RuntimeCore::page_to_dyn(std::size_t i, const PageStep& step) {
  // 1. The hover stays put while layout moves under a keyboard scroll.
  if (pointer.hold != 2) pointer.hold = layout_moving() ? 2 : 0;
  // 2. A keyboard scroll is the user's: what keeps or reveals held the area lets go.
  scroll.requests.keeps.clear();
  scroll.requests.reveals.clear();
  // 3.
  if (i >= tree.nodes.size()) return false;
  const Node& n = tree.nodes[i];
  const auto it = scroll.states.find(n.id);
  if (it == scroll.states.end()) return false;
  scroll::ScrollState& s = it->second;
  // 4. The page is taken in the layout's precision.
  const double page = static_cast<double>(input::paging::PAGE_SHARE * pg_height(n));
  s.offset_y = scroll::mode::clamp_offset(step.wanted(s.offset_y, s.max_y, page), s.max_y);
  // 5. A keyboard jump, then resting at the end or not.
  scroll::mode::step(s.mode, scroll::mode::ModeEvent::Kind::Driven);
  s.land(pg_sticks(n));
  return true;
}

bool RuntimeCore::scroller_key(std::size_t i, const dudo_veru::keys::KeyEvent& event) {
  const Key& k = event.key;
  const bool shift = event.mods.shift;
  const auto* text = std::get_if<Key::Text>(&k.v);
  const bool space = text && text->text.view() == " ";
  std::optional<StepKind> kind;
  if (std::holds_alternative<Key::Up>(k.v) && !shift) kind = StepKind::LineUp;
  if (std::holds_alternative<Key::Down>(k.v) && !shift) kind = StepKind::LineDown;
  if (space) kind = shift ? StepKind::PageUp : StepKind::PageDown;
  if (!kind || !page_to_dyn(i, PageStep{*kind})) return false;
  if (frame.trace_channels) event_log::push(event_log, "scroll " + input::key_names::debug_name(k));
  return true;
}

std::size_t RuntimeCore::page_item(const std::vector<std::size_t>& members, std::size_t current, bool down) const {
  const std::size_t n = members.size();
  if (n == 0) return 0;
  current = std::min(current, n - 1);
  // The viewport is the nearest scroll area above the member; without one, unbounded.
  float view = std::numeric_limits<float>::infinity();
  for (auto p = tree.nodes[members[current]].parent; p; p = tree.nodes[*p].parent)
    if (pg_scrolls(tree.nodes[*p])) {
      view = pg_height(tree.nodes[*p]);
      break;
    }
  const float reach = view + 0.5f;
  const auto top = [&](std::size_t m) { return tree.nodes[members[m]].rect[1]; };
  const auto bottom = [&](std::size_t m) { return tree.nodes[members[m]].rect[3]; };
  if (down) {
    std::size_t target = current;
    if (bottom(current) - top(current) <= reach)
      for (std::size_t m = current + 1; m < n && bottom(m) - top(current) <= reach; ++m) target = m;
    return target == current ? std::min(current + 1, n - 1) : target;
  }
  std::size_t target = current;
  for (std::size_t m = current; m-- > 0 && bottom(current) - top(m) <= reach;) target = m;
  return target == current ? (current == 0 ? 0 : current - 1) : target;
}

std::optional<std::size_t> RuntimeCore::paging_target(std::optional<std::size_t> focused) const {
  const auto up_from = [&](std::optional<std::size_t> at) -> std::optional<std::size_t> {
    for (; at; at = tree.nodes[*at].parent)
      if (pageable(*at)) return at;
    return std::nullopt;
  };
  // 1. Nearest the focused path: the deepest node on it that still exists, then up.
  const auto& f = keyboard.focus.focus;
  if (f.focused && f.path) {
    std::optional<std::size_t> at = focused;
    for (std::string_view path = *f.path; !at && !path.empty();) {
      const auto cut = path.rfind('/');
      if (cut == std::string_view::npos) break;
      path = path.substr(0, cut);
      at = tree.index_of_path(path);
    }
    if (const auto found = up_from(at)) return found;
  }
  // 2. Under the pointer, while it is inside the window.
  if (const auto& p = pointer.pointer;
      p && (*p)[0] >= 0 && (*p)[1] >= 0 && (*p)[0] < viewport[0] && (*p)[1] < viewport[1])
    if (const auto id = scroll_at_axis_from((*p)[0], (*p)[1], 0, input::chain::Chain::under_point()))
      if (const auto found = up_from(tree.index.get(*id))) return found;
  // 3. The first in tree order.
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    if (pageable(i)) return i;
  return std::nullopt;
}

}  // namespace veda::runtime
