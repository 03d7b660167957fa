#include <dovu_diradi/scene.hpp>

#include <dovu_diradi/spring.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace dovu_diradi::scene {
namespace {

using Lanes = std::array<float, 4>;
using ColorLanes = value::Animatable<zevo_zovi::Color>;

// Built-in properties held as four lanes beside the node's resting fields.
constexpr PropId BUILTIN = 12;

struct Node {
  NodeId id = 0;
  std::uint32_t slot = 0;
  std::optional<NodeId> parent;
  std::vector<NodeId> children;
  Rect frame;
  Corners corners;
  zevo_zovi::Color color;
  float opacity = 1;
  Vec2 anchor{0.5f, 0.5f};
  transition::Transition transition;
  Phase phase;
  bool ride_trailing = false;
  std::array<Lanes, BUILTIN> lanes{};  // OFFSET, SCALE, ROTATION, BLUR, MASK and PRESENCE live here
  std::map<PropId, std::vector<float>> extra;
  std::optional<Presented> presented;
  Vec2 content_origin;
  bool dirty = true;
};

Lanes resting(const Node& n, PropId p) {
  switch (p) {
    case prop::OPACITY:
      return {n.opacity, 0, 0, 0};
    case prop::FRAME:
      return {n.frame.x, n.frame.y, n.frame.x + n.frame.width, n.frame.y + n.frame.height};
    case prop::RADIUS:
      return {n.corners.top_left, n.corners.top_right, n.corners.bottom_right, n.corners.bottom_left};
    case prop::FILL: {
      Lanes l{};
      ColorLanes::write_lanes(n.color, l);
      return l;
    }
    default:
      return n.lanes[p];
  }
}

void assign(Node& n, PropId p, std::span<const float> v) {
  Lanes l = resting(n, p);
  for (std::size_t i = 0; i < std::min<std::size_t>(v.size(), 4); ++i) l[i] = v[i];
  switch (p) {
    case prop::OPACITY:
      n.opacity = l[0];
      break;
    case prop::FRAME:
      n.frame = value::Animatable<Rect>::read_lanes(l);
      break;
    case prop::RADIUS:
      n.corners = value::Animatable<Corners>::read_lanes(l);
      break;
    case prop::FILL:
      n.color = ColorLanes::read_lanes(l);
      break;
    default:
      n.lanes[p] = l;
  }
}

Rect snap(Vec2 origin, Vec2 size, float pixel_scale) {
  const float q = 64 * pixel_scale;
  const float x = std::round(origin.x * q) / q;
  const float y = std::round(origin.y * q) / q;
  return {x, y, std::round((origin.x + size.x) * q) / q - x, std::round((origin.y + size.y) * q) / q - y};
}

}  // namespace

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

bool LayoutAnim::instant() const {
  const curve::Anim none;
  return x == none && y == none && !edges && !travel;
}

struct Scene::State {
  std::unordered_map<NodeId, Node> nodes;
  std::vector<NodeId> roots;
  std::vector<std::uint32_t> free_slots;
  std::uint32_t next_slot = 0;
  std::vector<NodeId> removed;
  std::size_t removed_reported = 0;
  std::vector<NodeId> doomed;
  std::vector<Presented> presented;
  double time = 0;
  float pixel_scale = 2;
  bool reduced_motion = false;

  Node* find(NodeId id) {
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
  }
  const Node* find(NodeId id) const {
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
  }
  void mark_all() {
    for (auto& [_, n] : nodes) n.dirty = true;
  }

  void remove_now(NodeId id) {
    Node* n = find(id);
    if (n == nullptr) return;
    for (NodeId c : std::vector<NodeId>(n->children)) remove_now(c);
    n = find(id);
    auto& siblings = n->parent ? find(*n->parent)->children : roots;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    free_slots.push_back(n->slot);
    nodes.erase(id);
    removed.push_back(id);
  }

  // Presents a dirty node and, since their world rectangles follow it, its subtree.
  void present_node(Node& n, const Node* parent, bool parent_presented, const Presented* parent_record) {
    const bool presenting = n.dirty || parent_presented;
    if (presenting) {
      const Vec2 base = parent ? parent->content_origin : Vec2{};
      const Lanes offset = n.lanes[prop::OFFSET];
      const Vec2 origin{base.x + n.frame.x + offset[0], base.y + n.frame.y + offset[1]};
      const Vec2 size{n.frame.width, n.frame.height};
      n.content_origin = origin;
      Presented p;
      p.parent = n.parent;
      p.phase = n.phase;
      p.id = n.id;
      p.rect = snap(origin, size, pixel_scale);
      p.pivot = {origin.x + size.x * n.anchor.x, origin.y + size.y * n.anchor.y};
      p.corners = n.corners;
      p.color = n.color;
      const Lanes m = n.lanes[prop::MASK];
      p.mask.insets = m;
      p.opacity = std::clamp(n.opacity, 0.0f, 1.0f);
      const float scale = std::max(n.lanes[prop::SCALE][0], 0.0f);
      p.scale = {scale, scale};
      p.rotation = n.lanes[prop::ROTATION][0];
      p.blur = n.lanes[prop::BLUR][0] < 1.0f / 64 ? 0 : n.lanes[prop::BLUR][0];
      if (!p.mask.is_none()) p.bits |= 8;
      if (p.blur > 0) p.bits |= 16;
      if (!n.dirty && parent_presented) p.bits |= 2;
      if (parent_presented && parent_record)
        p.bits |= (((parent_record->bits >> 8) & 0xFF) | ((parent_record->bits >> 16) & 0xFF)) << 16;
      p.engaged = n.phase.kind == Phase::Kind::Leaving && n.transition.flags != 0 ? 0 : 1;
      n.presented = p;
      presented.push_back(p);
      n.dirty = false;
    }
    for (NodeId c : n.children)
      if (Node* child = find(c)) present_node(*child, &n, presenting, presenting ? &*n.presented : nullptr);
  }

  void present() {
    for (NodeId r : roots)
      if (Node* n = find(r)) present_node(*n, nullptr, false, nullptr);
  }
};

Scene::Scene() : s_(std::make_unique<State>()) {}
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;
Scene::~Scene() = default;

void Scene::set_pixel_scale(float scale) {
  const float stored = std::isnan(scale) ? 1 : std::max(scale, 1.0f);
  if (stored != s_->pixel_scale) s_->mark_all();
  s_->pixel_scale = stored;
}

void Scene::set_time(double seconds) { s_->time = seconds; }
double Scene::time() const { return s_->time; }

void Scene::set_reduced_motion(bool on) {
  s_->reduced_motion = on;
  s_->mark_all();
}

bool Scene::contains(NodeId id) const { return s_->find(id) != nullptr; }

std::optional<std::uint32_t> Scene::slot(NodeId id) const {
  const Node* n = s_->find(id);
  return n ? std::optional(n->slot) : std::nullopt;
}

std::optional<Phase> Scene::phase(NodeId id) const {
  const Node* n = s_->find(id);
  return n ? std::optional(n->phase) : std::nullopt;
}

std::optional<Presented> Scene::presented(NodeId id) const {
  const Node* n = s_->find(id);
  return n ? n->presented : std::nullopt;
}

std::optional<Rect> Scene::world(NodeId id) const {
  const Node* n = s_->find(id);
  if (n == nullptr || !n->presented) return std::nullopt;
  return n->presented->rect;
}

bool Scene::is_resting_at(NodeId id, Rect rect) const {
  const Node* n = s_->find(id);
  return n != nullptr && n->phase.kind == Phase::Kind::Present && n->frame == rect;
}

std::optional<std::vector<float>> Scene::get(NodeId id, PropId p) const {
  const Node* n = s_->find(id);
  if (n == nullptr) return std::nullopt;
  if (p < BUILTIN && p != prop::SCROLL && p != prop::TRAVEL) {
    const Lanes l = resting(*n, p);
    return std::vector<float>(l.begin(), l.end());
  }
  auto it = n->extra.find(p);
  if (it == n->extra.end()) return std::nullopt;
  return it->second;
}

void Scene::set(NodeId id, PropId p, std::span<const float> lanes) {
  Node* n = s_->find(id);
  if (n == nullptr) return;
  if (p < BUILTIN && p != prop::SCROLL && p != prop::TRAVEL)
    assign(*n, p, lanes);
  else
    n->extra[p] = std::vector<float>(lanes.begin(), lanes.begin() + std::min<std::size_t>(lanes.size(), value::MAX_LANES));
  n->dirty = true;
}

void Scene::animate(NodeId id, PropId p, std::span<const float> target, const curve::Anim&) { set(id, p, target); }

void Scene::insert_delayed(NodeId id, const InsertSpec& spec, bool, float) {
  Node* n = s_->find(id);
  if (n == nullptr) {
    Node fresh;
    fresh.id = id;
    if (!s_->free_slots.empty()) {
      fresh.slot = s_->free_slots.back();
      s_->free_slots.pop_back();
    } else {
      fresh.slot = s_->next_slot++;
    }
    fresh.lanes[prop::SCALE] = {1, 0, 0, 0};
    fresh.lanes[prop::PRESENCE] = {1, 0, 0, 0};
    Node* parent = spec.parent ? s_->find(*spec.parent) : nullptr;
    if (parent != nullptr) {
      fresh.parent = spec.parent;
      parent->children.push_back(id);
    } else {
      s_->roots.push_back(id);
    }
    n = &s_->nodes.emplace(id, std::move(fresh)).first->second;
  } else if (n->phase.kind == Phase::Kind::Leaving) {
    n->phase = Phase{Phase::Kind::Present, n->phase.epoch + 1};
    s_->doomed.erase(std::remove(s_->doomed.begin(), s_->doomed.end(), id), s_->doomed.end());
  }
  n->frame = spec.frame;
  n->corners = spec.corners;
  n->color = spec.color;
  n->opacity = spec.opacity;
  n->transition = spec.transition;
  n->anchor = {spec.transition.enter.anchor[0], spec.transition.enter.anchor[1]};
  n->dirty = true;
}

void Scene::set_transition(NodeId id, const transition::Transition& t) {
  Node* n = s_->find(id);
  if (n != nullptr && n->phase.kind != Phase::Kind::Leaving) n->transition = t;
}

void Scene::set_ride_trailing(NodeId id, bool on) {
  if (Node* n = s_->find(id)) n->ride_trailing = on;
}

void Scene::set_frame_drawn(NodeId id, Rect frame, const LayoutAnim&, std::pair<Vec2, Vec2>) { land_frame(id, frame); }

void Scene::land_frame(NodeId id, Rect frame) {
  Node* n = s_->find(id);
  if (n == nullptr || n->frame == frame) return;
  n->frame = frame;
  n->dirty = true;
}

void Scene::land_waiting(NodeId id) {
  Node* n = s_->find(id);
  if (n != nullptr && n->phase.kind == Phase::Kind::Entering) {
    n->phase.kind = Phase::Kind::Present;
    n->dirty = true;
  }
}

void Scene::land_path(NodeId) {}  // nothing travels in an instant scene

void Scene::remove(NodeId id) {
  Node* n = s_->find(id);
  if (n == nullptr || n->phase.kind == Phase::Kind::Leaving) return;
  n->phase.kind = Phase::Kind::Leaving;
  n->dirty = true;
  s_->doomed.push_back(id);
}

void Scene::reenter(NodeId id) {
  Node* n = s_->find(id);
  if (n == nullptr || n->phase.kind != Phase::Kind::Present) return;
  ++n->phase.epoch;  // the entry plays again, and lands at once
  n->dirty = true;
}

void Scene::unmount(NodeId id) {
  s_->doomed.erase(std::remove(s_->doomed.begin(), s_->doomed.end(), id), s_->doomed.end());
  s_->remove_now(id);
}

void Scene::present() { s_->present(); }

FrameOut Scene::frame() {
  State& s = *s_;
  s.removed.erase(s.removed.begin(), s.removed.begin() + static_cast<std::ptrdiff_t>(s.removed_reported));
  s.presented.clear();
  s.present();
  // Exits land at once: every node that started leaving goes now, subtree first.
  for (NodeId id : std::exchange(s.doomed, {})) s.remove_now(id);
  s.removed_reported = s.removed.size();
  return FrameOut{s.presented, s.removed, {}, false};
}

void Scene::trace_name(NodeId, std::optional<std::string>) {}  // no motion trace is kept
void Scene::trace_namespace(NodeId, std::string) {}

}  // namespace dovu_diradi::scene
