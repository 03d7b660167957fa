// Hover tracking: the hover target, the hover chain of elements with hover-change handlers
// and their delays. Only actions are queued here; handlers run in the next frame step.
#include <veda/runtime/core.hpp>

#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/prune.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>

#include <algorithm>

namespace veda::runtime {
namespace {

namespace act = input::action;

bool hv_tracks(const Node& n) { return n.handlers && n.handlers->on_hover_change; }

bool hv_delayed(const Node& n) {
  return n.handlers && (n.handlers->hover_enter_delay != 0 || n.handlers->hover_leave_delay != 0);
}

// Whether `path` is `of` or an ancestor path of it.
bool hv_at_or_above(std::string_view path, std::string_view of) {
  return of == path || (of.size() > path.size() && of.starts_with(path) && of[path.size()] == '/');
}

// The interaction amounts in the motion scene, and their value classes.
constexpr dovu_diradi::scene::PropId HV_HOVER = 73, HV_PRESS = 74, HV_PRESS_SCALE = 79;
constexpr std::uint8_t HV_UNIT_CLASS = 3, HV_SCALE_CLASS = 1;

// `Visual::box`, where the store-wide scans can inline it.
const el::visual::VisualBox& hv_box(const Node& n) {
  static const el::visual::VisualBox zero{};
  return n.visual.shared ? *n.visual.shared : zero;
}

bool hv_hover_look(const Node& n) { return hv_box(n).hover_color.a > 0; }
// A hover decision to make: a hover look, or hover that follows focus.
bool hv_hover_amount(const Node& n) { return hv_hover_look(n) || hv_box(n).hover_with_focus; }
bool hv_press_look(const Node& n) { return hv_box(n).press_color.a > 0; }
// A press amount to animate: a press colour, or a look painted from the amount itself.
bool hv_press_amount(const Node& n) { return hv_press_look(n) || hv_box(n).press_visual; }

bool hv_enabled(const RuntimeCore& core, std::size_t i) {
  const bool masked = core.keyboard.modal && (i >= core.keyboard.modal->mask.size() || !core.keyboard.modal->mask[i]);
  return core.tree.nodes[i].hidden == 0 && !masked;
}

// From `at` on, the first record whose box holds the point, else the list's end. Without
// turned nodes the scan calls nothing, so it runs in registers; with them a record is tested
// through its node's turn.
std::size_t hv_next_holding(const RuntimeCore& core, std::size_t at, float x, float y) {
  const auto& hits = core.hit.targets;
  const input::hit::Hit* h = hits.data();
  if (!core.hit.turns.empty()) {
    while (at < hits.size() && !core.hit_contains_turned(h[at].node, h[at].box, x, y)) ++at;
    return at;
  }
  while (at < hits.size() && !input::hit::box_contains(h[at].box, x, y)) ++at;
  return at;
}

// Whether the first node in store order of each path has a hover delay, found in one pass
// over the store for all of them; a path without a node has none. Paths are told apart by
// length and last byte before they are compared whole.
std::vector<std::uint8_t> hv_first_delayed(const RuntimeCore& core, const std::vector<const std::string*>& paths) {
  std::vector<std::uint8_t> delayed(paths.size(), 0), found(paths.size(), 0);
  // A tree without delays needs no search.
  if (core.tree.summary.hover_delays == 0) return delayed;
  std::size_t open = paths.size();
  for (const Node& n : core.tree.nodes) {
    if (open == 0) break;
    const std::string& path = n.path;
    for (std::size_t k = 0; k < paths.size(); ++k) {
      const std::string& p = *paths[k];
      if (found[k] != 0 || p.size() != path.size()) continue;
      if (!p.empty() && (p.back() != path.back() || p != path)) continue;
      found[k] = 1;
      delayed[k] = hv_delayed(n) ? 1 : 0;
      --open;
    }
  }
  return delayed;
}

}  // namespace

std::pair<bool, std::optional<std::size_t>> RuntimeCore::hover_live(std::string_view path) const {
  // The live node is the mounted one: not exiting, its chain in the scene.
  const auto i = node_index(path);
  if (!i) return {false, std::nullopt};
  const bool masked = keyboard.modal && (*i >= keyboard.modal->mask.size() || !keyboard.modal->mask[*i]);
  return {tree.nodes[*i].hidden == 0 && !masked, i};
}

// The new hover chain and the indices that enter it; none when nothing is tracked.
std::optional<std::pair<std::vector<std::string>, std::vector<std::size_t>>> RuntimeCore::within_next() const {
  const auto& p = pointer;
  if (p.within.empty() && p.hover_delays.entries.empty()) {
    // Asked of the nodes first: a scan is cheaper than an id look-up per target.
    if (std::none_of(tree.nodes.begin(), tree.nodes.end(), hv_tracks)) return std::nullopt;
    const bool any = std::any_of(hit.targets.begin(), hit.targets.end(), [&](const input::hit::Hit& h) {
      const auto i = tree.index.get(h.node);
      return i && *i < tree.nodes.size() && hv_tracks(tree.nodes[*i]);
    });
    if (!any) return std::nullopt;
  }
  std::pair<std::vector<std::string>, std::vector<std::size_t>> out;
  const auto top = p.pointer ? top_hit((*p.pointer)[0], (*p.pointer)[1]) : std::nullopt;
  // Only the top hit and its ancestors can enter: when none of them tracks hover, no record
  // needs the walk.
  bool chain_tracks = false;
  for (std::optional<std::size_t> at = top; at && !chain_tracks; at = tree.nodes[*at].parent)
    chain_tracks = hv_tracks(tree.nodes[*at]);
  if (chain_tracks) {
    const float x = (*p.pointer)[0], y = (*p.pointer)[1];
    const auto& hits = hit.targets;
    for (std::size_t k = hv_next_holding(*this, 0, x, y); k < hits.size(); k = hv_next_holding(*this, k + 1, x, y)) {
      const auto i = tree.index.get(hits[k].node);
      if (!i || *i >= tree.nodes.size()) continue;
      const Node& n = tree.nodes[*i];
      if (n.hidden != 0 || !hv_tracks(n)) continue;
      if (keyboard.modal && (*i >= keyboard.modal->mask.size() || !keyboard.modal->mask[*i])) continue;
      bool on_chain = false;
      for (std::optional<std::size_t> at = *top; at && !on_chain; at = tree.nodes[*at].parent) on_chain = *at == *i;
      if (!on_chain || std::find(out.first.begin(), out.first.end(), n.path) != out.first.end()) continue;
      out.first.push_back(n.path);
      if (std::find(p.within.begin(), p.within.end(), n.path) == p.within.end()) out.second.push_back(*i);
    }
  }
  // A held press keeps the chain above its element, even once the pointer has left it.
  if (const auto* held = p.press.held())
    for (const auto& w : p.within)
      if (hv_at_or_above(w, held->path) && hover_live(w).first &&
          std::find(out.first.begin(), out.first.end(), w) == out.first.end())
        out.first.push_back(w);
  return out;
}

void RuntimeCore::apply_within(std::vector<std::string> next, bool held) {
  auto& p = pointer;
  // 1. Nothing enters while held, but the dead leave.
  if (held) {
    next.clear();
    for (const auto& w : p.within)
      if (hover_live(w).first) next.push_back(w);
  }
  // Whether each path is delayed, the new entries first, then the current ones that leave.
  std::vector<const std::string*> asked;
  asked.reserve(next.size() + p.within.size());
  for (const auto& w : next) asked.push_back(&w);
  for (const auto& w : p.within)
    if (std::find(next.begin(), next.end(), w) == next.end()) asked.push_back(&w);
  const std::vector<std::uint8_t> delayed = hv_first_delayed(*this, asked);
  // 2.-3. Exits, then entries; delayed elements are left to their delay.
  for (std::size_t k = next.size(); k < asked.size(); ++k)
    if (delayed[k] == 0) frame.actions.push(act::Action{act::HoverChange{*asked[k], false}});
  for (std::size_t k = 0; k < next.size(); ++k)
    if (std::find(p.within.begin(), p.within.end(), next[k]) == p.within.end() && delayed[k] == 0)
      frame.actions.push(act::Action{act::HoverChange{next[k], true}});
  const bool new_delayed = std::any_of(delayed.begin(), delayed.begin() + static_cast<std::ptrdiff_t>(next.size()),
                                       [](std::uint8_t d) { return d != 0; });
  p.within = std::move(next);

  // 5. The delays settle over the table's keys and the new delayed entries, in byte order.
  if (p.hover_delays.entries.empty() && !new_delayed) return;
  std::vector<std::string> keys = p.hover_delays.paths();
  for (std::size_t k = 0; k < p.within.size(); ++k)
    if (delayed[k] != 0) keys.push_back(p.within[k]);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const bool allowed = !p.press.held() && p.press_unmoved == 0;
  const double now = now_clock();
  for (const auto& key : keys) {
    input::hover_delay::Event event = input::hover_delay::Finish{};
    if (const auto i = node_index(key)) {
      const auto& h = tree.nodes[*i].handlers;
      const bool over = std::find(p.within.begin(), p.within.end(), key) != p.within.end();
      event = input::hover_delay::Set{over, allowed, h ? h->hover_enter_delay : 0.0f, h ? h->hover_leave_delay : 0.0f,
                                      now};
    }
    step_hover_delay(key, event);
  }
}

void RuntimeCore::step_hover_delay(std::string_view key, const input::hover_delay::Event& event) {
  auto effects = pointer.hover_delays.step(key, event);
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    if (const auto* fire = std::get_if<input::hover_delay::Fire>(&*e))
      frame.actions.push(act::Action{act::HoverChange{std::string(key), fire->hovered}});
    else
      frame.add_wake(std::get<input::hover_delay::Wake>(*e).at);
  }
}

bool RuntimeCore::refresh_hover(float x, float y) {
  auto& p = pointer;
  // 1. A scroll's hold ends once layout has stopped moving.
  if (p.hold == 2 && !layout_moving()) p.hold = 0;
  // 2.-4.
  auto target = primary_target(x, y);
  auto next = within_next();
  const bool held = decide_hold(target, next);
  if (p.hold != 2) p.hold = held ? 1 : 0;
  if (next) apply_within(std::move(next->first), held);
  // 5. Held: the old element stays hovered while it is live.
  if (held) {
    if (!p.hovered) return held;
    const auto [live, i] = hover_live(*p.hovered);
    target = live ? i : std::nullopt;
  }
  // 6.-8.
  if (target && p.hovered && tree.nodes[*target].path == *p.hovered) return held;
  auto& f = keyboard.focus.focus;
  if (target) {
    const Node& n = tree.nodes[*target];
    p.hovered = n.path;
    frame.actions.push(act::Action{act::Hover{n.path}});
    // Focus follows the pointer onto an element that asks for it.
    for (std::optional<std::size_t> at = *target; at && *at < tree.nodes.size(); at = tree.nodes[*at].parent) {
      const Node& c = tree.nodes[*at];
      const bool can = c.hidden == 0 && (c.input || (c.focus && c.focus->focusable && !c.focus->refused));
      if (!can) continue;
      const bool input_focused = [&] {
        if (!f.focused || !f.path) return false;
        const auto i = tree.index_of_path(*f.path);
        return i && tree.nodes[*i].input;
      }();
      if (c.focus && c.focus->follows && !input_focused) {
        if (!(f.focused && f.flag && f.path && *f.path == c.path))
          frame.actions.push(act::Action{act::HoverFocus{c.path}});
        return held;
      }
      break;
    }
  } else {
    if (!p.hovered) return held;
    p.hovered.reset();
  }
  // 9. A focus the hover gave is withdrawn.
  if (f.focused && f.flag) frame.actions.push(act::Action{act::HoverFocus{std::nullopt}});
  return held;
}

void RuntimeCore::refresh_hover_within() {
  auto next = within_next();
  if (!next) return;
  const auto& p = pointer;
  std::optional<std::size_t> target;
  if (p.pointer && !p.press.held() && p.hold != 2) target = primary_target((*p.pointer)[0], (*p.pointer)[1]);
  const bool held = decide_hold(target, next);
  if (pointer.hold != 2) pointer.hold = held ? 1 : 0;
  apply_within(std::move(next->first), held);
}

std::optional<std::string> RuntimeCore::press_path() const {
  if (const auto* held = pointer.press.held()) return held->path;
  if (pointer.secondary) return pointer.secondary->path;
  return std::nullopt;
}

std::optional<std::size_t> RuntimeCore::hovered_alone() const {
  const auto& p = pointer;
  if (!p.pointer) return std::nullopt;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const Node& n = tree.nodes[i];
    if (!hv_box(n).hover_alone || subtree_exiting(i) || !hv_enabled(*this, i)) continue;
    if (!node_contains(i, (*p.pointer)[0], (*p.pointer)[1])) continue;
    // The longest path wins; on a tie the later node.
    if (!best || n.path.size() >= tree.nodes[*best].path.size()) best = i;
  }
  return best;
}

std::vector<std::string> RuntimeCore::shared_hovered() const {
  std::vector<std::string> names;
  const auto& p = pointer;
  const auto& k = keyboard.focus;
  const std::optional<std::string_view> ringed =
      k.keyboard_visible && k.focus.focused && k.focus.path ? std::optional<std::string_view>(*k.focus.path)
                                                            : std::nullopt;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const Node& n = tree.nodes[i];
    const auto& share = hv_box(n).hover_share;
    if (!share || subtree_exiting(i) || !hv_enabled(*this, i)) continue;
    const bool over = p.pointer && node_contains(i, (*p.pointer)[0], (*p.pointer)[1]);
    if (over || (ringed && hv_at_or_above(n.path, *ringed))) names.push_back(*share);
  }
  return names;
}

std::optional<input::hover::Flip> RuntimeCore::hover_flip(std::size_t i, const std::optional<std::string>& press,
                                                          std::optional<std::size_t> alone,
                                                          const std::vector<std::string>& shared) const {
  const Node& n = tree.nodes[i];
  if (!hv_hover_amount(n) || subtree_exiting(i)) return std::nullopt;
  const auto& p = pointer;
  const auto& box = hv_box(n);
  // 2. Over: the pointer inside its hit shape, a lit share name, or focus shown inside it.
  bool over = p.pointer && node_contains(i, (*p.pointer)[0], (*p.pointer)[1]);
  if (!over && box.hover_share) over = std::find(shared.begin(), shared.end(), *box.hover_share) != shared.end();
  if (!over && box.hover_with_focus) {
    const auto& k = keyboard.focus;
    over = k.keyboard_visible && k.focus.focused && k.focus.path && hv_at_or_above(n.path, *k.focus.path);
  }
  // 3. Pressed here.
  bool pressed_here = false;
  if (press && *press == n.path) {
    if (p.secondary) pressed_here = over;
    else if (const auto* held = p.press.held()) pressed_here = held->off_element == 0;
  }
  // 4.-6.
  const bool enabled = hv_enabled(*this, i);
  bool hovered = enabled && (over || pressed_here);
  if (alone && *alone != i && hv_at_or_above(n.path, tree.nodes[*alone].path)) hovered = false;
  if (hovered && press && !hv_at_or_above(n.path, *press)) hovered = false;
  // 7. The transition.
  input::hover::Flip f;
  if (n.hover_motion) {
    f.anim = hovered ? n.hover_motion->first : n.hover_motion->second;
  } else if (hovered) {
    f.anim.curve.v = dovu_diradi::curve::Instant{};
  } else {
    f.anim.curve.v = dovu_diradi::curve::Eased{0.1f, dovu_diradi::easing::Easing{dovu_diradi::easing::CubicBezier{0, 0, 0.58f, 1}}};
  }
  f.index = i;
  f.node = n.id;
  f.hovered = hovered;
  // 8.
  const float target = scene.store().target<float>(n.id, HV_HOVER).value_or(0.0f);
  f.changed = target != (hovered ? 1.0f : 0.0f);
  f.disabled = !hovered && !enabled;
  return f;
}

bool RuntimeCore::update_interaction(std::uint8_t mode) {
  // 1. Only over a store whose id index matches its nodes; a tree without looks has nothing
  // to match.
  // Pruning takes the answer with the tree summary; this is for a list it has not seen.
  auto& facts = tree_facts;
  if (const types::TreeStamp stamp = tree_stamp(); facts.looks_for != stamp) {
    facts.any_look = std::any_of(tree.nodes.begin(), tree.nodes.end(), commit::prune::interaction_look);
    facts.looks_for = stamp;
  }
  const bool any_look = facts.any_look;
  if (any_look)
    for (std::size_t i = 0; i < tree.nodes.size(); ++i)
      if (tree.index.get(tree.nodes[i].id) != i) return false;
  // 2.
  auto flips = std::exchange(pointer.flips, {});
  flips.clear();
  const auto& p = pointer;
  bool press_changed = false;
  // Without a look no amount moves: the per-node steps are skipped, not just cheap.
  if (any_look) {
    const auto press = press_path();
    const auto alone = hovered_alone();
    const auto shared = shared_hovered();
    const auto* held_press = p.press.held();
    const bool press_live = p.secondary ? true : held_press && held_press->off_element == 0;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      const Node& n = tree.nodes[i];
      // 3. Nodes with no interaction look cost nothing more.
      const bool hover_look = hv_hover_amount(n), press_look = hv_press_amount(n);
      const std::optional<float> press_scale = n.handlers ? n.handlers->press_scale : std::nullopt;
      if (!hover_look && !press_look && !press_scale) continue;
      if (subtree_exiting(i)) continue;
      // 4. Hover.
      if (auto f = hover_flip(i, press, alone, shared)) {
        if (f->changed) {
          flips.push_back(*f);
        } else if (n.hover_motion) {
          if (!scene.store().find(n.id, HV_HOVER)) scene.set(n.id, HV_HOVER, HV_UNIT_CLASS, 0.0f);
          scene.animate(n.id, HV_HOVER, HV_UNIT_CLASS, f->hovered ? 1.0f : 0.0f, f->anim);
        }
      }
      // 5. Press.
      const bool inside = p.pointer && node_contains(i, (*p.pointer)[0], (*p.pointer)[1]);
      const bool enabled = hv_enabled(*this, i);
      bool pressed = false;
      if (enabled) {
        if (p.tint && p.tint->first == n.path && inside) pressed = true;
        if (press && *press == n.path && (p.secondary ? inside : press_live)) pressed = true;
      }
      if (press_look) {
        const float target = pressed ? 1.0f : 0.0f;
        const auto current = scene.store().target<float>(n.id, HV_PRESS);
        if (current.value_or(0.0f) != target) press_changed = true;
        const auto spring = dovu_diradi::spring::Spring{pressed ? 0.1f : 0.25f, 0};
        if (current) {
          if (*current != target) scene.animate(n.id, HV_PRESS, HV_UNIT_CLASS, target, spring);
        } else if (pressed) {
          scene.set(n.id, HV_PRESS, HV_UNIT_CLASS, 0.0f);
          scene.animate(n.id, HV_PRESS, HV_UNIT_CLASS, target, spring);
        }
      }
      // 6. Press scale.
      if (press_scale) {
        const float target = !pressed || reduced_motion ? 1.0f : *press_scale;
        const auto spring =
            target == 1.0f ? dovu_diradi::spring::Spring{0.25f, 0.15f} : dovu_diradi::spring::Spring{0.1f, 0};
        const auto current = scene.store().target<float>(n.id, HV_PRESS_SCALE);
        if (!current && target != 1.0f) scene.set(n.id, HV_PRESS_SCALE, HV_SCALE_CLASS, 1.0f);
        if ((current && *current != target) || (!current && target != 1.0f))
          scene.animate(n.id, HV_PRESS_SCALE, HV_SCALE_CLASS, target, spring);
      }
    }
  }
  // 7. The hold decision; nothing holds without a free pointer, so the chain is not asked.
  bool held = mode == 1;
  if (mode == 2) {
    held = false;
    if (p.pointer && !p.press.held() && p.hold != 2)
      held = decide_hold(primary_target((*p.pointer)[0], (*p.pointer)[1]), within_next(), &flips);
  }
  // 8. The flips, only the disabling ones while held.
  const auto drew = flips.empty() ? std::vector<std::uint8_t>{} : drew_nothing();
  for (const auto& f : flips) {
    if (held && !f.disabled) continue;
    const bool tracked = scene.store().find(f.node, HV_HOVER).has_value();
    if (!tracked && !f.hovered) continue;
    if (!tracked) scene.set(f.node, HV_HOVER, HV_UNIT_CLASS, 0.0f);
    if (f.index < drew.size() && drew[f.index]) scene.set(f.node, HV_HOVER, HV_UNIT_CLASS, f.hovered ? 1.0f : 0.0f);
    else scene.animate(f.node, HV_HOVER, HV_UNIT_CLASS, f.hovered ? 1.0f : 0.0f, f.anim);
  }
  // 9.-10.
  const bool changed = !flips.empty() || press_changed;
  flips.clear();
  pointer.flips = std::move(flips);
  if (pointer.hold != 2) pointer.hold = held ? 1 : 0;
  return changed;
}

void RuntimeCore::fire_hover_delays(double now) {
  auto& entries = pointer.hover_delays.entries;
  if (std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.second.phase == 1; })) return;
  for (const auto& key : pointer.hover_delays.paths()) step_hover_delay(key, input::hover_delay::Tick{now});
}

void RuntimeCore::end_hover_delays() {
  for (const auto& key : pointer.hover_delays.paths()) step_hover_delay(key, input::hover_delay::Finish{});
}

void RuntimeCore::press_hover_delays() {
  std::erase_if(pointer.hover_delays.entries, [](const auto& e) { return e.second.phase == 0; });
}

}  // namespace veda::runtime
