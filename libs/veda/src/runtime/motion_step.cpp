// The motion step: the last phase of every frame step. It advances motion, retires finished
// exits, paints, holds kept elements in place, reports rectangles to the app's watchers and
// decides whether and when the next frame is needed.
#include <veda/runtime/core.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/runtime/paint/text_flights.hpp>
#include <veda/runtime/scroll/bottom.hpp>
#include <veda/runtime/scroll/mode.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/motion/loop_reasons.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <dovu_diradi/store.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <cmath>
#include <variant>

namespace veda::runtime {

namespace loop_reasons {

std::vector<std::string_view> texts(std::uint16_t reasons) {
  static constexpr std::pair<std::uint16_t, std::string_view> TEXTS[] = {
      {TRACK, "motion: a track"},
      {GROWTH, "motion: growth"},
      {SCROLL, "motion: a scroll"},
      {REVEAL, "motion: a reveal"},
      {SCALE, "motion: a scale settling"},
      {VIDEO, "motion: a video"},
      {TEXT_FLIGHT, "motion: a text flight"},
      {LIVE, "motion: a live value"},
      {LIST_FILLING, "motion: a list filling"},
      {TEXT_FILLING, "motion: text filling"},
      {ANIMATED_ICON, "motion: an animated icon"},
  };
  std::vector<std::string_view> out;
  if ((reasons & ~PAINTER) == 0) return out;
  for (const auto& [bit, text] : TEXTS)
    if ((reasons & bit) != 0) out.push_back(text);
  if (out.empty()) out.push_back("motion: unknown");
  return out;
}

}  // namespace loop_reasons

namespace {

using dovu_diradi::scene::Phase;
using Rect4 = std::array<float, 4>;
namespace act = input::action;
namespace req = scroll::requests;
using K = scroll::mode::ModeEvent::Kind;

constexpr float UNSEEN_OPACITY = 1.0f / 512.0f;
constexpr float MOVE_TOLERANCE = 0.5f;

bool ms_leaving(const dovu_diradi::scene::Scene& scene, NodeId id) {
  const auto phase = scene.phase(id);
  return phase && phase->kind == Phase::Kind::Leaving;
}

bool ms_within_half(const Rect4& a, const Rect4& b) {
  for (std::size_t k = 0; k < 4; ++k)
    if (!(std::fabs(a[k] - b[k]) <= MOVE_TOLERANCE)) return false;
  return true;
}

// What the painter drew node `i` in this frame, [x, y, w, h]; none when it was not drawn.
std::optional<Rect4> ms_painted(const paint::state::PaintState& paint, std::size_t count, std::size_t i) {
  if (paint.records.size() != count || paint.drawn.size() != count || !paint.records[i].drawn) return std::nullopt;
  const auto& r = paint.drawn[i];
  return Rect4{r.x, r.y, r.width, r.height};
}

template <class T>
void ms_remap(std::vector<T>& values, const std::vector<std::optional<std::size_t>>& remap, std::size_t kept) {
  if (values.size() != remap.size()) {
    values.clear();
    return;
  }
  std::vector<T> out(kept);
  for (std::size_t i = 0; i < remap.size(); ++i)
    if (remap[i]) out[*remap[i]] = std::move(values[i]);
  values = std::move(out);
}

// Some node at `path` or under it still moves its frame or travels.
bool ms_moving_under(const RuntimeCore& core, std::string_view path) {
  const auto& store = core.scene.store();
  for (const Node& n : core.tree.nodes) {
    const std::string_view p = n.path;
    if (p != path && !(p.size() > path.size() && p.starts_with(path) && p[path.size()] == '/')) continue;
    for (const dovu_diradi::scene::PropId prop : {dovu_diradi::scene::prop::FRAME, dovu_diradi::scene::prop::TRAVEL})
      if (const auto slot = store.find(n.id, prop); slot && store.is_active(*slot)) return true;
  }
  return false;
}

// The live node at `path`, unless it plays its exit.
std::optional<std::size_t> ms_live_at(const RuntimeCore& core, std::string_view path) {
  const auto at = core.tree.index_of_path(path);
  if (!at || core.subtree_exiting(*at)) return std::nullopt;
  return at;
}

// The nearest ancestor of node `i` that is a scroll area named `name`.
std::optional<std::size_t> ms_container(const RuntimeCore& core, std::size_t i, std::string_view name) {
  const auto& nodes = core.tree.nodes;
  for (auto p = nodes[i].parent; p; p = nodes[*p].parent)
    if (nodes[*p].path == name && core.scroll.states.contains(nodes[*p].id)) return p;
  return std::nullopt;
}

const scroll::ScrollState* ms_state_of(const RuntimeCore& core, std::string_view path) {
  const auto at = core.tree.index_of_path(path);
  if (!at) return nullptr;
  const auto it = core.scroll.states.find(core.tree.nodes[*at].id);
  return it == core.scroll.states.end() ? nullptr : &it->second;
}

constexpr std::uint8_t PINNED_TO_END = 1;

// The element's distance below its container's top, in unzoomed points; none when either is
// missing or the container is zoomed to nothing.
std::optional<float> ms_keep_distance(const RuntimeCore& core, const req::Keep& keep, std::size_t* container_out) {
  const auto element = ms_live_at(core, keep.element);
  if (!element) return std::nullopt;
  const auto container = ms_container(core, *element, keep.scroller);
  if (!container) return std::nullopt;
  const float zoom = core.tree.nodes[*container].zoom;
  if (zoom <= 0.0001f) return std::nullopt;
  if (container_out) *container_out = *container;
  const auto e = core.placed(core.tree.nodes, *element, true);
  const auto c = core.placed(core.tree.nodes, *container, true);
  return (e[1] - c[1]) / zoom;
}

}  // namespace

// --- scroll-request filters ---

void RuntimeCore::fold_opens(std::vector<req::Keep>& keeps, std::string_view container, std::size_t fold) const {
  std::erase_if(keeps, [&](const req::Keep& k) {
    if (k.scroller != container) return false;
    const auto at = tree.index_of_path(k.element);
    return at && *at < fold;
  });
}

void RuntimeCore::end_takes_over(std::vector<req::Keep>& keeps) const {
  std::erase_if(keeps, [&](const req::Keep& k) {
    if (std::find(riding_ends.begin(), riding_ends.end(), k.element) == riding_ends.end()) return false;
    const auto* state = ms_state_of(*this, k.scroller);
    return state && state->mode.tag() == PINNED_TO_END;
  });
}

void RuntimeCore::end_clamps(std::vector<req::Keep>& keeps) const {
  std::erase_if(keeps, [&](const req::Keep& k) {
    const auto element = tree.index_of_path(k.element);
    if (element && !tree.nodes[*element].parent) return true;
    const auto* state = ms_state_of(*this, k.scroller);
    if (!state || state->mode.tag() != PINNED_TO_END || !element) return false;
    const auto container = ms_container(*this, *element, k.scroller);
    if (!container) return false;
    const float zoom = std::max(tree.nodes[*container].zoom, 0.0001f);
    const float distance = (placed(tree.nodes, *element, true)[1] - placed(tree.nodes, *container, true)[1]) / zoom;
    return distance > k.view_offset + 0.5f;
  });
}

void RuntimeCore::finish_keeps(std::vector<req::Keep>& keeps) const {
  std::erase_if(keeps, [&](const req::Keep& k) { return !ms_moving_under(*this, k.element); });
}

void RuntimeCore::finish_reveals(std::vector<req::Reveal>& reveals) const {
  // A reveal holds while its area glides, or while something under the area still moves and
  // its target is still mounted there.
  std::erase_if(reveals, [&](const req::Reveal& r) {
    const auto* state = ms_state_of(*this, r.scroller);
    if (state && std::holds_alternative<scroll::ScrollMode::Glide>(state->mode.v)) return false;
    return !(ms_moving_under(*this, r.scroller) && reveal_mounted(r));
  });
}

// --- the step ---

namespace {

// Phase 4: the store keeps only the nodes the scene still holds.
void ms_prune_finished(RuntimeCore& core) {
  auto& tree = core.tree;
  tree.exit_mask.flags.clear();
  std::vector<std::optional<std::size_t>> remap(tree.nodes.size());
  std::vector<Node> kept;
  kept.reserve(tree.nodes.size());
  bool texts_left = false;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    Node& n = tree.nodes[i];
    if (core.scene.contains(n.id)) {
      remap[i] = kept.size();
      if (n.parent) n.parent = *n.parent < i ? remap[*n.parent] : std::nullopt;
      kept.push_back(std::move(n));
      continue;
    }
    if (core.pointer.prune_hover(n)) core.frame.actions.push(act::Action{act::HoverChange{n.path, false}});
    core.motion.reveals.erase(n.id);
    texts_left = texts_left || static_cast<bool>(n.text_layout);
  }
  const std::size_t count = kept.size();
  tree.nodes = std::move(kept);
  // A big text that has finished leaving would stay in the text caches until two more
  // commits came, which an idle window may never make.
  if (texts_left && core.text) core.text->release_unheld_large();
  ++tree.generation;
  tree.index.rebuild(tree.nodes);
  ms_remap(core.paint.records, remap, count);
  ms_remap(core.paint.drawn, remap, count);
  ms_remap(core.paint.shifts, remap, count);
  core.commit.memo.on_prune(remap);
  core.prune_detached_tables(false);
  // Layers fall back to tree order until painting orders them again.
  core.paint.order.clear();
  core.paint.anchor_raised.clear();
  // Last frame's paint is indexed by the old tree: nothing of it is copied.
  core.paint.keep.frame_key.reset();
  core.frame.subscribe_live(tree.nodes, core.scene, core.clock,
                            commit::prune::tallied(core.tree_facts, commit::prune::share::LIVE));
}

// Phase 12, one pass over the keeps: each kept element goes back to its recorded distance
// below its container's top. True when some offset moved.
bool ms_hold_keeps(RuntimeCore& core) {
  bool moved = false;
  for (const req::Keep& keep : core.scroll.requests.keeps) {
    std::size_t container = 0;
    const auto now = ms_keep_distance(core, keep, &container);
    if (!now) continue;
    const float drift = *now - keep.view_offset;
    if (!(std::fabs(drift) >= 1.0f / 64.0f)) continue;
    const Node& area = core.tree.nodes[container];
    auto& state = core.scroll.states[area.id];
    const double target = std::clamp(state.offset_y + drift, 0.0, std::max(state.max_y, 0.0));
    if (std::fabs(target - state.offset_y) < 0.00001) continue;
    const bool down = target > state.offset_y;
    state.offset_y = target;
    // A running wheel curve keeps its mode; otherwise a downward drift onto a sticking end
    // pins, anything else rests.
    if (!std::holds_alternative<scroll::ScrollMode::Wheel>(state.mode.v)) {
      const bool sticks = area.cold.present() && area.cold->rare.scroll_mode == std::uint8_t{1};
      scroll::mode::step(state.mode, down && sticks && target >= state.max_y - 0.5 ? K::Pin : K::Rest);
    }
    scroll::mode::step(state.mode, K::Driven);
    moved = true;
  }
  return moved;
}

// Phase 15 for one watched node: at its end within the handler's threshold, or while the
// tail it names is taller than that.
bool ms_report_end(RuntimeCore& core, std::size_t area, scroll::ScrollState& state) {
  const auto& nodes = core.tree.nodes;
  const Node& n = nodes[area];
  std::optional<float> tail;
  if (const auto& key = n.handlers->at_bottom_tail) {
    const std::string_view path = n.path;
    for (std::size_t i = area + 1; i < nodes.size(); ++i) {
      const std::string_view p = nodes[i].path;
      if (nodes[i].key == *key && p.size() > path.size() + 1 && p.starts_with(path) && p[path.size()] == '/')
        tail = nodes[i].rect[3] - nodes[i].rect[1];
    }
  }
  const bool at_end = !scroll::bottom::away(state, n.handlers->at_bottom_threshold, tail);
  const auto now = at_end ? scroll::AtBottomReport::AtBottom : scroll::AtBottomReport::Away;
  if (state.at_bottom == now) return false;
  state.at_bottom = now;
  core.frame.actions.push(act::Action{act::AtBottom{n.path, at_end}});
  return true;
}

bool ms_visible(const Rect4& r, const Rect4& region) {
  const float w = std::min(r[0] + r[2], region[0] + region[2]) - std::max(r[0], region[0]);
  const float h = std::min(r[1] + r[3], region[1] + region[3]) - std::max(r[1], region[1]);
  if (!(w > 0 && h > 0)) return false;
  const float node_area = r[2] * r[3], region_area = region[2] * region[3];
  return w * h >= 0.5f * std::min(node_area, region_area);
}

}  // namespace

const types::TreeFacts& RuntimeCore::handler_facts() {
  auto& f = tree_facts;
  const types::TreeStamp stamp = tree_stamp();
  if (f.handlers_for == stamp) return f;
  // Pruning takes them with the tree summary; this is for a list it has not seen.
  commit::prune::clear_handler_facts(f);
  const auto& nodes = tree.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) commit::prune::note_handlers(f, nodes[i], static_cast<std::uint32_t>(i));
  f.handlers_for = stamp;
  return f;
}

bool RuntimeCore::step_motion(driver::AppDriver& app, bool snap, double dt) {
  namespace lr = loop_reasons;
  auto& nodes = tree.nodes;
  auto& store = scene.store();

  // 1. Clock. The presented list is this step's: nothing else empties it.
  presented_nodes.clear();
  const double scaled = dt * static_cast<double>(time_scale);
  motion.scroll_time = motion.early_time + static_cast<float>(scaled);
  motion.early_time = 0;
  last_scaled_interval = scaled;
  motion_clock += scaled;
  scene.set_time(motion_clock);
  if (scene.trace() != nullptr)
    for (const Node& n : nodes) {
      scene.trace_name(n.id, n.key);
      scene.trace_namespace(n.id, n.path);
    }
  motion.step_loops_into_scene(nodes, nodes.size(), tree.index, scene, reduced_motion);

  // 2. Exits nobody sees end at once.
  if (unseen_exits && paint.records.size() == nodes.size() && scene.any_leaving()) {
    std::vector<std::uint8_t> drew;
    bool computed = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const NodeId id = nodes[i].id;
      const auto& record = paint.records[i];
      if (!(record.opacity < UNSEEN_OPACITY || !record.drawn) || !ms_leaving(scene, id) || scene.travelling(id))
        continue;
      if (std::any_of(motion.landing.begin(), motion.landing.end(), [&](const auto& l) { return l.first == id; }))
        continue;
      if (!computed) {
        drew_nothing(drew);
        computed = true;
      }
      if (i < drew.size() && drew[i] != 0) scene.unmount(id);
    }
  }

  // 3. Scene frame.
  dovu_diradi::scene::FrameOut out;
  scene.frame(out);
  ++frame_counter;
  bool running = out.running;
  std::optional<double> scene_wait;
  if (running)
    if (const auto wait = store.waiting_until()) {
      running = false;
      scene_wait = *wait;
    }

  // 4. Finished exits leave the store before anything paints them.
  if (!out.removed.empty()) ms_prune_finished(*this);

  // 5. Flights that landed let go; the launches keep only what still lands.
  if (!motion.landing.empty() && motion.prune_landed_flights(scene)) {
    motion.launches.step(motion::flights::events::Retain{motion.landing});
    paint.order.clear();
  }

  // 6. Growth, scroll, reveals.
  const bool growth_moved = step_growth(static_cast<float>(scaled));
  const bool scroll_moved = step_scroll_by(static_cast<float>(scaled), false);
  std::optional<double> scroll_timer;
  for (auto& [id, state] : scroll.states) {
    auto& pulse = state.jump_pulse;
    if (pulse.active == 0) continue;
    if (pulse.until <= clock + 0.000001) pulse.active = 0;
    else scroll_timer = std::min(scroll_timer.value_or(pulse.until), pulse.until);
  }
  const bool reveal_running = motion.reveals_active(scene);
  std::uint16_t reasons = (running ? lr::TRACK : 0) | (growth_moved ? lr::GROWTH : 0) |
                          (scroll_moved ? lr::SCROLL : 0) | (reveal_running ? lr::REVEAL : 0);

  // 7. Scroll watchers hear about positions that changed.
  step_scroll_watches(snap || reduced_motion);

  // 8. The scene's answer stands.
  const bool motion_busy = running || growth_moved || scroll_moved || reveal_running;
  for (const auto& shown : out.presented) presented_nodes.push_back(shown.id);

  // 10. Exit mask.
  rebuild_exit_mask();
  // Visibility watchers and live-rectangle sources do not raise the tree's watcher flag.
  const auto& facts = handler_facts();
  const bool visibility_watched = facts.visibility_watched, live_rects = facts.live_rects,
             rects_watched = facts.rects_watched;

  // 11. First paint.
  bool painter_asked = build(app);

  // 12. Keeps: at most three passes, a repaint after each that moved something.
  auto& requests = scroll.requests;
  if (!requests.keeps.empty() || !requests.reveals.empty()) {
    for (int pass = 0; pass < 3; ++pass) {
      if (!riding_ends.empty()) end_takes_over(requests.keeps);
      const bool moved = ms_hold_keeps(*this);
      end_clamps(requests.keeps);
      if (!moved) break;
      painter_asked |= build(app);
    }
    if (!requests.keeps.empty() || !requests.reveals.empty()) {
      finish_keeps(requests.keeps);
      finish_reveals(requests.reveals);
    }
  }
  // Text flights draw over the last build of the frame.
  paint::text_flights::draw_text_flights(*this);

  // 13. Live rectangles.
  bool live_rect_asked = false;
  if (tree.summary.watchers != 0 || live_rects) {
    bool notified = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (!n.handlers || !n.handlers->live_source || subtree_exiting(i)) continue;
      const auto shown = ms_painted(paint, nodes.size(), i);
      if (!shown) continue;
      auto& source = *n.handlers->live_source;
      if (source.value() == *shown) continue;
      source.jump(*shown);
      notified = true;
    }
    if (notified) {
      const auto& live = frame.live;
      if (live.state == motion::live_latch::BUSY || (live.state > motion::live_latch::BUSY && live.held != 0))
        live_rect_asked = true;
      else if (live.state != motion::live_latch::HIDDEN && live.wake)
        live_rect_asked = (live.wake->flags.load(std::memory_order_acquire) & 1) != 0;
    }
  }

  // 15. End reports.
  for (const std::uint32_t i : handler_facts().at_bottom) {
    const Node& n = nodes[i];
    if (subtree_exiting(i)) continue;
    if (auto it = scroll.states.find(n.id); it != scroll.states.end()) ms_report_end(*this, i, it->second);
  }

  // 16. Rectangle watchers.
  const bool settled = layout_settle.settled != 0;
  // Without a watcher a report pass would only empty what it kept.
  if (rects_watched || !rect_reports.window.empty()) report_rects(settled, false);
  if (rects_watched || !rect_reports.screen.empty()) report_rects(settled, true);

  // 17. Drawn reports.
  bool drawn_queued = false;
  if (tree.summary.watchers != 0 || !reported_drawn.empty()) {
    auto old = std::exchange(reported_drawn, {});
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (!n.handlers || !n.handlers->on_drawn_layout || subtree_exiting(i)) continue;
      const auto shown = ms_painted(paint, nodes.size(), i);
      if (!shown) continue;
      const auto before = old.find(n.id);
      if (rect_springing(i)) {
        if (before != old.end()) reported_drawn.insert(*before);
        continue;
      }
      const Rect4 laid = placed(nodes, i, true);
      if (before != old.end() && ms_within_half(before->second.first, *shown)) {
        reported_drawn.insert(*before);
        continue;
      }
      const bool layout_same = before != old.end() && ms_within_half(before->second.second, laid);
      reported_drawn[n.id] = {*shown, laid};
      if (settled) continue;
      frame.actions.retain([&](const act::Queued& q) {
        const auto* d = std::get_if<act::DrawnLayoutTx>(&q.action.v);
        return d == nullptr || d->path != n.path;
      });
      frame.actions.push(act::Action{act::DrawnLayoutTx{n.path, *shown, layout_same}});
      drawn_queued = true;
    }
  }

  // 18. Visibility reports.
  bool visible_queued = false;
  if (tree.summary.watchers != 0 || visibility_watched || !reported_visible.empty()) {
    Rect4 region{0, 0, viewport[0], viewport[1]};
    if (visible_area) {
      region[1] = (*visible_area)[0];
      region[3] = (*visible_area)[1] > 0 ? (*visible_area)[1] : viewport[1];
    }
    auto old = std::exchange(reported_visible, {});
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (!n.handlers || !n.handlers->on_visible || subtree_exiting(i)) continue;
      const auto shown = ms_painted(paint, nodes.size(), i);
      if (!shown) continue;
      const bool visible = ms_visible(*shown, region);
      const auto before = old.find(n.id);
      reported_visible[n.id] = visible;
      if (before != old.end() ? before->second == visible : !visible) continue;
      frame.actions.retain([&](const act::Queued& q) {
        const auto* v = std::get_if<act::Visible>(&q.action.v);
        return v == nullptr || v->path != n.path;
      });
      frame.actions.push(act::Action{act::Visible{n.path, visible}});
      visible_queued = true;
    }
  }
  tree.exit_mask.flags.clear();

  // 19. Rewind.
  motion.record_rewind(nodes, paint, {}, clock, viewport[0], viewport[1]);

  // 20. Result and wake. A visible loop that runs keeps frames coming through the paint.
  painter_asked = painter_asked || paint.loop_frames;
  if (painter_asked) reasons |= lr::PAINTER;
  // An animated icon's running frame wants the next now; a held one waits for its change.
  const auto& icons = paint.content;
  const bool icon_asked = time_scale > 0 && (icons.icon_owed || (icons.icon_frames && !icons.icon_deadline));
  if (icons.icon_frames) reasons |= lr::ANIMATED_ICON;
  motion.loop_reasons = reasons;
  const bool another =
      painter_asked || drawn_queued || visible_queued || live_rect_asked || motion_busy || icon_asked;
  const auto painter_wait = std::exchange(painter_deadline, std::nullopt);
  if (frame.live.state != motion::live_latch::HIDDEN && time_scale > 0) {
    const double k = static_cast<double>(time_scale);
    auto offer = [&](double wall, double at_motion) {
      if (!next_wake || wall < next_wake->first) next_wake = std::pair{wall, at_motion};
    };
    auto from_motion = [&](double m) { offer(clock + std::max(m - motion_clock, 0.0) / k, m); };
    if (scene_wait) {
      from_motion(*scene_wait);
      wake_pending = true;
    }
    if (painter_wait) from_motion(*painter_wait);
    if (icons.icon_deadline) {
      from_motion(*icons.icon_deadline);
      wake_pending = true;
    }
    if (scroll_timer) {
      offer(*scroll_timer, motion_clock + k * std::max(*scroll_timer - clock, 0.0));
      wake_pending = true;
    }
  }
  return another;
}

}  // namespace veda::runtime
