// Keeps: where elements sit in their scroll areas before a commit's layout, so that the frame
// step can hold them there after it; scroll anchoring picks the element of an area that opted
// in; elements of virtual rows that the new window no longer mounts are brought back from the
// list's sums.
#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/mode.hpp>
#include <veda/runtime/scroll/sticky.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/virtual_list.hpp>

#include <algorithm>
#include <cmath>
#include <variant>

namespace veda::runtime {
namespace scroll::requests {

void Requests::arrive(Keep keep, bool keeps_only) {
  std::erase_if(keeps, [&](const Keep& k) { return k.scroller == keep.scroller; });
  if (!keeps_only) std::erase_if(reveals, [&](const Reveal& r) { return r.scroller == keep.scroller; });
  keeps.push_back(std::move(keep));
}

void Requests::arrive(Reveal reveal) {
  std::erase_if(reveals, [&](const Reveal& r) { return r.scroller == reveal.scroller; });
  reveals.push_back(std::move(reveal));
}

std::optional<double> Requests::step(Event e) {
  using Kind = Event::Kind;
  switch (e.kind) {
    case Kind::Arrive:
      if (e.keep) arrive(std::move(*e.keep), e.keeps_only);
      if (e.reveal) arrive(std::move(*e.reveal));
      return std::nullopt;
    case Kind::Revealed: {
      const std::optional<double> moved =
          std::fabs(e.next - e.current) >= 0.5 ? std::optional<double>(e.next) : std::nullopt;
      if (e.hold) {
        arrive(Reveal{std::move(e.target), std::move(e.scroller), std::move(e.scope), static_cast<std::uint8_t>(e.center),
                      static_cast<std::uint8_t>(e.at_end)});
      } else {
        for (Reveal& r : reveals)
          if (r.scroller == e.scroller) r.at_end = static_cast<std::uint8_t>(r.at_end | (e.at_end ? 1 : 0));
      }
      return moved;
    }
    case Kind::Retarget:
      for (Reveal& r : reveals)
        if (r.scroller == e.scroller && r.at_end != 0) {
          r.scope.reset();
          r.target = e.target;
        }
      return std::nullopt;
    case Kind::Clear:
      keeps.clear();
      reveals.clear();
      return std::nullopt;
    case Kind::DropReveals:
      reveals.clear();
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace scroll::requests

namespace {

namespace req = scroll::requests;
using K = scroll::mode::ModeEvent::Kind;
using scroll::ScrollMode;

bool kp_vertical(const Node& n) {
  return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode != 2 &&
         n.cold->rare.scroll_flags != 1;
}

bool kp_sticks(const Node& n) { return kp_vertical(n) && *n.cold->rare.scroll_mode == 1; }

// The nearest vertical scroll area above node `i`, from its parent.
std::optional<std::size_t> kp_area_above(const RuntimeCore& core, std::size_t i) {
  const auto& nodes = core.tree.nodes;
  for (auto p = nodes[i].parent; p; p = nodes[*p].parent)
    if (kp_vertical(nodes[*p]) && core.scroll.states.contains(nodes[*p].id)) return p;
  return std::nullopt;
}

// The mounted element a keep names: its node path, else any name a handler may give.
std::optional<std::size_t> kp_live(const RuntimeCore& core, std::string_view name) {
  if (const auto at = core.tree.index_of_path(name)) return core.subtree_exiting(*at) ? std::nullopt : at;
  return core.live_named(std::nullopt, name);
}

bool kp_sticky(const Node& n) { return n.cold.present() && n.cold->rare.sticky && n.cold->rare.sticky->edge != 255; }

float kp_zoom(const Node& area) { return std::max(area.zoom, 0.0001f); }

}  // namespace

bool scroll::ScrollTables::anchor_holds(const std::vector<types::Node>& nodes, std::size_t area) const {
  const types::Node& a = nodes[area];
  const auto named = [&](const auto& items) {
    return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.scroller == a.path; });
  };
  if (named(requests.keeps) || named(requests.reveals)) return false;
  const auto it = states.find(a.id);
  if (it == states.end()) return false;
  const ScrollState& s = it->second;
  if (s.offset_y <= 0.5) return false;
  if (std::holds_alternative<ScrollMode::PinnedToEnd>(s.mode.v) || std::holds_alternative<ScrollMode::Glide>(s.mode.v))
    return false;
  if (s.mode.record.driven || s.mode.record.touching) return false;
  if (const auto* m = std::get_if<ScrollMode::Momentum>(&s.mode.v); m && m->velocity != 0) return false;
  return true;
}

std::optional<std::size_t> RuntimeCore::anchor_row(std::size_t area) const {
  const auto& nodes = tree.nodes;
  const auto& lists = commit.virtual_lists;
  if (lists.contains(nodes[area].path)) return std::nullopt;
  const auto view = placed(nodes, area, true);
  const float top = view[1], bottom = view[1] + view[3];
  // The first child that shows in the viewport; one straddling its top is searched in turn.
  std::size_t parent = area;
  for (;;) {
    std::optional<std::size_t> candidate;
    const std::size_t end = tree.subtree_end(parent);
    for (std::size_t i = parent + 1; i <= end && i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (n.parent != parent) continue;
      const auto r = placed(nodes, i, true);
      if (!(r[2] > 0 && r[3] > 0) || !(r[1] < bottom) || !(r[1] + r[3] > top + 0.5f)) continue;
      if (kp_sticky(n) || subtree_exiting(i)) continue;
      candidate = i;
      break;
    }
    if (!candidate || lists.contains(nodes[*candidate].path)) return std::nullopt;
    const bool has_children = *candidate + 1 < nodes.size() && nodes[*candidate + 1].parent == candidate;
    if (placed(nodes, *candidate, true)[1] >= top - 0.5f || !has_children) return candidate;
    parent = *candidate;
  }
}

std::vector<std::string> RuntimeCore::anchor_keeps() const {
  std::vector<std::string> out;
  const auto& nodes = tree.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (!kp_vertical(n) || !n.cold->rare.scroll_anchoring || !scroll.anchor_holds(nodes, i)) continue;
    if (const auto row = anchor_row(i)) out.push_back(nodes[*row].path);
  }
  return out;
}

void RuntimeCore::capture_keeps(std::vector<std::string> names) {
  // 1. Without a current layout there is nothing to measure against.
  if (tree.nodes.empty()) return;
  std::vector<std::string> anchors = anchor_keeps();
  if (anchors.empty() && names.empty()) return;
  anchors.insert(anchors.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  fill_sticky_lists();
  const auto& nodes = tree.nodes;
  for (const std::string& name : anchors) {
    // 2. The element and its area.
    const auto e = kp_live(*this, name);
    if (!e) continue;
    const auto a = kp_area_above(*this, *e);
    if (!a) continue;
    const float z = kp_zoom(nodes[*a]);
    const float area_top = placed(nodes, *a, true)[1];
    const float element_top = placed(nodes, *e, true)[1];
    req::Keep keep;
    keep.element = nodes[*e].path;
    keep.scroller = nodes[*a].path;
    // 3. The header stuck above it.
    if (const auto h = scroll.stuck_header(nodes, true, *e, *a)) {
      keep.header = nodes[*h].path;
      keep.header_offset =
          (scroll::sticky::anchored_target(nodes, scroll.states, *h, viewport[0], viewport[1])[1] - area_top) / z;
    }
    // 4. The virtual row that holds it.
    for (std::optional<std::size_t> k = e; k && *k != *a; k = nodes[*k].parent) {
      const auto p = nodes[*k].parent;
      if (!p || !commit.virtual_lists.contains(nodes[*p].path)) continue;
      keep.row = req::Keep::Row{nodes[*p].path, nodes[*k].key, element_top - placed(nodes, *k, true)[1]};
      break;
    }
    // 5.-6.
    keep.view_offset = (element_top - area_top) / z;
    scroll.requests.arrive(std::move(keep));
  }
}

void RuntimeCore::apply_keeps(driver::AppDriver& driver) {
  if (scroll.requests.keeps.empty()) return;
  std::vector<req::Keep> keeps = std::exchange(scroll.requests.keeps, {});
  for (int pass = 0; pass < 4; ++pass) {
    // 1. The scroll step sees the keeps while it takes in the new layout.
    scroll.requests.restore_keeps(std::move(keeps));
    motion.scroll_time = 0;
    step_scroll_by(0, false);
    keeps = std::exchange(scroll.requests.keeps, {});
    bool moved = false;
    for (const req::Keep& keep : keeps) {
      // 2. The area, by its path.
      const auto a = tree.index_of_path(keep.scroller);
      if (!a || !kp_vertical(tree.nodes[*a])) continue;
      const auto st = scroll.states.find(tree.nodes[*a].id);
      if (st == scroll.states.end()) continue;
      scroll::ScrollState& s = st->second;
      const auto e = kp_live(*this, keep.element);
      if (e && kp_area_above(*this, *e) == a) {
        // Mounted: the frame step holds it; a growing stack lets go of the end.
        if (const auto stack = scroll_stack(*a)) {
          const auto it = motion.stacks.find(tree.nodes[*stack].id);
          if (it != motion.stacks.end() && it->second.moving) scroll::mode::step(s.mode, K::Unpin);
        }
        continue;
      }
      if (e || !keep.row) continue;
      const auto list_it = commit.virtual_lists.find(keep.row->list);
      if (list_it == commit.virtual_lists.end() || !keep.row->key) continue;
      const auto& list = list_it->second;
      const auto row = list.places.get(*keep.row->key, list.keys);
      if (!row || *row >= list.extents.size()) continue;
      double start = 0;
      if (!list.sums_stale && list.sums.size() == list.extents.size() + 1) {
        start = list.sums[*row];
      } else {
        for (std::size_t i = 0; i < *row; ++i) start += list.extents[i] + list.gap;
      }
      const double u = scroll::mode::clamp_offset(start + list.origin + list.lead + keep.row->offset - keep.view_offset,
                                                  s.max_y);
      scroll::mode::step(s.mode, K::Driven);
      if (pass > 0 && std::fabs(u - s.offset_y) <= 0.5) continue;
      if (u == s.offset_y) continue;
      s.offset_y = u;
      s.keep_land(kp_sticks(tree.nodes[*a]));
      moved = true;
    }
    // 3. Rows the new offsets need are mounted before another pass.
    if (!moved || !virtual_window_changed()) break;
    commit_virtual_scroll(driver, el::Tx{});
  }
  // 4.
  scroll.requests.restore_keeps(std::move(keeps));
}

}  // namespace veda::runtime
