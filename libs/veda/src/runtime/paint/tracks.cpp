#include <veda/runtime/paint/tracks.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/visual.hpp>
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/motion/live_latch.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <dovu_diradi/transition.hpp>
#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <bit>

namespace veda::runtime::paint::tracks {

namespace {

using dovu_diradi::scene::Scene;
using dovu_diradi::spring::Spring;
using dovu_diradi::value::Rect;
using types::Node;
using zevo_zovi::Color;

// The store's value classes: geometry in points, colours.
constexpr std::uint8_t CLASS_GEOMETRY = 0;
constexpr std::uint8_t CLASS_COLOR = 5;

// One value through the rules of commit_paint, for colours and shadow geometry alike.
template <class T>
void commit_value(Scene& scene, types::NodeId id, std::uint16_t prop, std::uint8_t value_class,
                  const std::optional<T>& old, const T& now, bool instant, Spring spring) {
  const bool same = old && *old == now;
  if (same && !instant) return;  // the common case: no look-up at all
  const bool track = scene.store().find(id, prop).has_value();
  if (instant) {
    if (track) scene.set(id, prop, value_class, now);
    return;
  }
  if (!track) {
    if (!old) return;  // paint reads the node's own value
    scene.set(id, prop, value_class, *old);
  }
  scene.animate(id, prop, value_class, now, spring);
}

Rect geometry_of(const el::visuals::Shadow& s) { return Rect{s.x, s.y, s.blur, s.spread}; }
std::uint8_t kind_of(const el::visuals::Shadow& s) { return s.inset ? 1 : 0; }

void free_track(Scene& scene, types::NodeId id, std::uint16_t prop) {
  auto& store = scene.store();
  if (const auto t = store.find(id, prop)) {
    store.unlink_node(id, *t);
    store.free_track(*t);
  }
}

// The latch target that drives each carried colour, in `LiveColors` order.
constexpr std::array<std::uint8_t, 6> TARGETS{
    motion::live_latch::TARGET_FILL,         motion::live_latch::TARGET_TEXT_COLOR,
    motion::live_latch::TARGET_BORDER_COLOR, motion::live_latch::TARGET_SHADOW_COLOR,
    motion::live_latch::TARGET_GRADIENT_START, motion::live_latch::TARGET_GRADIENT_END,
};

// The colour a text target shows: the text's, or an icon's where the node has no text.
Color text_color_of(const Node& n) { return n.text ? n.text->color : n.visual.cold->icon_color; }

}  // namespace

void commit_paint(Scene& scene, types::NodeId id, std::uint16_t prop, const std::optional<Color>& old, Color now,
                  bool instant, Spring spring) {
  commit_value(scene, id, prop, CLASS_COLOR, old, now, instant, spring);
}

bool LiveColors::any() const {
  return std::any_of(bound.begin(), bound.end(), [](std::uint8_t b) { return b != 0; });
}

LiveColors LiveColors::carried(const Node& old, const Node& now) {
  LiveColors out;
  if (!now.cold.present() || !old.cold.present()) return out;
  const auto& olds = old.cold->rare.live;
  if (olds.empty()) return out;
  for (const zevo_zovi::live::Bound& b : now.cold->rare.live) {
    const auto at = std::find(TARGETS.begin(), TARGETS.end(), b.prop);
    if (at == TARGETS.end() || !b.source) continue;
    const bool drove = std::any_of(olds.begin(), olds.end(), [&](const zevo_zovi::live::Bound& o) {
      return o.prop == b.prop && o.source == b.source;
    });
    if (drove) out.bound[static_cast<std::size_t>(at - TARGETS.begin())] = 1;
  }
  return out;
}

void LiveColors::carry(const Node& old, Node& now) const {
  auto& visual = now.visual;
  if ((*this)[FILL]) visual.background = old.visual.background;
  if ((*this)[BORDER] && !(visual.box().border_color == old.visual.box().border_color))
    visual.set_border_color(old.visual.box().border_color);
  // A text colour and an icon colour are not each other's: only like carries into like.
  if ((*this)[TEXT] && static_cast<bool>(old.text) == static_cast<bool>(now.text)) {
    const Color c = text_color_of(old);
    if (now.text) {
      if (!(now.text->color == c)) now.text.make_mut().color = c;
    } else if (!(visual.cold->icon_color == c)) {
      visual.cold.deref_mut().icon_color = c;
    }
  }
  const auto& ov = *old.visual.cold;
  if ((*this)[FIRST_SHADOW] && !ov.shadows.empty() && !visual.cold->shadows.empty() &&
      !(visual.cold->shadows.front().color == ov.shadows.front().color))
    visual.cold.deref_mut().shadows.front().color = ov.shadows.front().color;
  if (ov.two_stop_gradient && visual.cold->two_stop_gradient) {
    const auto& from = *ov.two_stop_gradient;
    const auto& to = *visual.cold->two_stop_gradient;
    if ((*this)[GRADIENT_START] && !(to.first == from.first))
      visual.cold.deref_mut().two_stop_gradient->first = from.first;
    if ((*this)[GRADIENT_END] && !(to.second == from.second))
      visual.cold.deref_mut().two_stop_gradient->second = from.second;
  }
}

void commit_cold_paint(Scene& scene, const Node* old, const el::visual::VisualCold& now, types::NodeId id,
                       LiveColors live, bool instant, Spring color_spring, Spring geometry_spring) {
  const el::visual::VisualCold* was = old ? &*old->visual.cold : nullptr;

  // Shadows.
  const std::size_t count = std::min(now.shadows.size(), TRACKED_SHADOWS);
  for (std::size_t i = 0; i < count; ++i) {
    const el::visuals::Shadow& s = now.shadows[i];
    const el::visuals::Shadow* before = was && i < was->shadows.size() ? &was->shadows[i] : nullptr;
    const auto k = static_cast<std::uint16_t>(i);
    if (!(i == 0 && live[LiveColors::FIRST_SHADOW]))
      commit_value(scene, id, SHADOW_COLOR + k, CLASS_COLOR, before ? std::optional(before->color) : std::nullopt,
                   s.color, instant, color_spring);
    // A shadow that turns inset or back jumps: the two kinds do not blend.
    const bool turned = before && kind_of(*before) != kind_of(s);
    commit_value(scene, id, SHADOW_GEOMETRY + k, CLASS_GEOMETRY,
                 before ? std::optional(geometry_of(*before)) : std::nullopt, geometry_of(s), instant || turned,
                 geometry_spring);
  }
  if (was)
    for (std::size_t i = count; i < std::min(was->shadows.size(), TRACKED_SHADOWS); ++i) {
      free_track(scene, id, static_cast<std::uint16_t>(SHADOW_COLOR + i));
      free_track(scene, id, static_cast<std::uint16_t>(SHADOW_GEOMETRY + i));
    }

  // Linear gradient.
  if (now.two_stop_gradient) {
    const auto* before = was && was->two_stop_gradient ? &*was->two_stop_gradient : nullptr;
    if (!live[LiveColors::GRADIENT_START])
      commit_value(scene, id, GRADIENT_START, CLASS_COLOR, before ? std::optional(before->first) : std::nullopt,
                   now.two_stop_gradient->first, instant, color_spring);
    if (!live[LiveColors::GRADIENT_END])
      commit_value(scene, id, GRADIENT_END, CLASS_COLOR, before ? std::optional(before->second) : std::nullopt,
                   now.two_stop_gradient->second, instant, color_spring);
  }

  // Radial or angled gradient stops.
  if (now.stop_gradient) {
    const auto& stops = now.stop_gradient->stops;
    const auto* before = was && was->stop_gradient ? &was->stop_gradient->stops : nullptr;
    for (std::size_t k = 0; k < std::min(stops.size(), TRACKED_STOPS); ++k)
      commit_value(scene, id, static_cast<std::uint16_t>(STOP_COLOR + k), CLASS_COLOR,
                   before && k < before->size() ? std::optional((*before)[k].second) : std::nullopt,
                   stops[k].second, instant, color_spring);
  }

  // Outline.
  if (now.outline)
    commit_value(scene, id, OUTLINE, CLASS_COLOR,
                 was && was->outline ? std::optional(was->outline->color) : std::nullopt, now.outline->color, instant,
                 color_spring);
}

namespace {
std::size_t word_hash(types::NodeId id) { return static_cast<std::size_t>(id * 0x517cc1b727220a95ULL); }
}  // namespace

std::optional<std::size_t> Finder::find(std::span<const Node> nodes, types::NodeId id) {
  if (cursor_ < nodes.size() && nodes[cursor_].id == id) return cursor_++;
  if (nodes.empty()) return std::nullopt;
  const auto slot = [&](std::size_t h) { return h & (table_.size() - 1); };
  if (!mapped_) {
    mapped_ = true;
    table_.assign(std::bit_ceil(nodes.size() * 2), {0, EMPTY});
    // The first node of an id wins: live nodes come before those still playing their exit.
    for (std::size_t k = 0; k < nodes.size(); ++k)
      for (std::size_t at = slot(word_hash(nodes[k].id));; at = slot(at + 1)) {
        auto& e = table_[at];
        if (e.second == EMPTY) {
          e = {nodes[k].id, k};
          break;
        }
        if (e.first == nodes[k].id) break;
      }
  }
  for (std::size_t at = slot(word_hash(id));; at = slot(at + 1)) {
    const auto& e = table_[at];
    if (e.second == EMPTY) return std::nullopt;
    if (e.first == id) {
      cursor_ = e.second + 1;
      return e.second;
    }
  }
}

void Finder::reset() {
  cursor_ = 0;
  mapped_ = false;
}

namespace {

// The element's rare record holds nothing the runtime sets beyond its defaults.
bool no_extras(const Node& n) {
  if (!n.cold.present()) return true;
  const el::rare::ElCold& r = n.cold->rare;
  return (!r.grow_kind || r.grow_kind->tag == 2) && !r.spare_u64 && !r.spare_u32 && !r.spare_triple && !r.disc &&
         !r.spare_static && !r.spare_flag;
}

bool same_transition(const Node& a, const Node& b) {
  // Absent rare records read as the default, which holds no transition.
  if (!a.cold.present() && !b.cold.present()) return true;
  const auto& ta = a.cold->rare.transition;
  const auto& tb = b.cold->rare.transition;
  if (!ta || !tb) return !ta && !tb;
  return *ta == *tb;
}

bool same_text(const Node& a, const Node& b) {
  if (!a.text || !b.text) return !a.text && !b.text;
  // A shared text record holds the same colour and string.
  const bool shared = ptr_eq(a.text, b.text);
  return (shared || a.text->color == b.text->color) && a.text_key == b.text_key && a.content == b.content &&
         a.text_width == b.text_width && a.elision == b.elision && (shared || a.text->text == b.text->text);
}

bool in_motion(const motion::tracks::MotionState& m, types::NodeId id) {
  if (!m.landing.empty() &&
      std::any_of(m.landing.begin(), m.landing.end(), [&](const auto& e) { return e.first == id; }))
    return true;
  if (!m.launches.list.empty() && m.launches.launched(id) != nullptr) return true;
  if (!m.loops.empty() && m.loops.contains(id)) return true;
  if (!m.grow_tracks.empty() && m.grow_tracks.contains(id)) return true;
  if (!m.held.empty() && m.held.contains(id)) return true;
  if (!m.reveals.empty() && m.reveals.contains(id)) return true;
  return false;
}

// The node's visual cold record sets a group opacity; an absent record reads as none.
bool group_of(const Node& n) { return n.visual.cold.present() && n.visual.cold->group_opacity; }

}  // namespace

void prefetch_resting(const Node& old, const Node& now) {
  if (old.visual.cold.present()) __builtin_prefetch(&old.visual.cold->group_opacity);
  if (now.visual.cold.present()) __builtin_prefetch(&now.visual.cold->group_opacity);
  if (old.text && now.text) {
    __builtin_prefetch(&old.text->color);
    __builtin_prefetch(&now.text->color);
  }
}

bool unchanged_node_resting(const Scene& scene, const motion::tracks::MotionState& motion, const RestingQuery& q) {
  // 1. An old counterpart that is not a placeholder and carries no mark asking for work.
  if (!q.old_index || *q.old_index >= q.old_nodes.size() || q.index >= q.nodes.size()) return false;
  const Node& old = q.old_nodes[*q.old_index];
  const Node& n = q.nodes[q.index];
  // The records compared below sit apart from the nodes: start their loads together.
  prefetch_resting(old, n);
  if (old.moved != 0 || old.motion_mark != 0) return false;
  // 2. The same box, no animated scale, no group and a unit scale.
  if (old.local != n.local || old.zoom_animated != 0 || n.zoom != 1.0f) return false;
  if (group_of(old) || group_of(n)) return false;
  // 3. The same parent, or roots both.
  if (n.parent.has_value() != old.parent.has_value()) return false;
  if (n.parent) {
    if (*n.parent >= q.index || *old.parent >= q.old_nodes.size()) return false;
    if (q.nodes[*n.parent].id != q.old_nodes[*old.parent].id) return false;
  }
  // 4. Nothing rare beyond the defaults, and the same presence and ride.
  if (!no_extras(old) || !no_extras(n) || !same_transition(old, n) || old.el_byte != n.el_byte) return false;
  // 5. Nothing moves it outside the scene's tracks.
  if (in_motion(motion, n.id) || (q.visited && !q.visited->empty() && q.visited->contains(n.id))) return false;
  // 6. It paints the same.
  if (!commit::memo_reuse::same_visual(old.visual, n.visual)) return false;
  // 7. Its text laid out the same, and the scene holds it still where it stands.
  if (!same_text(old, n)) return false;
  const Rect box = q.frame ? *q.frame : Rect{n.local[0], n.local[1], n.local[2], n.local[3]};
  if (!(q.slot_hint ? scene.is_resting_near(n.id, box, *q.slot_hint) : scene.is_resting_at(n.id, box))) return false;
  // 8. Its parent neither moved nor slides.
  if (n.parent && q.parent_test && q.parent_test(q.context, *n.parent) != 0) return false;
  return true;
}

}  // namespace veda::runtime::paint::tracks
