// Shared-element flights: matches between trees, launches of captured text positions, and
// text flights captured before a commit.
#include <veda/runtime/motion/tracks.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/paint/state.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/store.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace veda::runtime::motion::flights {

namespace {

using dovu_diradi::scene::prop::TRAVEL;

// Travel progress per axis and its velocity; (1, 1) and zero when the node's travel rests.
struct FlTravel {
  Vec2 p{1, 1};
  Vec2 v;
  bool animating = false;
};

FlTravel fl_travel(const dovu_diradi::scene::Scene& scene, NodeId node) {
  FlTravel t;
  const auto& store = scene.store();
  if (!store.is_animating(node, TRAVEL)) return t;
  t.animating = true;
  if (const auto p = store.get<Vec2>(node, TRAVEL)) t.p = *p;
  if (const auto v = store.sample_velocity<Vec2>(node, TRAVEL)) t.v = *v;
  return t;
}

NodeId fl_node_of(const Launch& l) {
  if (const auto* a = std::get_if<Armed>(&l)) return a->node;
  if (const auto* f = std::get_if<Launched>(&l)) return f->node;
  return 0;
}

bool fl_flying_or_armed(const Launch& l, NodeId node) {
  return !std::holds_alternative<Captured>(l) && fl_node_of(l) == node;
}

}  // namespace

std::pair<Vec2, Vec2> Launched::blend(const dovu_diradi::scene::Scene& scene) const {
  if (!sampled) return {};
  const FlTravel t = fl_travel(scene, node);
  const Vec2 offset{(1 - t.p.x) * (start.x - last_target.x), (1 - t.p.y) * (start.y - last_target.y)};
  const Vec2 velocity{t.v.x * (last_target.x - start.x) + t.p.x * target_velocity.x,
                      t.v.y * (last_target.y - start.y) + t.p.y * target_velocity.y};
  return {offset, velocity};
}

Vec2 Launched::carried(const dovu_diradi::scene::Scene& scene) const {
  const FlTravel t = fl_travel(scene, node);
  const Vec2 r = t.animating ? Vec2{1 - t.p.x, 1 - t.p.y} : Vec2{};
  const auto part = [](float amount, float left, float span) {
    return span <= 1e-4f ? 0.0f : amount * std::clamp(left / span, 0.0f, 1.0f);
  };
  const Vec2 b = blend(scene).first;
  return {b.x + part(carry.x, r.x, carry_span.x), b.y + part(carry.y, r.y, carry_span.y)};
}

std::vector<LaunchEffect> Launches::step(const LaunchEvent& event) {
  std::vector<LaunchEffect> out;
  if (const auto* e = std::get_if<events::Launch>(&event)) {
    const auto captured = std::find_if(list.begin(), list.end(), [&](const Launch& l) {
      const auto* c = std::get_if<Captured>(&l);
      return c != nullptr && c->generation == e->entry.generation;
    });
    if (captured == list.end()) return out;
    list.erase(captured);
    std::erase_if(list, [&](const Launch& l) { return fl_flying_or_armed(l, e->entry.node); });
    Launched flying = e->entry;
    flying.sampled = false;
    list.emplace_back(flying);
  } else if (const auto* e = std::get_if<events::Capture>(&event)) {
    list.emplace_back(Captured{e->name, e->position, ++generation});
  } else if (std::holds_alternative<events::List>(event)) {
    for (const Launch& l : list)
      if (const auto* c = std::get_if<Captured>(&l)) out.push_back({c->name, c->position, c->generation});
  } else if (const auto* e = std::get_if<events::Cancel>(&event)) {
    std::erase_if(list, [&](const Launch& l) {
      const auto* c = std::get_if<Captured>(&l);
      return c != nullptr && c->generation == e->generation;
    });
  } else if (const auto* e = std::get_if<events::Arm>(&event)) {
    std::erase_if(list, [&](const Launch& l) {
      const auto* a = std::get_if<Armed>(&l);
      return a != nullptr && a->node == e->node;
    });
    const bool taken =
        std::any_of(list.begin(), list.end(), [&](const Launch& l) { return fl_flying_or_armed(l, e->node); });
    if (e->flag && !taken) list.emplace_back(Armed{e->node, ++generation});
  } else if (const auto* e = std::get_if<events::Retain>(&event)) {
    std::erase_if(list, [&](const Launch& l) {
      if (std::holds_alternative<Captured>(l)) return false;
      const NodeId node = fl_node_of(l);
      return std::none_of(e->nodes.begin(), e->nodes.end(), [&](const auto& kept) { return kept.first == node; });
    });
  }
  return out;
}

const Launched* Launches::launched(NodeId node) const {
  for (const Launch& l : list)
    if (const auto* f = std::get_if<Launched>(&l); f != nullptr && f->node == node) return f;
  return nullptr;
}

std::pair<Vec2, Vec2> Launches::restart(const dovu_diradi::scene::Scene& scene, NodeId node) {
  Launched* flying = nullptr;
  for (Launch& l : list)
    if (auto* f = std::get_if<Launched>(&l); f != nullptr && f->node == node) flying = f;
  if (flying == nullptr) return {};
  if (flying->sampled) {
    // What is left of the correction goes on as carry; the flight restarts from the target.
    const FlTravel t = fl_travel(scene, node);
    const Vec2 carry = flying->carried(scene);
    flying->carry = carry;
    flying->carry_span = t.animating ? Vec2{1 - t.p.x, 1 - t.p.y} : Vec2{};
    flying->start = flying->last_target;
  }
  return flying->blend(scene);
}

Vec2 Launches::offset_fix(const dovu_diradi::scene::Scene& scene, NodeId node, Vec2 target, std::uint64_t token) {
  Launched* flying = nullptr;
  for (Launch& l : list)
    if (auto* f = std::get_if<Launched>(&l); f != nullptr && f->node == node) flying = f;
  if (flying == nullptr) return {};
  const double now = scene.time();
  if (flying->sampled && flying->last_token == token && flying->last_time < now) {
    const auto dt = static_cast<float>(now - flying->last_time);
    flying->target_velocity = {(target.x - flying->last_target.x) / dt, (target.y - flying->last_target.y) / dt};
  }
  flying->sampled = true;
  flying->last_target = target;
  flying->last_time = now;
  flying->last_token = token;
  const FlTravel t = fl_travel(scene, node);
  if (!t.animating) return {};
  return {(1 - t.p.x) * (flying->start.x - target.x), (1 - t.p.y) * (flying->start.y - target.y)};
}

}  // namespace veda::runtime::motion::flights

namespace veda::runtime::motion::tracks {

namespace {

using dovu_diradi::scene::Phase;
using dovu_diradi::scene::Scene;
using dovu_diradi::value::Rect;
using dovu_diradi::value::Vec2;
using paint::state::PaintRecord;
using paint::state::PaintState;
using types::Node;

constexpr dovu_diradi::scene::PropId FL_COLOR = 64;
constexpr std::uint8_t FL_CLASS_COLOR = 5;
constexpr std::uint8_t FL_CLASS_OPACITY = 3;
constexpr std::pair<float, float> FL_DEFAULT_SPRING{0.4f, 0.0f};

// Flights start nothing new: a commit marked as not animating, a reset motion level or
// reduced motion.
bool fl_suppressed(const el::tx::Tx& tx, bool not_animating, bool reduced_motion) {
  return not_animating || tx.commit_mode >= 3 || reduced_motion;
}

// The transaction's spring; `own` stands for the element's (-2).
dovu_diradi::spring::Spring fl_spring(const el::tx::Tx& tx, std::pair<float, float> own) {
  const std::pair<float, float> s =
      tx.motion_choice == -1 ? tx.first_spring : tx.motion_choice == -2 ? own : tx.second_spring;
  return dovu_diradi::spring::Spring{s.first, s.second};
}

// (1e-6, 0) gives instant curves.
dovu_diradi::scene::LayoutAnim fl_layout(dovu_diradi::spring::Spring s) {
  return dovu_diradi::scene::LayoutAnim::springs(s);
}

Rect fl_laid_out(const Node& n) { return Rect{n.local[0], n.local[1], n.local[2], n.local[3]}; }

bool fl_shows_text(const Node& n) {
  return n.text && !n.text->text.empty() && n.hidden == 0 && static_cast<bool>(n.text_layout);
}

// The visible text rectangle (x, y, width, height) of a node that shows text.
std::array<float, 4> fl_text_extent(const Node& n, float scale) {
  const std::array<float, 4> box{n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
  return commit::text_layout::text_extent(n, *n.text, *n.text_layout, box, std::max(scale, 1e-3f)).first;
}

// The first keyed node in tree order that a source name picks.
const Node* fl_source(const std::vector<Node>& nodes, std::string_view name) {
  for (const Node& n : nodes)
    if (n.moved == 0 && n.key && flight::selects(name, n.path, std::string_view(*n.key))) return &n;
  return nullptr;
}

std::size_t fl_subtree_end(const std::vector<Node>& nodes, std::size_t at) {
  std::size_t end = at + 1;
  while (end < nodes.size() && nodes[end].parent && *nodes[end].parent >= at) ++end;
  return end;
}

// The previous tree's positions by id (which also index the last frame's paint records),
// built when first needed.
struct FlOldIndex {
  const std::vector<Node>& old_nodes;
  std::unordered_map<NodeId, std::size_t, NodeHash> at;
  bool built = false;

  std::optional<std::size_t> find(NodeId id) {
    if (!built) {
      at.reserve(old_nodes.size());
      for (std::size_t i = 0; i < old_nodes.size(); ++i)
        if (old_nodes[i].moved == 0) at.emplace(old_nodes[i].id, i);
      built = true;
    }
    const auto it = at.find(id);
    if (it == at.end()) return std::nullopt;
    return it->second;
  }
};

const PaintRecord* fl_record(const PaintState& paint, std::optional<std::size_t> old_index) {
  if (!old_index || *old_index >= paint.records.size()) return nullptr;
  const PaintRecord& r = paint.records[*old_index];
  return r.drawn ? &r : nullptr;
}

// The paint record of the nearest painted ancestor of new node `at`, or none.
const PaintRecord* fl_painted_ancestor(const std::vector<Node>& new_nodes, std::size_t at, const PaintState& paint,
                                       FlOldIndex& old) {
  if (paint.records.empty()) return nullptr;
  for (std::optional<std::size_t> p = new_nodes[at].parent; p; p = new_nodes[*p].parent)
    if (const PaintRecord* r = fl_record(paint, old.find(new_nodes[*p].id))) return r;
  return nullptr;
}

}  // namespace

void MotionState::capture_flights(const std::vector<Node>& nodes, const PaintState& paint, rivi_rodu::TextSystem&,
                                  el::tx::Tx& tx, float scale, std::array<float, 2> viewport, double motion_clock) {
  (void)paint;  // its colour encoding serves the glyph instances, which no capture emits yet
  const float s = std::max(scale, 1e-3f);
  for (auto& [source, target] : std::exchange(tx.text_flights, {})) {
    const Node* n = fl_source(nodes, source);
    if (n == nullptr || !fl_shows_text(*n)) continue;
    const std::array<float, 4> extent = fl_text_extent(*n, s);
    // The paint state keeps no clip records, so the screen clip is the viewport's.
    const float x0 = std::max(extent[0], 0.0f), y0 = std::max(extent[1], 0.0f);
    const float x1 = std::min(extent[0] + extent[2], viewport[0]);
    const float y1 = std::min(extent[1] + extent[3], viewport[1]);
    if (!(x1 > x0) || !(y1 > y0)) continue;
    // Secure text never leaves its element, not even as a flight's copy.
    std::string text = n->text->secure ? std::string() : n->text->text;
    text_flights.push_back(
        flight::TextFlight::make(target, std::move(text), extent, {x0, y0, x1, y1}, {}, s, motion_clock));
  }
  for (auto& [source, name] : std::exchange(tx.launch_captures, {})) {
    const Node* n = fl_source(nodes, source);
    if (n == nullptr || !n->text || !n->text_layout) continue;
    const std::array<float, 4> extent = fl_text_extent(*n, s);
    launches.step(flights::events::Capture{name, Vec2{extent[0], extent[1]}});
  }
}

void MotionState::match_elements(const types::TreeState& tree, const PaintState& paint, Scene& scene,
                                 std::vector<std::string>* warnings, const std::vector<Node>& new_nodes,
                                 const std::vector<SharedCandidate>& candidates, const el::tx::Tx& tx,
                                 bool not_animating, bool reduced_motion) {
  // The last element in tree order wins an id.
  std::unordered_map<std::string_view, std::size_t> by_id;  // id -> position in candidates
  by_id.reserve(candidates.size());
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!candidates[c].id || candidates[c].index >= new_nodes.size()) continue;
    const std::string_view id = *candidates[c].id;
    const auto [it, fresh] = by_id.try_emplace(id, c);
    if (fresh) continue;
    if (candidates[it->second].index < candidates[c].index) it->second = c;
    if (warnings != nullptr)
      warnings->push_back(fmt::format(
          "duplicate matched id {:?}: the last element in tree order is matched; give each element its own id", id));
  }

  // The new list in tree order; the previous one is what flies from.
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (node index, candidate)
  order.reserve(by_id.size());
  for (const auto& [id, c] : by_id) order.emplace_back(candidates[c].index, c);
  std::sort(order.begin(), order.end());
  std::vector<std::pair<zevo_zovi::Rc<std::string>, NodeId>> next;
  next.reserve(order.size());
  for (const auto& [index, c] : order) next.emplace_back(candidates[c].id, new_nodes[index].id);
  std::vector<std::pair<zevo_zovi::Rc<std::string>, NodeId>> previous = std::exchange(matched, std::move(next));

  if (fl_suppressed(tx, not_animating, reduced_motion)) return;

  // Newest first.
  FlOldIndex old{tree.nodes, {}, false};
  for (std::size_t k = previous.size(); k-- > 0;) {
    const auto& [id_text, old_id] = previous[k];
    if (!id_text) continue;
    const auto hit = by_id.find(std::string_view(*id_text));
    if (hit == by_id.end()) continue;
    const SharedCandidate& cand = candidates[hit->second];
    if (!cand.entering) continue;
    const std::size_t at = cand.index;
    const Node& fresh = new_nodes[at];
    if (fresh.id == old_id || tree.index.get(old_id)) continue;
    const auto old_phase = scene.phase(old_id);
    if (!old_phase || old_phase->kind == Phase::Kind::Leaving) continue;

    // Both sides measured in the content of their parents as the last frame drew them.
    Vec2 old_side;
    const std::optional<std::size_t> old_at = old.find(old_id);
    if (old_at) {
      const Node& was = tree.nodes[*old_at];
      if (was.parent)
        if (const PaintRecord* r = fl_record(paint, *was.parent)) old_side = r->content_offset;
      if (*old_at < paint.shifts.size()) old_side.y += paint.shifts[*old_at];
    }
    Vec2 new_side;
    if (const PaintRecord* r = fl_painted_ancestor(new_nodes, at, paint, old)) new_side = r->content_offset;

    // The old node's looks, read before the scene lets it go.
    zevo_zovi::Color old_color = old_at ? tree.nodes[*old_at].visual.background : fresh.visual.background;
    if (scene.store().find(old_id, FL_COLOR))
      if (const auto c = scene.get_color(old_id, FL_COLOR)) old_color = *c;
    std::optional<float> old_opacity;
    if (const auto slot = scene.slot(old_id)) {
      if (const auto o = scene.store().get<float>(old_id, dovu_diradi::scene::prop::OPACITY)) old_opacity = *o;
      else if (const auto b = scene.base(*slot, dovu_diradi::scene::prop::OPACITY)) old_opacity = (*b)[0];
    }

    const dovu_diradi::spring::Spring spring = fl_spring(tx, cand.spring.value_or(FL_DEFAULT_SPRING));
    const dovu_diradi::curve::Anim timing = dovu_diradi::scene::phase::timing_of(spring, 0);
    // The new node starts at the old one's geometry.
    scene.match_geometry_offset(old_id, fresh.id, fl_layout(spring),
                                Vec2{old_side.x - new_side.x, old_side.y - new_side.y});
    // Colour; no element declares a colour transition of its own yet.
    const zevo_zovi::Color new_color = fresh.visual.background;
    if (!(old_color == new_color)) {
      scene.set(fresh.id, FL_COLOR, FL_CLASS_COLOR, old_color);
      scene.animate(fresh.id, FL_COLOR, FL_CLASS_COLOR, new_color, timing);
    }
    // Opacity, unless the element animates its own.
    const bool own_opacity = fresh.cold.present() && static_cast<bool>(fresh.cold->rare.opacity_motion);
    if (old_opacity && *old_opacity != fresh.visual.opacity && !own_opacity) {
      scene.set(fresh.id, dovu_diradi::scene::prop::OPACITY, FL_CLASS_OPACITY, *old_opacity);
      scene.animate(fresh.id, dovu_diradi::scene::prop::OPACITY, FL_CLASS_OPACITY, fresh.visual.opacity, timing);
    }
    // The subtree arrives with its flying parent.
    const std::size_t end = fl_subtree_end(new_nodes, at);
    for (std::size_t j = at + 1; j < end; ++j) scene.enter_now(new_nodes[j].id);
    // It lands where it is laid out now, and may arm a launch.
    std::erase_if(landing, [&](const auto& e) { return e.first == fresh.id; });
    landing.emplace_back(fresh.id, fl_laid_out(fresh));
    launches.step(flights::events::Arm{fresh.id, tx.arm});
  }
}

void MotionState::launch_elements(const types::TreeState& tree, const PaintState& paint, Scene& scene,
                                  const std::vector<Node>& new_nodes, const el::tx::Tx& tx, bool not_animating,
                                  float scale, bool reduced_motion) {
  const std::vector<flights::LaunchEffect> captures = launches.step(flights::events::List{});
  if (captures.empty()) return;
  if (fl_suppressed(tx, not_animating, reduced_motion)) {
    for (const auto& c : captures) launches.step(flights::events::Cancel{c.generation});
    return;
  }
  const float s = std::max(scale, 1e-3f);
  const dovu_diradi::spring::Spring spring = fl_spring(tx, FL_DEFAULT_SPRING);
  FlOldIndex old{tree.nodes, {}, false};
  for (const flights::LaunchEffect& c : captures) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < new_nodes.size() && !at; ++i)
      if (new_nodes[i].moved == 0 && new_nodes[i].named(c.name)) at = i;
    if (!at) {
      launches.step(flights::events::Cancel{c.generation});
      continue;
    }
    const Node& n = new_nodes[*at];
    const auto phase = scene.phase(n.id);
    if (old.find(n.id) && !(phase && phase->kind == Phase::Kind::Leaving)) {
      launches.step(flights::events::Cancel{c.generation});  // only new or re-entering elements fly
      continue;
    }
    // Where the text sits inside the launched node.
    Vec2 text_offset;
    const std::size_t end = fl_subtree_end(new_nodes, *at);
    for (std::size_t j = *at; j < end; ++j)
      if (fl_shows_text(new_nodes[j])) {
        const std::array<float, 4> extent = fl_text_extent(new_nodes[j], s);
        text_offset = {extent[0] - n.rect[0], extent[1] - n.rect[1]};
        break;
      }
    Vec2 o, q, content;
    float k = 1;
    if (const PaintRecord* r = fl_painted_ancestor(new_nodes, *at, paint, old)) {
      o = r->window_origin;
      q = r->layout_origin;
      k = r->scale != 0 ? r->scale : 1;
      content = r->content_offset;
    }
    // From the captured window point into the layout the node is placed in.
    const Rect laid = fl_laid_out(n);
    const Rect from{(c.position.x - o.x) / k + q.x - text_offset.x - content.x,
                    (c.position.y - o.y) / k + q.y - text_offset.y - content.y, laid.width, laid.height};
    scene.launch(n.id, from, fl_layout(spring));
    std::erase_if(landing, [&](const auto& e) { return e.first == n.id; });
    landing.emplace_back(n.id, laid);
    flights::Launched flying;
    flying.node = n.id;
    flying.start = content;
    flying.generation = c.generation;
    launches.step(flights::events::Launch{flying});
  }
}

void MotionState::landing_flights(const Scene& scene, float tolerance, std::vector<NodeId>& landed) const {
  landed.clear();
  for (const auto& [node, rect] : landing) {
    const auto lead = scene.path_lead(node);
    if (!lead) continue;
    Vec2 o{(*lead)[0], (*lead)[1]};
    Vec2 w{(*lead)[2], (*lead)[3]};
    if (const flights::Launched* f = launches.launched(node)) {
      const auto [bo, bv] = f->blend(scene);
      o = {o.x + bo.x, o.y + bo.y};
      w = {w.x + bv.x - f->target_velocity.x, w.y + bv.y - f->target_velocity.y};
    }
    const float off = std::max(std::fabs(o.x), std::fabs(o.y));
    const float per_frame = std::max(std::fabs(w.x), std::fabs(w.y)) / 60.0f;
    if (off <= tolerance && per_frame <= tolerance) landed.push_back(node);
  }
}

}  // namespace veda::runtime::motion::tracks
