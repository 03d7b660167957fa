#include "scene/state.hpp"

#include <base/panic.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace dovu_diradi::scene {
namespace {

Lanes4 frame_lanes(const Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

bool is_instant_spring(spring::Spring s) { return s.duration == 0.000001f && s.bounce == 0.0f; }

curve::Anim spring_timing(spring::Spring s) {
  curve::Anim a;
  a.curve = is_instant_spring(s) ? curve::Curve{curve::Instant{}} : curve::Curve{s};
  return a;
}

// The element convention: the spring (1e-6, 0) is a change without animation; a spring
// that was never validated (no duration) cannot run either.
curve::Anim normalised(const curve::Anim& timing) {
  const auto* s = std::get_if<spring::Spring>(&timing.curve.v);
  if (s == nullptr || !(is_instant_spring(*s) || !(s->duration > 0.0f))) return timing;
  curve::Anim a = timing;
  a.curve = curve::Curve{curve::Instant{}};
  return a;
}

}  // namespace

std::optional<std::uint32_t> Scene::State::track(std::uint32_t slot, PropId prop) const {
  const Node& n = nodes[slot];
  if (prop < BUILTIN) {
    const PropSlot& p = n.props[prop];
    if (p.tracked != 0 && store.live(p.track)) return p.track.index;
    load_absent(n);
    if ((n.absent >> prop & 1) != 0) return std::nullopt;
  }
  return store.find(n.id, prop);
}

// One walk of the node's chain answers every built-in property until a track is made. A
// freed track leaves the cache saying "maybe": callers then ask the store.
void Scene::State::load_absent(const Node& n) const {
  if (n.absent_stamp == store.tracks_made()) return;
  std::uint16_t absent = (1u << BUILTIN) - 1;
  bool bare = true;
  for (std::uint32_t t = store.first_track_of(n.id); t != store::NO_LINK; t = store.meta(t).next_of_node) {
    bare = false;
    if (store.meta(t).prop < BUILTIN) absent &= static_cast<std::uint16_t>(~(1u << store.meta(t).prop));
  }
  n.absent = absent;
  n.bare = bare;
  n.absent_stamp = store.tracks_made();
}

bool Scene::State::running(std::uint32_t slot, PropId prop) const {
  const auto t = track(slot, prop);
  return t && store.is_active(*t);
}

std::optional<Lanes4> Scene::State::resting(std::uint32_t slot, PropId prop) const {
  const Node& n = nodes[slot];
  switch (prop) {
    case prop::OPACITY:
      return Lanes4{n.opacity, 0, 0, 0};
    case prop::FRAME:
      return frame_lanes(n.frame);
    case prop::SCALE:
    case prop::PRESENCE:
      return Lanes4{1, 0, 0, 0};
    case prop::RADIUS:
      return Lanes4{n.corners.top_left, n.corners.top_right, n.corners.bottom_right, n.corners.bottom_left};
    case prop::FILL: {
      Lanes4 l{};
      value::Animatable<zevo_zovi::Color>::write_lanes(n.color, l);
      return l;
    }
    case prop::OFFSET:
    case prop::ROTATION:
    case prop::BLUR:
    case prop::MASK:
      return Lanes4{0, 0, 0, 0};
    default:
      return std::nullopt;
  }
}

Lanes4 Scene::State::lanes_or_rest(std::uint32_t slot, PropId prop) const {
  Lanes4 out{};
  if (const auto t = track(slot, prop)) {
    const auto cur = store.current(*t);
    for (std::size_t k = 0; k < cur.size() && k < 4; ++k) out[k] = cur[k];
    return out;
  }
  return resting(slot, prop).value_or(out);
}

void Scene::State::cache(std::uint32_t slot, PropId prop, store::TrackId id) {
  if (prop < BUILTIN) nodes[slot].props[prop] = PropSlot{1, id};
}

void Scene::State::uncache(std::uint32_t slot, PropId prop) {
  if (prop < BUILTIN) nodes[slot].props[prop] = PropSlot{};
}

void Scene::State::mark_all() {
  for (Node& n : nodes)
    if (n.occupied) mark(n);
}

float Scene::State::presence_exact(std::uint32_t slot) const {
  const auto t = track(slot, prop::PRESENCE);
  if (!t) return 1.0f;
  std::array<float, 16> v{}, dv{};
  if (!store.sample_exact(*t, store.id_of(*t).generation, v, dv)) return 1.0f;
  return v[0];
}

void Scene::State::record_intent(NodeId id, std::uint32_t bits, float value) {
  if (trace) intents.push_back(Intent{id, bits, value});
}

void Scene::State::set_lanes(NodeId id, PropId prop, std::uint8_t cls, std::span<const float> lanes) {
  if (const auto slot = find(id)) set_lanes_at(*slot, prop, cls, lanes);
}

void Scene::State::set_lanes_at(std::uint32_t slot, PropId prop, std::uint8_t cls, std::span<const float> lanes) {
  const auto t = track(slot, prop);
  if (retarget_guard) {
    if (t && store.is_active(*t) && store.lane_count(*t) == lanes.size()) {
      std::array<float, 16> target{};
      store.targets_of(*t, store.id_of(*t).generation, target);
      bool close = true;
      for (std::size_t k = 0; k < lanes.size(); ++k) close = close && std::fabs(target[k] - lanes[k]) <= 0.001f;
      if (close) return;
    }
  }
  if (!t) {
    if (const auto rest = resting(slot, prop)) {
      bool same = true;
      for (std::size_t k = 0; k < lanes.size() && k < 4; ++k) same = same && (*rest)[k] == lanes[k];
      if (same) return;
    }
  }
  const auto [tid, changed] = store.set_changed_lanes(nodes[slot].id, prop, cls, lanes);
  cache(slot, prop, tid);
  if (changed) mark(nodes[slot]);
}

void Scene::State::ensure_prop(std::uint32_t slot, PropId prop, std::uint8_t cls) {
  if (track(slot, prop)) return;
  const auto rest = resting(slot, prop);
  if (!rest) return;
  const std::size_t n = prop < BUILTIN ? PROP_LANES[prop] : 4;
  const auto [tid, changed] = store.set_changed_lanes(nodes[slot].id, prop, cls, std::span<const float>(rest->data(), n));
  cache(slot, prop, tid);
  if (changed) mark(nodes[slot]);
}

void Scene::State::animate_lanes(NodeId id, PropId prop, std::uint8_t cls, std::span<const float> lanes,
                                 const curve::Anim& raw_timing) {
  if (const auto slot = find(id)) animate_lanes_at(*slot, prop, cls, lanes, raw_timing);
}

void Scene::State::animate_lanes_at(std::uint32_t slot, PropId prop, std::uint8_t cls, std::span<const float> lanes,
                                    const curve::Anim& raw_timing) {
  const NodeId id = nodes[slot].id;
  bool at_rest = false;
  if (!track(slot, prop)) {
    if (const auto rest = resting(slot, prop)) {
      at_rest = true;
      for (std::size_t k = 0; k < lanes.size() && k < 4; ++k) at_rest = at_rest && (*rest)[k] == lanes[k];
    }
  }
  // A value already at rest needs no normalised timing unless a trace records its rate.
  if (at_rest && !trace) return;
  const curve::Anim timing = normalised(raw_timing);
  if (!at_rest) {
    ensure_prop(slot, prop, cls);
    const auto [tid, changed] = store.animate_changed_lanes(id, prop, cls, timing, lanes);
    cache(slot, prop, tid);
    if (changed) mark(nodes[slot]);
  }
  record_intent(id, prop < BUILTIN ? INTENT_BITS[prop] : 64, phase::rate(timing));
}

void Scene::State::check_slot(std::uint32_t slot) const {
  if (slot >= nodes.size() || !nodes[slot].occupied) base::panic("scene: a slot that holds no node");
}

Vec2 Scene::State::ancestors_origin(std::uint32_t slot) const {
  Vec2 sum;
  for (std::uint32_t p = nodes[slot].parent; p != NO_SLOT; p = nodes[p].parent) {
    sum.x += nodes[p].frame.x;
    sum.y += nodes[p].frame.y;
  }
  return sum;
}

// ---- Scene

bool Mask::is_none() const {
  for (int i = 0; i < 4; ++i)
    if (insets[i] != 0 || feathers[i] != 0) return false;
  return true;
}

LayoutAnim LayoutAnim::width_leads() const {
  LayoutAnim out = *this;
  if (auto* s = std::get_if<spring::Spring>(&out.x.curve.v)) *s = s->with_duration(s->duration * 0.78f);
  return out;
}

LayoutAnim LayoutAnim::springs(spring::Spring s) {
  LayoutAnim a;
  a.x = a.y = spring_timing(s);
  return a;
}

bool LayoutAnim::instant() const {
  const curve::Anim none;
  return x == none && y == none && !edges && !travel;
}

Scene::Scene() : s_(std::make_unique<State>()) {
  // Each scene counts its presentations from a base of its own, so that versions read from
  // one scene never pass for another's.
  static std::atomic<std::uint64_t> bases{0};
  s_->presentation = bases.fetch_add(1) << 32;
  s_->changes_from = s_->presentation;
}
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;
Scene::~Scene() = default;

store::AnimationStore& Scene::store() { return s_->store; }
const store::AnimationStore& Scene::store() const { return s_->store; }

void Scene::set_pixel_scale(float scale) {
  const float stored = std::isnan(scale) ? 1.0f : std::fmax(scale, 1.0f);
  if (stored != s_->store.pixel_scale()) {
    s_->store.set_pixel_scale(stored);
    s_->mark_all();
  }
}

void Scene::set_time(double seconds) { s_->store.set_time(seconds); }
double Scene::time() const { return s_->store.time(); }

void Scene::set_reduced_motion(bool on) {
  s_->store.set_reduced_motion(on);
  s_->mark_all();
}

void Scene::set_retarget_guard(bool raised) { s_->retarget_guard = raised; }

bool Scene::contains(NodeId id) const { return s_->find(id).has_value(); }
std::optional<std::uint32_t> Scene::slot(NodeId id) const { return s_->find(id); }

std::optional<std::uint32_t> Scene::slot_near(NodeId id, std::uint32_t hint) const {
  // An id occupies at most one slot, so a hit at the hint is the slot.
  if (hint < s_->nodes.size()) {
    const Node& n = s_->nodes[hint];
    if (n.occupied && n.id == id) return some_slot(hint);
  }
  return s_->find(id);
}

std::optional<Phase> Scene::phase(NodeId id) const {
  const auto slot = s_->find(id);
  if (!slot) return std::nullopt;
  return phase_at(*slot);
}

bool Scene::rests_as(std::uint32_t slot, const Resting& r) const {
  const State& s = *s_;
  if (slot >= s.nodes.size() || s.trace) return false;
  const Node& n = s.nodes[slot];
  if (!n.occupied || n.presence.tag != 0 || n.path.active) return false;
  if (n.frame != r.frame || n.corners != r.corners || n.opacity != r.opacity || n.ride_trailing != r.ride_trailing)
    return false;
  s.load_absent(n);
  if (!n.bare) return false;
  // Most resting nodes hold a byte-for-byte copy of the transition they are given: setting
  // such a copy again changes nothing, so only a differing one is compared field by field.
  static_assert(std::is_trivially_copyable_v<transition::Transition>);
  return std::memcmp(&n.transition, &r.transition, sizeof(transition::Transition)) == 0 ||
         n.transition == r.transition;
}

std::optional<Phase> Scene::phase_at(std::uint32_t slot) const {
  const auto& nodes = s_->nodes;
  if (slot >= nodes.size() || !nodes[slot].occupied) return phase_or_none(false, Phase::Kind::Present, 0);
  const Node& n = nodes[slot];
  const std::uint32_t tag = n.presence.tag;
  const Phase::Kind kind = tag == 1 ? Phase::Kind::Entering : tag == 2 ? Phase::Kind::Leaving : Phase::Kind::Present;
  return phase_or_none(true, kind, tag == 2 ? n.epoch : 0);
}

bool Scene::any_leaving() const {
  const State& s = *s_;
  if (s.leaving_known) return s.leaving_any;
  s.leaving_any = std::any_of(s.nodes.begin(), s.nodes.end(),
                              [](const Node& n) { return n.occupied && n.presence.tag == 2; });
  s.leaving_known = true;
  return s.leaving_any;
}

std::uint64_t Scene::presentation_version() const { return s_->presentation; }

const Presented* Scene::presented_near(NodeId id, std::uint32_t& hint) const {
  const auto slot = slot_near(id, hint);
  if (!slot) return nullptr;
  hint = *slot + 1;
  const Node& n = s_->nodes[*slot];
  return n.presented ? &*n.presented : nullptr;
}

bool Scene::present_near(NodeId id, std::uint32_t& hint) const {
  const State& s = *s_;
  std::uint32_t slot = hint;
  if (!(hint < s.nodes.size() && s.nodes[hint].occupied && s.nodes[hint].id == id)) {
    const auto found = s.find(id);
    if (!found) return false;
    slot = *found;
  }
  hint = slot + 1;
  // As phase_at answers: a freed slot has no phase; tag 1 enters, tag 2 leaves.
  if (slot >= s.nodes.size() || !s.nodes[slot].occupied) return false;
  const std::uint32_t tag = s.nodes[slot].presence.tag;
  return tag != 1 && tag != 2;
}

const Presented* Scene::presented_ref(NodeId id) const {
  const auto slot = s_->find(id);
  if (!slot || !s_->nodes[*slot].presented) return nullptr;
  return &*s_->nodes[*slot].presented;
}

std::optional<Presented> Scene::presented(NodeId id) const {
  const auto slot = s_->find(id);
  if (!slot) return std::nullopt;
  return s_->nodes[*slot].presented;
}

namespace {
Rect snap_rect(Vec2 o, Vec2 size, float pixel_scale) {
  const float q = 64.0f * pixel_scale;
  const float x = std::round(o.x * q) / q;
  const float y = std::round(o.y * q) / q;
  return {x, y, std::round((o.x + size.x) * q) / q - x, std::round((o.y + size.y) * q) / q - y};
}
}  // namespace

Rect snap(Vec2 origin, Vec2 size, float pixel_scale) { return snap_rect(origin, size, pixel_scale); }

std::optional<Rect> Scene::world(NodeId id) const {
  const auto slot = s_->find(id);
  if (!slot) return std::nullopt;
  const Node& n = s_->nodes[*slot];
  return snap_rect(n.world_origin, n.world_size, s_->store.pixel_scale());
}

std::optional<Rect> Scene::rest(NodeId id) const {
  const auto slot = s_->find(id);
  if (!slot) return std::nullopt;
  return rest_at(*slot);
}

std::optional<Rect> Scene::rest_at(std::uint32_t slot) const {
  if (slot >= s_->rests.size() || slot >= s_->nodes.size() || !s_->nodes[slot].occupied || !s_->rests[slot].moving) return std::nullopt;
  const Rest& r = s_->rests[slot];
  return snap_rect(r.content_origin, r.size, s_->store.pixel_scale());
}

std::optional<std::span<const std::pair<std::uint64_t, NodeId>>> Scene::changes_after(std::uint64_t since) const {
  const State& s = *s_;
  if (since < s.changes_from || since > s.presentation) return std::nullopt;
  const auto first = std::upper_bound(s.changes.begin(), s.changes.end(), since,
                                      [](std::uint64_t v, const auto& c) { return v < c.first; });
  return std::span<const std::pair<std::uint64_t, NodeId>>(first, s.changes.end());
}

void Scene::forget_changes(std::uint64_t upto) {
  State& s = *s_;
  if (upto <= s.changes_from) return;
  const auto last = std::upper_bound(s.changes.begin(), s.changes.end(), upto,
                                     [](std::uint64_t v, const auto& c) { return v < c.first; });
  s.changes.erase(s.changes.begin(), last);
  s.changes_from = std::min(upto, s.presentation);
}

std::uint64_t Scene::presented_at(std::uint32_t slot) const {
  if (slot >= s_->nodes.size() || !s_->nodes[slot].occupied) return ~std::uint64_t{0};
  return s_->nodes[slot].presented_at;
}

bool Scene::bare_at(std::uint32_t slot) const {
  if (slot >= s_->nodes.size() || !s_->nodes[slot].occupied) return false;
  const Node& n = s_->nodes[slot];
  s_->load_absent(n);
  return n.bare;
}

namespace {
bool resting_in(const Scene::State& s, std::uint32_t slot, NodeId id, Rect rect) {
  const Node& n = s.nodes[slot];
  if (n.presence.tag != 0 || n.path.active) return false;
  // A node without any track rests on its own frame and animates nothing.
  s.load_absent(n);
  if (n.bare) {
    // The frame through its lanes and back, as the track would read it, without the lane span.
    const Rect& f = n.frame;
    const float right = f.x + f.width, bottom = f.y + f.height;
    return Rect{f.x, f.y, right - f.x, bottom - f.y} == rect;
  }
  const Lanes4 f = s.lanes_or_rest(slot, prop::FRAME);
  if (value::Animatable<Rect>::read_lanes(f) != rect) return false;
  return s.store.active_count() == 0 || !s.store.is_node_animating(id);
}
}  // namespace

bool Scene::is_resting_at(NodeId id, Rect rect) const {
  const auto slot = s_->find(id);
  return slot && resting_in(*s_, *slot, id, rect);
}

bool Scene::is_resting_near(NodeId id, Rect rect, std::uint32_t& hint) const {
  const auto slot = slot_near(id, hint);
  if (!slot) return false;
  hint = *slot + 1;
  return resting_in(*s_, *slot, id, rect);
}

std::optional<std::vector<float>> Scene::get(NodeId id, PropId p) const {
  const auto slot = s_->find(id);
  if (!slot) return std::nullopt;
  if (const auto t = s_->track(*slot, p)) {
    const auto cur = s_->store.current(*t);
    return std::vector<float>(cur.begin(), cur.end());
  }
  const auto rest = s_->resting(*slot, p);
  if (!rest) return std::nullopt;
  return std::vector<float>(rest->begin(), rest->begin() + PROP_LANES[p]);
}

namespace {
// Lanes for a built-in property from a possibly shorter list, the rest from its resting value.
std::size_t fill_lanes(const Scene::State& s, std::uint32_t slot, PropId p, std::span<const float> given,
                       std::array<float, 16>& out) {
  std::size_t n = given.size() < 16 ? given.size() : 16;
  if (p < BUILTIN && p != prop::SCROLL) {
    const Lanes4 rest = s.resting(slot, p).value_or(Lanes4{});
    n = PROP_LANES[p];
    for (std::size_t k = 0; k < n; ++k) out[k] = k < given.size() ? given[k] : (k < 4 ? rest[k] : 0.0f);
    return n;
  }
  for (std::size_t k = 0; k < n; ++k) out[k] = given[k];
  return n;
}
std::uint8_t class_of(PropId p) { return p < BUILTIN ? PROP_CLASS[p] : 9; }
}  // namespace

void Scene::set(NodeId id, PropId p, std::span<const float> lanes) {
  const auto slot = s_->find(id);
  if (!slot || lanes.empty()) return;
  std::array<float, 16> l{};
  const std::size_t n = fill_lanes(*s_, *slot, p, lanes, l);
  s_->set_lanes_at(*slot, p, class_of(p), std::span<const float>(l.data(), n));
}

void Scene::animate(NodeId id, PropId p, std::span<const float> target, const curve::Anim& timing) {
  const auto slot = s_->find(id);
  if (!slot || target.empty()) return;
  std::array<float, 16> l{};
  const std::size_t n = fill_lanes(*s_, *slot, p, target, l);
  s_->animate_lanes_at(*slot, p, class_of(p), std::span<const float>(l.data(), n), timing);
}

void Scene::set_at(std::uint32_t slot, PropId p, std::span<const float> lanes) {
  s_->check_slot(slot);
  if (lanes.empty()) return;
  std::array<float, 16> l{};
  const std::size_t n = fill_lanes(*s_, slot, p, lanes, l);
  s_->set_lanes_at(slot, p, class_of(p), std::span<const float>(l.data(), n));
}

void Scene::animate_at(std::uint32_t slot, PropId p, std::span<const float> target, const curve::Anim& timing) {
  s_->check_slot(slot);
  if (target.empty()) return;
  std::array<float, 16> l{};
  const std::size_t n = fill_lanes(*s_, slot, p, target, l);
  s_->animate_lanes_at(slot, p, class_of(p), std::span<const float>(l.data(), n), timing);
}

namespace {
template <class T>
std::pair<std::array<float, 16>, std::size_t> lanes_of(const T& v) {
  std::array<float, 16> l{};
  value::Animatable<T>::write_lanes(v, l);
  return {l, value::Animatable<T>::LANES};
}
}  // namespace

#define DOVU_SCENE_SET(T)                                                                   \
  void Scene::set(NodeId id, PropId p, std::uint8_t cls, T v) {                             \
    const auto [l, n] = lanes_of(v);                                                        \
    s_->set_lanes(id, p, cls, std::span<const float>(l.data(), n));                         \
  }
DOVU_SCENE_SET(float)
DOVU_SCENE_SET(Vec2)
DOVU_SCENE_SET(Rect)
DOVU_SCENE_SET(Corners)
DOVU_SCENE_SET(zevo_zovi::Color)
#undef DOVU_SCENE_SET

#define DOVU_SCENE_ANIMATE(T, TIMING, CONVERT)                                               \
  void Scene::animate(NodeId id, PropId p, std::uint8_t cls, T v, TIMING timing) {           \
    const auto [l, n] = lanes_of(v);                                                         \
    s_->animate_lanes(id, p, cls, std::span<const float>(l.data(), n), CONVERT(timing));     \
  }
#define DOVU_AS_IS(x) (x)
DOVU_SCENE_ANIMATE(float, const curve::Anim&, DOVU_AS_IS)
DOVU_SCENE_ANIMATE(float, spring::Spring, spring_timing)
DOVU_SCENE_ANIMATE(Vec2, const curve::Anim&, DOVU_AS_IS)
DOVU_SCENE_ANIMATE(Rect, spring::Spring, spring_timing)
DOVU_SCENE_ANIMATE(Corners, spring::Spring, spring_timing)
DOVU_SCENE_ANIMATE(zevo_zovi::Color, const curve::Anim&, DOVU_AS_IS)
DOVU_SCENE_ANIMATE(zevo_zovi::Color, spring::Spring, spring_timing)
#undef DOVU_AS_IS
#undef DOVU_SCENE_ANIMATE

std::optional<Rect> Scene::get_rect(NodeId id, PropId p) const {
  const auto slot = s_->find(id);
  if (!slot) return std::nullopt;
  if (s_->track(*slot, p)) return s_->store.get<Rect>(id, p);
  const auto rest = s_->resting(*slot, p);
  if (!rest) return std::nullopt;
  return value::Animatable<Rect>::read_lanes(*rest);
}

std::optional<Rect> Scene::get_rect_at(std::uint32_t slot, PropId p) const {
  s_->check_slot(slot);
  if (const auto t = s_->track(slot, p)) {
    s_->store.check_lanes(*t, value::Animatable<Rect>::LANES);
    std::array<float, value::MAX_LANES> l{};
    const auto cur = s_->store.current(*t);
    std::copy(cur.begin(), cur.end(), l.begin());
    return value::Animatable<Rect>::read_lanes(l);
  }
  const auto rest = s_->resting(slot, p);
  if (!rest) return std::nullopt;
  return value::Animatable<Rect>::read_lanes(*rest);
}

std::optional<Vec2> Scene::get_vec2(NodeId id, PropId p) const {
  const auto slot = s_->find(id);
  if (!slot) return std::nullopt;
  if (s_->track(*slot, p)) return s_->store.get<Vec2>(id, p);
  const auto rest = s_->resting(*slot, p);
  if (!rest) return std::nullopt;
  return value::Animatable<Vec2>::read_lanes(*rest);
}

std::optional<zevo_zovi::Color> Scene::get_color(NodeId id, PropId p) const {
  const auto slot = s_->find(id);
  if (!slot) return std::nullopt;
  if (s_->track(*slot, p)) return s_->store.get<zevo_zovi::Color>(id, p);
  const auto rest = s_->resting(*slot, p);
  if (!rest) return std::nullopt;
  return value::Animatable<zevo_zovi::Color>::read_lanes(*rest);
}

std::optional<std::array<float, 4>> Scene::base(std::uint32_t slot, PropId p) const { return s_->resting(slot, p); }

bool Scene::at_base(std::uint32_t slot, PropId p, std::span<const float> lanes) const {
  if (s_->track(slot, p)) return false;
  const auto rest = s_->resting(slot, p);
  if (!rest) return false;
  for (std::size_t k = 0; k < lanes.size() && k < 4; ++k)
    if ((*rest)[k] != lanes[k]) return false;
  return true;
}

void Scene::ensure_prop(std::uint32_t slot, PropId p, std::uint8_t cls) { s_->ensure_prop(slot, p, cls); }

void Scene::track_set(std::uint32_t slot, Rect frame) {
  const Lanes4 l = frame_lanes(frame);
  const auto [tid, changed] = s_->store.set_changed_lanes(s_->nodes[slot].id, prop::FRAME, 0, l);
  s_->cache(slot, prop::FRAME, tid);
  if (changed) s_->mark(s_->nodes[slot]);
}

std::optional<std::span<const float>> Scene::values(std::uint32_t slot, PropId p) const {
  if (p >= BUILTIN) base::panic("values takes a built-in property (0 to 11)");
  if (slot >= s_->nodes.size()) base::panic("values of a slot outside the scene");
  const PropSlot& ps = s_->nodes[slot].props[p];
  if (ps.tracked == 0 || !s_->store.live(ps.track)) return std::nullopt;
  return s_->store.current(ps.track.index);
}

std::optional<std::pair<std::array<float, 16>, std::array<float, 16>>> Scene::sample(store::TrackId id) const {
  std::pair<std::array<float, 16>, std::array<float, 16>> out{};
  if (!s_->store.sample_exact(id.index, id.generation, out.first, out.second)) return std::nullopt;
  return out;
}

void Scene::intent(NodeId id, std::uint32_t bits, float value) { s_->record_intent(id, bits, value); }

void Scene::rebuild_order() {
  State& s = *s_;
  s.order.clear();
  for (std::uint32_t r = s.first_root; r != NO_SLOT; r = s.nodes[r].next_sibling) s.order.push_back(r);
  for (std::size_t i = 0; i < s.order.size(); ++i)
    for (std::uint32_t c = s.nodes[s.order[i]].first_child; c != NO_SLOT; c = s.nodes[c].next_sibling)
      s.order.push_back(c);
  s.order_dirty = false;
}

std::span<const std::uint32_t> Scene::order() const { return s_->order; }

void Scene::trace_name(NodeId id, std::optional<std::string> name) {
  if (!s_->trace) return;
  if (s_->trace->set_name(id, std::move(name)))
    if (const auto slot = s_->find(id)) s_->mark(s_->nodes[*slot]);
}

void Scene::trace_namespace(NodeId id, std::string ns) {
  trace_namespace(id, std::optional<std::pair<std::string, std::string>>(std::pair{ns, ns}));
}

void Scene::trace_namespace(NodeId id, std::optional<std::pair<std::string, std::string>> ns) {
  if (!s_->trace) return;
  if (s_->trace->set_namespace(id, std::move(ns)))
    if (const auto slot = s_->find(id)) s_->mark(s_->nodes[*slot]);
}

void Scene::set_trace(std::unique_ptr<trace::MotionTrace> trace) {
  s_->trace = std::move(trace);
  if (!s_->trace) {
    s_->intents.clear();
    s_->presented_pending.clear();
  }
}

trace::MotionTrace* Scene::trace() { return s_->trace.get(); }

}  // namespace dovu_diradi::scene
