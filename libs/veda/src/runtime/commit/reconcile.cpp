#include <veda/runtime/commit/reconcile.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/content_slide.hpp>
#include <veda/runtime/motion/live_latch.hpp>
#include <veda/runtime/paint/tracks.hpp>
#include <dovu_diradi/transition.hpp>
#include <zevo_zovi/live.hpp>
#include <base/panic.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veda::runtime::commit::apply::reconcile {

namespace {

using dovu_diradi::curve::Anim;
using dovu_diradi::scene::LayoutAnim;
using dovu_diradi::scene::Scene;
using dovu_diradi::spring::Spring;
using dovu_diradi::transition::Transition;
using dovu_diradi::value::Corners;
using dovu_diradi::value::Rect;
using dovu_diradi::value::Vec2;

// Value classes of the store for the properties the walk adds beyond the scene's own.
constexpr std::uint8_t CLASS_SCALAR = 1;

// Kinds of live bindings (the property a live source drives) that the walk defers to.
using motion::live_latch::TARGET_FRAME_SIZE;
using motion::live_latch::TARGET_OFFSET;
using motion::live_latch::TARGET_OPACITY;

constexpr float SLIDE_EPSILON = 1.0f / 64.0f;

Anim timing(Spring s) { return dovu_diradi::scene::phase::timing_of(s, 0); }

// The transition a node leaves and enters with when it declares none.
const Transition& default_presence() {
  static const Transition t = [] {
    Transition d;
    d.enter_spring = Spring{0.3f, 0.0f};
    d.exit_spring = Spring{0.24f, 0.0f};
    d.enter.opacity = 0;
    d.exit.opacity = 0;
    return d;
  }();
  return t;
}

const Transition* own_transition(const Node& n) {
  if (!n.cold.present()) return nullptr;
  const auto& t = n.cold->rare.transition;
  return t ? t.get() : nullptr;
}

// The reveal duration a text declares, when it reveals at all.
std::optional<float> text_reveal_duration(const veda::el::text_spec::TextSpec& t) {
  return t.reveal >= 0 ? std::optional(t.reveal) : std::nullopt;
}

bool has_growth_stack(const Node& n) {
  if (!n.cold.present()) return false;
  const auto& gs = n.cold->rare.growth_stack;
  return gs && !gs->empty();
}

bool live_drives(const Node& n, std::uint8_t kind) {
  if (!n.cold.present()) return false;
  const auto& live = n.cold->rare.live;
  return std::any_of(live.begin(), live.end(), [&](const zevo_zovi::live::Bound& b) { return b.prop == kind; });
}

Corners corners_of(const Node& n) {
  if (std::isnan(n.visual.radius)) {
    const auto& r = n.visual.box().radii;
    return Corners{r[0], r[1], r[2], r[3]};
  }
  const float r = n.visual.radius;
  return Corners{r, r, r, r};
}

bool valid_spring(const Anim& a) {
  const auto* s = std::get_if<Spring>(&a.curve.v);
  return s && s->duration > 0 && s->duration < 10000 && s->bounce > -1 && s->bounce < 1;
}

bool contains_id(std::span<const NodeId> ids, NodeId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::optional<Rect> flight_rect(const motion::tracks::MotionState& m, NodeId id) {
  for (const auto& [node, rect] : m.landing)
    if (node == id) return rect;
  return std::nullopt;
}

// The store tracks of one node, read from its chain in one walk instead of a hashed look-up
// per property. A track made anywhere walks the chain again; a freed one reads as none.
class NodeTracks {
 public:
  explicit NodeTracks(const dovu_diradi::store::AnimationStore& store) : store_(store) {}

  void reset(NodeId id) {
    id_ = id;
    stamp_ = 0;
  }

  std::optional<std::uint32_t> find(dovu_diradi::props::PropId p) {
    if (stamp_ != store_.tracks_made()) load();
    if (overflow_) return store_.find(id_, p);
    for (std::size_t k = 0; k < count_; ++k)
      if (props_[k] == p) {
        if (!store_.meta(tracks_[k]).alive) return std::nullopt;
        return tracks_[k];
      }
    return std::nullopt;
  }

  bool is_animating(dovu_diradi::props::PropId p) {
    const auto t = find(p);
    return t && store_.is_active(*t);
  }

  // The final targets of the track, as the store's typed target reads them.
  template <class T>
  std::optional<T> target(dovu_diradi::props::PropId p) {
    const auto t = find(p);
    if (!t) return std::nullopt;
    constexpr std::size_t n = dovu_diradi::value::Animatable<T>::LANES;
    store_.check_lanes(*t, n);
    std::array<float, dovu_diradi::value::MAX_LANES> l{};
    store_.targets_of(*t, store_.id_of(*t).generation, std::span<float>(l.data(), n));
    return dovu_diradi::value::Animatable<T>::read_lanes(l);
  }

  template <class T>
  std::optional<T> current(dovu_diradi::props::PropId p) {
    const auto t = find(p);
    if (!t) return std::nullopt;
    store_.check_lanes(*t, dovu_diradi::value::Animatable<T>::LANES);
    return dovu_diradi::value::Animatable<T>::read_lanes(store_.current(*t));
  }

 private:
  void load() {
    count_ = 0;
    overflow_ = false;
    for (std::uint32_t t = store_.first_track_of(id_); t != dovu_diradi::store::NO_LINK;
         t = store_.meta(t).next_of_node) {
      if (count_ == props_.size()) {
        overflow_ = true;
        break;
      }
      props_[count_] = store_.meta(t).prop;
      tracks_[count_++] = t;
    }
    stamp_ = store_.tracks_made();
  }

  const dovu_diradi::store::AnimationStore& store_;
  NodeId id_ = 0;
  std::uint64_t stamp_ = 0;  // the store never reports 0
  std::array<dovu_diradi::props::PropId, 16> props_{};
  std::array<std::uint32_t, 16> tracks_{};
  std::size_t count_ = 0;
  bool overflow_ = false;
};

// Sets (node, prop) to `target`, or animates towards it from `from` when no track exists yet.
void drive_f32(Scene& scene, NodeTracks& tracks, NodeId id, std::uint16_t p, bool snap, const Anim* curve,
               float target, float from, Spring spring) {
  if (snap) {
    scene.set(id, p, CLASS_SCALAR, target);
    return;
  }
  if (const auto t = tracks.target<float>(p); t && *t == target) return;
  if (!tracks.find(p)) scene.set(id, p, CLASS_SCALAR, from);
  scene.animate(id, p, CLASS_SCALAR, target, curve ? *curve : timing(spring));
}

bool no_offset(const Node& n) {
  const auto& vc = n.visual.cold;
  return !vc.present() || (vc->offset[0] == 0 && vc->offset[1] == 0);
}

float rotation_of(const Node& n) { return n.visual.cold.present() ? n.visual.cold->rotation : 0.0f; }
float blur_of(const Node& n) { return n.visual.cold.present() ? n.visual.cold->blur : 0.0f; }
// The node's visual sets an opacity group.
bool has_group(const Node& n) { return n.visual.cold.present() && n.visual.cold->group_opacity.has_value(); }

// The rare paint the tracks follow: shadows, gradients and the outline colour.
bool cold_paint_unchanged(const el::visual::VisualCold& old, const el::visual::VisualCold& n) {
  if (!(old.shadows == n.shadows)) return false;
  const auto& og = old.two_stop_gradient;
  const auto& ng = n.two_stop_gradient;
  if (ng && !(og && *og == *ng)) return false;
  const auto& os = old.stop_gradient;
  const auto& ns = n.stop_gradient;
  if (ns && !(os && os->stops == ns->stops)) return false;
  if (n.outline && !(old.outline && old.outline->color == n.outline->color)) return false;
  return true;
}

// The paint colours the walk would hand the scene are those the old node showed.
bool paint_unchanged(const Node& old, const Node& n) {
  if (old.visual.background != n.visual.background) return false;
  // Two absent boxes read as zero and agree; most nodes have none.
  if (n.visual.shared || old.visual.shared) {
    const auto& b = n.visual.box();
    const auto& ob = old.visual.box();
    if (ob.border_color != b.border_color || ob.hover_color != b.hover_color || ob.press_color != b.press_color)
      return false;
  }
  if (!same(old.visual.cold, n.visual.cold) && !cold_paint_unchanged(*old.visual.cold, *n.visual.cold)) return false;
  return !n.text || !old.text || old.text->color == n.text->color;
}

struct Marks {
  WalkOutput& out;
  std::size_t n;
  void moved(std::size_t i) {
    if (out.moved.empty()) out.moved.assign(n, 0);
    out.moved[i] = 1;
  }
  float& slide(std::size_t i) {
    if (out.row_slides.empty()) out.row_slides.assign(n, 0.0f);
    return out.row_slides[i];
  }
  float slide_at(std::size_t i) const { return i < out.row_slides.size() ? out.row_slides[i] : 0.0f; }
};

}  // namespace

bool force_snap_for(std::uint8_t commit_mode, bool first_apply, bool revealed_text) {
  return first_apply || revealed_text || (commit_mode >= 1 && commit_mode <= 3);
}

bool is_instant(Spring s) { return s.duration == INSTANT_SPRING.duration && s.bounce == INSTANT_SPRING.bounce; }

Spring half_spring(Spring s) {
  if (is_instant(s)) return s;
  return Spring{std::max(s.duration * 0.5f, 0.1f), s.bounce};
}

Choice Choice::of(const el::tx::Tx& tx) {
  Choice c;
  if (tx.motion_choice == -2) {
    c.kind = Kind::Inherit;
  } else if (tx.motion_choice == -1) {
    c.kind = Kind::Spring;
    c.spring = Spring{tx.first_spring.first, tx.first_spring.second};
  } else {
    c.kind = Kind::Custom;
    c.spring = Spring{tx.second_spring.first, tx.second_spring.second};
    c.custom = timing(c.spring);
  }
  if (tx.paint_spring) c.paint_spring = Spring{tx.paint_spring->first, tx.paint_spring->second};
  return c;
}

NodeMotion motion_of(const Choice& choice, const Node& node) {
  const Spring inherited{node.motion[0], node.motion[1]};
  NodeMotion m;
  switch (choice.kind) {
    case Choice::Kind::Inherit:
      m.spring = inherited;
      m.frame = timing(inherited);
      break;
    case Choice::Kind::Spring:
      m.spring = choice.spring;
      m.frame = timing(choice.spring);
      break;
    case Choice::Kind::Custom:
      m.spring = choice.spring;
      m.frame = choice.custom ? *choice.custom : timing(choice.spring);
      break;
  }
  m.paint = choice.paint_spring ? *choice.paint_spring : inherited;
  m.half_paint = half_spring(m.paint);
  return m;
}

void WalkOutput::clear() {
  entered.clear();
  moved.clear();
  row_slides.clear();
  growing_exit_parents.clear();
  candidates.clear();
  reentered.clear();
  kept_epochs.clear();
  finder.reset();
  landed_flight = false;
}

void walk(RuntimeCore& core, std::span<Node> nodes, const WalkInput& in, WalkOutput& out) {
  out.clear();
  const std::size_t count = nodes.size();
  out.entered.assign(count, 0);
  const std::span<const Node> olds = in.old_nodes;
  // Neighbouring nodes mostly inherit the same spring: their motion is worked out once.
  std::optional<std::array<float, 2>> motion_for;
  NodeMotion motion;
  Anim spring_timing;
  Scene& scene = core.scene;
  auto& store = scene.store();
  NodeTracks tracks(store);
  Marks marks{out, count};
  std::size_t next_span = 0;
  // Scene slots mostly follow tree order: each look-up tries the slot after the last one.
  std::uint32_t slot_hint = 0;
  auto slot_of = [&](NodeId node_id) {
    const std::optional<std::uint32_t> at = scene.slot_near(node_id, slot_hint);
    if (at) slot_hint = *at + 1;
    return at;
  };

  const GrowthResult* force = nullptr;  // the growth result in force and the node that carries it
  std::size_t force_at = 0;
  // Commits in which a node resting on unchanged values needs no scene work at all.
  const bool quiet_commit = in.commit_mode < 3 && in.shifts.empty() && in.landing_flights.empty() &&
                            core.motion.landing.empty() && scene.trace() == nullptr;

  // The revision test of every matched node before `end`, each asked after its own walk.
  std::size_t next_match = 0;
  const auto settle = [&](std::size_t end) {
    if (in.paints_as_before == nullptr) return;
    // The last call asks every match left, whatever its order.
    for (; next_match < in.matches.size() && (in.matches[next_match].second < end || end == count); ++next_match) {
      const auto [o, k] = in.matches[next_match];
      if (o < olds.size() && k < count && in.paints_as_before(nodes[k], olds[o]))
        out.kept_epochs.emplace_back(k, olds[o].epoch);
    }
  };

  for (std::size_t i = 0; i < count; ++i) {
    settle(i);
    // 1. Reused spans: identical to the old tree, only the zoom flag carries over.
    while (next_span < in.spans.size() && in.spans[next_span].new_start < i) ++next_span;
    if (next_span < in.spans.size() && in.spans[next_span].new_start == i && in.spans[next_span].length > 0) {
      const Span& s = in.spans[next_span++];
      if (s.new_start + s.length > count || s.old_start + s.length > in.old_nodes.size())
        base::panic("reconcile: a reused span lies outside the trees");
      for (std::size_t k = 0; k < s.length; ++k)
        nodes[s.new_start + k].zoom_animated = in.old_nodes[s.old_start + k].zoom_animated;
      i += s.length - 1;
      continue;
    }
    Node& n = nodes[i];
    const NodeId id = n.id;
    const std::optional<std::size_t> parent = n.parent;
    if (parent && *parent >= i) base::panic("reconcile: a parent follows its child");
    const Node* up = parent ? &nodes[*parent] : nullptr;

    // 2. Rows are tracked relative to their list's mounted window.
    float list_before = 0;
    const ListRows* list = nullptr;
    if (up && up->virtual_list)
      for (const ListRows& l : in.lists)
        if (l.path == up->path) {
          list = &l;
          list_before = l.before;
          break;
        }

    // 3. Growth: a node's own result, else the one of an ancestor that carried it.
    const GrowthResult* own_growth = nullptr;
    if (in.growth)
      if (auto it = in.growth->find(id); it != in.growth->end()) own_growth = &it->second;
    if (own_growth) {
      force = own_growth;
      force_at = i;
    } else if (force && !(parent && *parent >= force_at)) {
      force = nullptr;
    }
    const bool grows = force && force->kind == 1 && force->amount != 0 && force->grows && !n.still;
    const bool growth_radii = force && force->radii && !n.still;
    if (grows && n.visual.cold.present() && n.visual.cold->child_exit) out.growing_exit_parents.push_back(id);
    float offset_jump = own_growth && own_growth->kind == 1 && !n.still ? own_growth->amount : 0.0f;

    // 4. The old node of the same id.
    const std::optional<std::size_t> old_index = out.finder.find(olds, id);
    const Node* old = old_index ? &olds[*old_index] : nullptr;
    const bool held = i < in.held.size() && in.held[i] != 0;
    const bool unseen_now = i < in.unseen.size() && in.unseen[i] != 0;

    // An unchanged node the scene holds at rest needs nothing: the marks its neighbours give
    // it are all that is written.
    if (in.resting_hint && quiet_commit && old && !force && n.row_kind == 0 && !held && !unseen_now &&
        !(list && list->keys_changed_no_overlap)) {
      // The next pair is most likely the next node of each tree: its records load meanwhile.
      if (i + 1 < count && *old_index + 1 < olds.size())
        paint::tracks::prefetch_resting(olds[*old_index + 1], nodes[i + 1]);
      const Rect rest_box{n.local[0], n.local[1] - list_before, n.local[2], n.local[3]};
      paint::tracks::RestingQuery q;
      q.old_nodes = olds;
      q.nodes = nodes;
      q.index = i;
      q.old_index = old_index;
      q.visited = &core.tree.scratch_ids;
      q.frame = &rest_box;
      q.context = &marks;
      q.slot_hint = &slot_hint;
      q.parent_test = [](const void* m, std::size_t p) {
        const Marks& mk = *static_cast<const Marks*>(m);
        return mk.out.moved_at(p) ? 1.0f : mk.slide_at(p);
      };
      if (paint::tracks::unchanged_node_resting(scene, core.motion, q)) {
        n.motion_mark = 0;
        n.zoom_animated = 0;
        continue;
      }
    }

    // 5. A node the scene already holds at rest on exactly its values: every set below would
    // be a no-op, so only the marks that depend on neighbours are written.
    const bool stub = old && old->moved;
    if (quiet_commit && !own_growth && n.row_kind == 0 && !(list && list->keys_changed_no_overlap) &&
        n.zoom == 1.0f && no_offset(n) && rotation_of(n) == 0 && !(old && rotation_of(*old) != 0) &&
        blur_of(n) == 0 && !(old && blur_of(*old) != 0) && !has_group(n) && !(old && old->motion_mark != 0) &&
        !(n.text && text_reveal_duration(*n.text))) {
      const bool quiet_paint = (in.force_snap && !grows) || (i < in.unseen.size() && in.unseen[i] != 0);
      if (!old || stub || quiet_paint || paint_unchanged(*old, n)) {
        const std::optional<std::uint32_t> at = slot_of(id);
        const Corners c = corners_of(n);
        const Transition* own_t = own_transition(n);
        const Rect rest_box{n.local[0], n.local[1] - list_before, n.local[2], n.local[3]};
        if (at && scene.rests_as(*at, {rest_box, c, n.visual.opacity, (n.el_byte & 0x80) != 0,
                                       own_t ? *own_t : default_presence()})) {
          n.motion_mark = 0;
          n.zoom_animated = 0;
          if (parent && out.moved_at(*parent)) marks.moved(i);
          continue;
        }
      }
    }

    // 6. Node modes and presence.
    const bool parent_stack = up && has_growth_stack(*up);
    const bool row_bound = n.row_kind == 1 || parent_stack;
    const bool no_enter = in.force_snap || in.skip_presence || (up && up->still && n.still);
    const bool snap_all = in.force_snap || n.still;
    const bool aspect = contains_id(in.aspect_changed, id);
    const bool snap_cause = snap_all || n.virtual_list || row_bound || in.snap_layout || aspect;
    // Unseen before and after: nobody sees it move, unless a flight may carry it.
    const bool unseen = i < in.unseen.size() && in.unseen[i] != 0 &&
                        !(n.cold.present() && n.cold->rare.matched && !n.cold->rare.matched->empty());
    const Transition* own_t = own_transition(n);
    const Transition& presence = own_t ? *own_t : default_presence();
    const Corners corners = corners_of(n);
    const Rect box{n.local[0], n.local[1] - list_before, n.local[2], n.local[3]};
    if (!motion_for || std::memcmp(motion_for->data(), n.motion.data(), sizeof(n.motion)) != 0) {
      motion = motion_of(in.choice, n);
      spring_timing = timing(motion.spring);
      motion_for = n.motion;
    }

    tracks.reset(id);
    // The node's scene slot, resolved once; only an insert or a landing below can move it.
    std::optional<std::uint32_t> slot = slot_of(id);
    const auto phase_before = slot ? scene.phase_at(*slot) : std::nullopt;
    const bool leaving_before = phase_before && phase_before->kind == dovu_diradi::scene::Phase::Kind::Leaving;
    const bool entering = !phase_before || leaving_before;
    if (entering) {
      if (!phase_before) out.entered[i] = 1;
      const bool quiet = (row_bound || (n.row_kind == 2 && parent && out.entered[*parent])) &&
                         (!own_t || *own_t == Transition{}) && !leaving_before && !in.reduced_motion;
      const bool animate = !(no_enter || quiet || n.flag_4 || unseen);
      dovu_diradi::scene::InsertSpec spec;
      // A parent the scene does not hold would stop the scene; such a node enters as a root.
      if (up && scene.contains(up->id)) spec.parent = up->id;
      spec.frame = box;
      if (leaving_before)
        if (const auto heading = tracks.target<Rect>(prop::FRAME)) spec.frame = *heading;
      spec.corners = corners;
      spec.color = n.visual.background;
      spec.opacity = n.visual.opacity;
      spec.transition = presence;
      const float delay = n.visual.cold.present() ? n.visual.cold->enter_delay : 0.0f;
      scene.insert_delayed(id, spec, animate, delay);
    } else if (in.commit_mode >= 3) {
      scene.land_waiting(id);
    }
    // Only an insert or a landing moves the phase; otherwise the lookup above still holds.
    if (entering || in.commit_mode >= 3) slot = slot_of(id);
    const auto phase_now = entering || in.commit_mode >= 3 ? (slot ? scene.phase_at(*slot) : std::nullopt) : phase_before;
    const bool in_scene = phase_now.has_value();
    const bool leaving = phase_now && phase_now->kind == dovu_diradi::scene::Phase::Kind::Leaving;
    const bool present = in_scene && !leaving;

    // 7. Ride.
    if (in_scene) scene.set_ride_trailing_at(*slot, (n.el_byte & 0x80) != 0);

    // 8. A virtual row that drew nothing comes back when its list reordered without overlap.
    if (present && !no_enter && list && list->keys_changed_no_overlap && n.key &&
        contains_id(in.drew_nothing, id)) {
      out.reentered.emplace_back(std::string(list->path), *n.key);
      scene.reenter(id);
    }

    // 9. Landing flights.
    if (present && !snap_all && contains_id(in.landing_flights, id)) {
      const auto rec = flight_rect(core.motion, id);
      if (!rec || !(*rec == box) || (parent && out.moved_at(*parent))) {
        std::erase_if(core.motion.landing, [&](const auto& e) { return e.first == id; });
        scene.land_path(id);
        out.landed_flight = true;
      }
    }

    // 10. Presence transition for a later exit.
    if (present) scene.set_transition_at(*slot, presence);

    // 11. Frame.
    const std::optional<Rect> flight = flight_rect(core.motion, id);
    const bool unseen_snap = unseen && !flight;
    const bool frame_running = tracks.is_animating(prop::FRAME);
    const bool not_running = in.no_new_motion && !flight && !frame_running;
    const bool landing_held = i < in.held.size() && in.held[i] != 0;
    const bool inherit = in.choice.kind == Choice::Kind::Inherit;
    LayoutAnim la;  // snap
    float frame_delta = 0;
    if (!landing_held && !unseen_snap) {
      const bool layout_driven = in.snap_layout || snap_all || not_running ||
                                 (!n.virtual_list && !parent_stack && (n.row_kind != 2 || aspect));
      if (layout_driven) {
        if (!not_running && !snap_cause) {
          la.x = la.y = motion.frame;
          const auto& lead = n.cold.present() ? n.cold->rare.lead : std::nullopt;
          if (inherit && lead) {
            la.x = timing(Spring{(*lead)[0], (*lead)[1]});
            la.y = timing(Spring{(*lead)[2], (*lead)[3]});
          } else if (n.flag_1 && valid_spring(la.x)) {
            la = la.width_leads();
          }
        }
      } else {
        la.x = motion.frame;
        if (inherit && n.flag_1 && valid_spring(la.x)) la = la.width_leads();
        if (!flight && slot)
          if (const auto cur = scene.get_rect_at(*slot, prop::FRAME)) frame_delta = cur->y - box.y;
        offset_jump = core.reorder_jump(nodes, count, i);
      }
    }
    const bool control = flight && (!snap_all || (*flight == box && in.keep_running && !n.still));
    const Anim none;
    // Where the frame stands now: its track's target, else its current or resting value.
    auto frame_now = [&]() -> std::optional<Rect> {
      if (auto t = tracks.target<Rect>(prop::FRAME)) return t;
      return slot ? scene.get_rect_at(*slot, prop::FRAME) : std::nullopt;
    };
    if (n.row_kind == 1 && up && !n.virtual_list && !parent_stack &&
        (!snap_all || (force && force->kind == 1 && !n.still)) && !in.snap_layout && !unseen_snap && !not_running &&
        !control) {
      if (*parent + 1 == i && slot)
        if (const auto cur = scene.get_rect_at(*slot, prop::FRAME); cur && std::fabs(cur->y - box.y) > SLIDE_EPSILON)
          marks.slide(*parent) = cur->y - box.y;
      // The content slides with its row; nothing slides it along yet, so it counts as moved.
      if (std::fabs(marks.slide_at(*parent)) > SLIDE_EPSILON) marks.moved(i);
    }
    if (in_scene) {
      if (control) {
        if (!(*flight == box && !(parent && out.moved_at(*parent)))) {
          for (auto& e : core.motion.landing)
            if (e.first == id) e.second = box;
          if (la.x == none || la.y == none)
            la = is_instant(motion.spring) ? LayoutAnim{} : LayoutAnim::springs(motion.spring);
          scene.set_frame_drawn_at(*slot, box, la, {});
        }
      } else if (!live_drives(n, TARGET_FRAME_SIZE)) {
        if (const auto cur = frame_now()) {
          if ((la.x != none && box.x != cur->x) || (la.y != none && box.y != cur->y)) marks.moved(i);
        }
        scene.set_frame_drawn_at(*slot, box, la, {});
      }
    }

    // 12. Corner radii.
    const Corners corner_lanes = corners;
    const float radii[4] = {corner_lanes.top_left, corner_lanes.top_right, corner_lanes.bottom_right,
                            corner_lanes.bottom_left};
    if (in_scene) {
      if (!unseen_snap && (!snap_all || grows || growth_radii))
        scene.animate_at(*slot, prop::RADII, radii, spring_timing);
      else
        scene.set_at(*slot, prop::RADII, radii);
    }

    // 13. Opacity.
    if (in_scene && !live_drives(n, TARGET_OPACITY)) {
      const float alpha[1] = {n.visual.opacity};
      if (!unseen_snap && (grows || !snap_all)) {
        const Anim* own = n.cold.present() && n.cold->rare.opacity_motion ? n.cold->rare.opacity_motion.get() : nullptr;
        const auto target = own ? tracks.target<float>(prop::OPACITY) : std::nullopt;
        if (own && target && *target != n.visual.opacity)
          scene.animate_at(*slot, prop::OPACITY, alpha, *own);
        else
          scene.animate_at(*slot, prop::OPACITY, alpha, spring_timing);
      } else {
        scene.set_at(*slot, prop::OPACITY, alpha);
      }
    }

    // 14. Whether the remaining properties snap.
    const bool rest_snap =
        !snap_all ? (entering || in.reduced_motion) : (!(grows && present) || in.reduced_motion);

    // 15. Offset.
    const bool looped = n.cold.present() && n.cold->rare.looping;
    if (in_scene && !live_drives(n, TARGET_OFFSET) && !looped) {
      const auto& vc = n.visual.cold;
      const Vec2 value = vc.present() ? Vec2{vc->offset[0], vc->offset[1]} : Vec2{};
      const bool track = tracks.find(prop::OFFSET).has_value();
      const float lanes[2] = {value.x, value.y};
      if (value == Vec2{} && offset_jump == 0 && !track) {
      } else if (rest_snap && offset_jump == 0) {
        scene.set_at(*slot, prop::OFFSET, lanes);
      } else {
        const auto target = tracks.target<Vec2>(prop::OFFSET);
        const bool heads = target ? *target == value : value == Vec2{};
        const Vec2 cur = tracks.current<Vec2>(prop::OFFSET).value_or(value);
        if (heads) {
          if (offset_jump != 0) {
            const float from[2] = {cur.x, cur.y + offset_jump};
            scene.set_at(*slot, prop::OFFSET, from);
            scene.animate_at(*slot, prop::OFFSET, lanes, motion.frame);
            marks.moved(i);
          }
        } else {
          if (frame_delta != 0) {
            const float from[2] = {cur.x, cur.y + frame_delta};
            scene.set_at(*slot, prop::OFFSET, from);
            marks.moved(i);
          }
          const Anim curve = vc.present() && vc->offset_motion ? *vc->offset_motion : spring_timing;
          scene.animate_at(*slot, prop::OFFSET, lanes, curve);
        }
      }
      for (const auto& [shift_at, shift] : in.shifts) {
        if (shift_at != i || shift == 0) continue;
        const Vec2 now = tracks.current<Vec2>(prop::OFFSET).value_or(value);
        const float from[2] = {now.x + shift, now.y};
        scene.set_at(*slot, prop::OFFSET, from);
        scene.animate_at(*slot, prop::OFFSET, lanes, motion.frame);
        marks.moved(i);
      }
    }
    if (parent && out.moved_at(*parent)) marks.moved(i);

    // 16. Opacity group: the fade rests at the group's rest value, springing as the other
    // properties do; the node is marked while it still springs.
    n.motion_mark = 0;
    if (in_scene) {
      const auto& vc = n.visual.cold;
      const std::optional<float> rest =
          vc.present() && vc->group_opacity ? std::optional<float>(vc->group_opacity->first) : std::nullopt;
      const Anim* own = n.cold.present() && n.cold->rare.opacity_motion ? n.cold->rare.opacity_motion.get() : nullptr;
      if (rest || tracks.find(motion::props::GROUP_FADE))
        n.motion_mark = motion::props::set_group_rest(scene, id, rest, own ? own : &spring_timing,
                                                      rest_snap || unseen_snap, motion.spring.duration,
                                                      motion.spring.bounce)
                            ? 1
                            : 0;
    }

    // 17. Zoom.
    n.zoom_animated = n.zoom != 1.0f || tracks.find(prop::ZOOM).has_value();
    if (in_scene && n.zoom_animated) {
      const auto& vc = n.visual.cold;
      const Anim* curve = vc.present() && vc->scale_motion ? vc->scale_motion.get() : nullptr;
      drive_f32(scene, tracks, id, prop::ZOOM, rest_snap, curve, n.zoom, 1.0f, motion.spring);
    }

    // 18. Rotation, about the centre; a track left by an earlier turn glides back to 0.
    if (const float turn = rotation_of(n); in_scene && (turn != 0 || tracks.find(prop::ROTATION))) {
      const auto& vc = n.visual.cold;
      const Anim* curve = vc.present() && vc->rotation_motion ? vc->rotation_motion.get() : nullptr;
      drive_f32(scene, tracks, id, prop::ROTATION, rest_snap, curve, turn, 0.0f, motion.spring);
    }

    // 19. Quiet-unseen nodes set their paint instead of animating it.
    const bool quiet_unseen = (in.force_snap && !grows) || unseen;

    // 20. Blur; a track left by an earlier blur glides back to 0.
    if (const float radius = blur_of(n); in_scene && (radius != 0 || tracks.find(prop::BLUR))) {
      const auto& vc = n.visual.cold;
      const Anim* curve = vc.present() && vc->blur_motion ? vc->blur_motion.get() : nullptr;
      drive_f32(scene, tracks, id, prop::BLUR, quiet_unseen, curve, radius, 0.0f, motion.spring);
    }

    // 20. Paint colours, from what the old node showed (a moved placeholder lends the new).
    // Colours a live value drives keep what it last published: the carry writes them into
    // the new node, and their tracks stay as the latch left them.
    if (in_scene) {
      namespace pt = paint::tracks;
      const pt::LiveColors live = old && !stub ? pt::LiveColors::carried(*old, n) : pt::LiveColors{};
      auto old_or = [&](auto get) -> std::optional<zevo_zovi::Color> {
        if (!old) return std::nullopt;
        return stub ? get(n) : get(*old);
      };
      const auto& b = n.visual.box();
      // The instant spring lands at once: set, as an instant commit does.
      const bool now = quiet_unseen || is_instant(motion.paint);
      if (!live[pt::LiveColors::FILL])
        pt::commit_paint(scene, id, pt::FILL, old_or([](const Node& x) { return x.visual.background; }),
                         n.visual.background, now, motion.paint);
      if (!live[pt::LiveColors::BORDER])
        pt::commit_paint(scene, id, pt::BORDER, old_or([](const Node& x) { return x.visual.box().border_color; }),
                         b.border_color, now, motion.paint);
      if (n.text && !live[pt::LiveColors::TEXT])
        pt::commit_paint(scene, id, pt::TEXT,
                         old_or([&](const Node& x) { return x.text ? x.text->color : n.text->color; }),
                         n.text->color, now, motion.half_paint);
      pt::commit_paint(scene, id, pt::HOVER, old_or([](const Node& x) { return x.visual.box().hover_color; }),
                       b.hover_color, now, motion.paint);
      pt::commit_paint(scene, id, pt::PRESS, old_or([](const Node& x) { return x.visual.box().press_color; }),
                       b.press_color, now, motion.paint);
      pt::commit_cold_paint(scene, old ? (stub ? &n : old) : nullptr, *n.visual.cold, id, live, now,
                            motion.paint, motion.spring);
      if (live.any()) live.carry(*old, n);
    }

    // 21. Reveal of streamed text.
    if (n.text)
      if (const auto reveal = text_reveal_duration(*n.text); reveal && *reveal >= 0)
        core.motion.commit_reveal(id, n.text->text, core.time_scales_active, phase_before.has_value(), quiet_unseen,
                                  in.skip_presence, n.flag_4 != 0, in.reduced_motion,
                                  in.reduced_motion ? 0.15f : *reveal,
                                  core.time_scales_active ? store.node_time(id) : core.motion_clock);

    // 22. Shared elements: a matched id makes the node a candidate for a flight.
    if (n.cold.present())
      if (const auto& matched = n.cold->rare.matched; matched && !matched->empty())
        out.candidates.push_back({*matched, 0, i, entering, n.cold->rare.matched_spring});
  }
  settle(count);
}

}  // namespace veda::runtime::commit::apply::reconcile
