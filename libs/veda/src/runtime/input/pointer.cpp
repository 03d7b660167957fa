// The primary pointer's entry points: press, move and release decide at once, against the
// last painted frame, what the user did, and queue it as actions for the next frame step.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/gesture.hpp>
#include <veda/runtime/input/pointer.hpp>
#include <veda/runtime/selection/edge_steps.hpp>
#include <veda/runtime/selection/selectable.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>

#include <algorithm>
#include <cmath>
#include <span>

namespace veda::runtime {
namespace {

namespace act = input::action;
using input::capture::Held;
using input::capture::Press;
using DragPhase = el::handlers::Phase;
using Button = input::capture::PointerButton;

const el::handler_set::Handlers* pt_handlers(const Node& n) { return n.handlers ? n.handlers.get() : nullptr; }

bool pt_accepts(const el::handler_set::Handlers& h, Button b) {
  return input::gesture::accepts(h.gestures ? &*h.gestures : nullptr, b);
}

// The press focus target: the nearest node from `i` upwards that can take focus.
std::optional<std::size_t> pt_focus_target(const RuntimeCore& core, std::size_t i) {
  for (std::optional<std::size_t> at = i; at && *at < core.tree.nodes.size(); at = core.tree.nodes[*at].parent) {
    const Node& n = core.tree.nodes[*at];
    if (n.hidden != 0) continue;
    if (n.input || (n.focus && n.focus->focusable && !n.focus->refused)) return at;
  }
  return std::nullopt;
}

bool pt_inside_window(const RuntimeCore& core, float x, float y) {
  return 0 <= x && x < core.viewport[0] && 0 <= y && y < core.viewport[1];
}

// The hover hold after a press or a move: scrolled while layout moves, else free; a scroll's
// hold stays.
void pt_recompute_hold(RuntimeCore& core) {
  if (core.pointer.hold != 2) core.pointer.hold = core.layout_moving() ? 2 : 0;
}

bool pt_input_click(const RuntimeCore& core) {
  return !std::holds_alternative<selection::click::InputClick::NotDragging>(core.text_input.click.dragging) ||
         core.text_input.click.pressed.has_value();
}

using PtEvent = selection::selectable::phase::Event;

// A press on selectable text: a shift-click extends the selection within its group, any
// other press selects the unit its click count gives.
void pt_press_text(RuntimeCore& core, std::size_t node, std::uint64_t at, std::uint32_t clicks) {
  namespace phase = selection::selectable::phase;
  const bool shift = (core.keyboard_options.held_modifiers & 1) != 0;
  const auto anchor = core.selection_holder_end();
  if (const auto* m = std::get_if<selection::selectable::virtual_selection::SelectionEnd::Mounted>(&anchor.v);
      m && shift && clicks == 1 && (m->node == node || (core.group_of(m->node) && core.group_of(m->node) == core.group_of(node)))) {
    PtEvent::Extend e;
    if (m->node != node)
      e.far = phase::Far{core.tree.nodes[node].path, std::string(core.content_of(node)), std::nullopt};
    e.focus = at;
    core.select_step(PtEvent{std::move(e)});
    return;
  }
  const phase::SelectUnit unit = clicks >= 3 ? phase::SelectUnit::Line : clicks == 2 ? phase::SelectUnit::Word
                                                                                      : phase::SelectUnit::Char;
  const auto [us, ue] = core.unit_in(node, at, unit);
  core.select_step(PtEvent{PtEvent::Press{core.tree.nodes[node].path, std::string(core.content_of(node)), us, ue, unit}});
}

el::handlers::Drag pt_drag(const RuntimeCore& core, const Held& held, std::size_t i, DragPhase phase, float x, float y) {
  el::handlers::Drag d;
  d.phase = phase;
  d.start = held.start_local;
  const auto e = core.pointer_event(i, x, y);
  d.local = {e.values[0], e.values[1]};
  d.size = held.size;
  d.window = {x, y};
  d.screen = held.screen;
  d.moved = {x - held.x, y - held.y};
  d.clicks = held.clicks;
  return d;
}

}  // namespace

void RuntimeCore::press_down(bool from_touch, float x, float y) {
  auto& p = pointer;
  playground_press = x;
  titlebar.result = 2;
  // 1.
  const auto [consumed, effects] =
      p.autoscroll_step(input::autoscroll::Event{input::autoscroll::Event::Hold{Button{}}});
  carry_autoscroll(effects);
  if (consumed) {
    p.pointer = std::array<float, 2>{x, y};
    return;
  }
  // 2. Another button holds the pointer.
  if (const Held* h = p.press.held(); h && h->button.kind != Button::Kind::Primary) {
    p.pointer = std::array<float, 2>{x, y};
    return;
  }
  // 3. A drag-out the host has not started yet is abandoned.
  if (p.drag_out)
    frame.actions.push(act::Action{act::DragEnd{std::exchange(p.drag_out, std::nullopt)->path,
                                                drag_out::DragOutcome::Cancelled}});
  // 4.
  p.pointer = std::array<float, 2>{x, y};
  pt_recompute_hold(*this);
  dismiss_help();
  press_hover_delays();
  p.press_unmoved = 1;

  // 5.-6. The target, and the modal guard.
  const auto target = primary_target(x, y);
  if (keyboard.modal) {
    const auto& modal = *keyboard.modal;
    const bool outside = !target || *target >= modal.mask.size() || !modal.mask[*target];
    if (outside) {
      if (modal.root < tree.nodes.size()) {
        const Node& root = tree.nodes[modal.root];
        if (root.handlers && root.handlers->modal && root.handlers->modal->flag && root.handlers->modal->dismiss)
          frame.actions.push(act::Action{act::Dismiss{root.path}});
      }
      return;
    }
  }
  // 9. Empty space lets go of focus; inside the native title-bar band it may double-click.
  const bool focused = keyboard.focus.focus.focused;
  if (!target) {
    titlebar.act({1, y < titlebar.band, clock, x, y, host.double_click_interval});
    select_step(PtEvent{PtEvent::Clear{}});
    p.press_run = {};
    if (focused) frame.actions.push(act::Action{act::Blur{}});
    return;
  }
  // 10. The drawn title bar moves the window.
  if (titlebar_element(*target)) {
    titlebar.act({0, false, clock, x, y, host.double_click_interval});
    if (focused) frame.actions.push(act::Action{act::Blur{}});
    return;
  }

  const Node& n = tree.nodes[*target];
  const auto* h = pt_handlers(n);
  // 11.-12. The click run, and whether this press completes a double press.
  const double interval = host.double_click_interval;
  const std::uint32_t clicks = p.press_run.press(n.path, clock, x, y, interval);
  bool is_double = false;
  if (h && h->on_double_press)
    if (const auto* r = std::get_if<Press::Released>(&p.press.v))
      is_double = r->path == n.path && clock - r->time <= interval &&
                  !input::pointer::beyond_threshold(r->window, x, y);

  // 14. Focus follows the press; a press on nothing focusable lets go of it.
  if (const auto f = pt_focus_target(*this, *target))
    frame.actions.push(act::Action{act::Focus{tree.nodes[*f].path}});
  else if (focused)
    frame.actions.push(act::Action{act::Blur{}});

  // Selectable text under the press, unless a link of it is pressed: links win.
  if (!n.input) {
    const auto text_node = top_target(x, y);
    const auto at = text_node && is_selectable(*text_node) && !link_at(*text_node, x, y)
                        ? text_index_at(*text_node, x, y)
                        : std::nullopt;
    if (at) pt_press_text(*this, *text_node, *at, clicks);
    else select_step(PtEvent{PtEvent::Clear{}});
  }
  // 13. A text input takes the click into its own click queue.
  if (n.input) {
    auto& click = text_input.click;
    click.steps.emplace_back(n.path, selection::click::Step{0, static_cast<std::uint8_t>(std::min(clicks, 3u))});
    click.pressed = n.path;
    click.dragging = n.path;
    frame.actions.push(act::Action{act::InputDrag{n.path, x, y}});
  }

  auto held = std::make_unique<Held>();
  held->path = n.path;
  const auto e = pointer_event(*target, x, y);
  held->start_local = {e.values[0], e.values[1]};
  held->local = held->start_local;
  held->size = {n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
  held->clicks = clicks;
  held->window = {x, y};
  held->x = x;
  held->y = y;
  held->time = clock;
  held->button = Button{};
  held->double_ = is_double ? 1 : 0;
  held->from_touch = from_touch ? 1 : 0;
  if (!n.input)
    if (const auto link = link_at(*target, x, y)) held->link = *link;

  // 15. Drag set-up.
  if (h && h->drag_out_source && p.drag_out_ready) {
    held->drag_out_armed = true;
    held->drag_out_distance = h->drag_out_distance.value_or(4.0f);
  } else if (h && h->on_drag) {
    held->drag_handler = h->on_drag;
    frame.actions.push(
        act::Action{act::Drag{n.path, pt_drag(*this, *held, *target, DragPhase::Down, x, y), held->button}});
  }
  // 16. Press on down.
  if (h && h->press_on_down && h->on_press && !from_touch) {
    frame.actions.push(act::Action{act::Press{n.path, Button{}, false}});
    held->pressed_on_down = 1;
  }
  // 17. Capture.
  p.press.v = std::move(held);
}

namespace {

bool pt_empty_item(const drag_out::DragItem& item) { return item.files.empty() && !item.png && !item.text; }

std::array<float, 4> pt_xywh(const std::array<float, 4>& box) {
  return {box[0], box[1], std::max(0.0f, box[2] - box[0]), std::max(0.0f, box[3] - box[1])};
}

}  // namespace

bool RuntimeCore::raise_drag_out(driver::AppDriver& driver) {
  auto& p = pointer;
  Held* held = p.press.held();
  const auto at = node_index(held->path);
  if (!at) return false;
  const Node& node = tree.nodes[*at];
  const auto* h = pt_handlers(node);
  if (!h || !h->drag_out_source) return false;
  const auto source = h->drag_out_source;
  std::optional<drag_out::DragItem> item = (*source)(driver.states());
  if (!item || pt_empty_item(*item)) return false;
  std::string path = held->path;
  trace_event_dyn(event_log::TextEvent("drag-out " + path));
  if (p.drag_out)
    frame.actions.push(act::Action{act::DragEnd{std::exchange(p.drag_out, std::nullopt)->path,
                                                drag_out::DragOutcome::Cancelled}});
  frame.actions.push(act::Action{act::DragStart{path}});
  // What is left of the element once clipping is applied: its hit box as the last paint left it.
  std::array<float, 4> visible = node.rect;
  for (const auto& r : hit.targets)
    if (r.node == node.id) visible = r.box;
  input::capture::DragOutRequest request;
  request.path = std::move(path);
  request.item = std::move(*item);
  request.rect = pt_xywh(node.rect);
  request.clip = pt_xywh(visible);
  request.pointer = {held->x, held->y};
  p.drag_out = std::move(request);
  select_step(PtEvent{PtEvent::Release{}});
  (void)p.press.drop_held();
  p.press_repeat.step(input::press_repeat::Disarm{});
  pointer_leave();
  return true;
}

void RuntimeCore::move_pointer(float x, float y, bool moved, driver::AppDriver* driver) {
  (void)moved;
  auto& p = pointer;
  // 1.-2.
  if (!p.pointer || (*p.pointer)[0] != x || (*p.pointer)[1] != y) {
    p.press_unmoved = 0;
    pt_recompute_hold(*this);
  }
  p.pointer = std::array<float, 2>{x, y};
  // 3.
  if (p.autoscroll.mode == input::autoscroll::Autoscroll::Mode::Armed)
    carry_autoscroll(p.autoscroll_step(input::autoscroll::Event{input::autoscroll::Event::Move{x, y, clock}}).second);
  // 4.
  if (pt_inside_window(*this, x, y)) {
    if (Held* h = p.press.held()) h->outside = 0;
    if (p.secondary) p.secondary->outside = false;
  }
  // 5. Pointer moves go to the top hit and its ancestors that track the pointer; with none of
  // them tracking it, no record needs the walk.
  const auto tracks_moves = [&](std::size_t i) {
    const auto* h = pt_handlers(tree.nodes[i]);
    return h && (h->on_pointer_move_local || h->on_pointer_move);
  };
  const auto top = top_hit(x, y);
  bool chain_tracks = false;
  for (std::optional<std::size_t> at = top; at && !chain_tracks; at = tree.nodes[*at].parent)
    chain_tracks = tracks_moves(*at);
  if (chain_tracks) {
    const std::string* last = nullptr;
    for (auto it = hit.targets.rbegin(); it != hit.targets.rend(); ++it) {
      if (!(hit.turns.empty() ? input::hit::box_contains(it->box, x, y) : hit_contains_turned(it->node, it->box, x, y)))
        continue;
      const auto i = tree.index.get(it->node);
      if (!i || *i >= tree.nodes.size()) continue;
      const Node& n = tree.nodes[*i];
      if (!tracks_moves(*i)) continue;
      bool on_chain = false;
      for (std::optional<std::size_t> at = *top; at && !on_chain; at = tree.nodes[*at].parent) on_chain = *at == *i;
      if (!on_chain || (last && *last == n.path)) continue;
      const auto e = pointer_event(*i, x, y);
      frame.actions.push(act::Action{act::PointerMove{n.path, {e.values[0], e.values[1]}, {x, y}}});
      last = &n.path;
    }
  }
  // 6.
  refresh_hover(x, y);

  Held* held = p.press.held();
  if (!held) return;
  // 7. A press armed for a drag-out that went far enough hands the pointer to the platform's drag.
  if (held->drag_out_armed && driver) {
    const float dx = x - held->x, dy = y - held->y, r = held->drag_out_distance;
    if (dx * dx + dy * dy > r * r) {
      held->drag_out_armed = false;
      if (raise_drag_out(*driver)) return;
      held = p.press.held();
      if (!held) return;
    }
  }
  if (held->button.kind == Button::Kind::Primary) {
    selection_drag(x, y);
    namespace es = selection::selectable::edge_scroll;
    if (std::holds_alternative<selection::selectable::phase::Phase::Dragging>(text_input.phase.v) ||
        text_input.edge_scroll.phase != 0)
      es::edge_event(*this, es::EdgeEvent{es::EdgeEvent::Pointer{es::edge_at(*this, y), clock}});
  }
  // 8. The threshold and whether the pointer is still over the element.
  if (!held->moved && input::pointer::beyond_threshold({held->x, held->y}, x, y)) held->moved = 1;
  const auto at = node_index(held->path);
  if (held->off_element != 2) {
    bool over = false;
    bool recorded = false;
    if (at) {
      const NodeId id = tree.nodes[*at].id;
      for (const auto& r : hit.targets) {
        if (r.node != id) continue;
        recorded = true;
        if (hit.turns.empty() ? input::hit::box_contains(r.box, x, y) : hit_contains_turned(id, r.box, x, y)) over = true;
      }
      if (!recorded) over = input::hit::box_contains(tree.nodes[*at].rect, x, y);
    }
    held->off_element = over ? 0 : 1;
  }
  if (at) {
    const auto e = pointer_event(*at, x, y);
    held->local = {e.values[0], e.values[1]};
  }
  // 11. A text input's click follows the pointer.
  if (pt_input_click(*this)) {
    auto& click = text_input.click;
    if (held->moved) click.pressed.reset();
    if (const auto* path = std::get_if<std::string>(&click.dragging)) {
      click.steps.emplace_back(*path, selection::click::Step{2, 0});
      frame.actions.push(act::Action{act::InputDrag{*path, x, y}});
    }
    return;
  }
  // 10. The drag moves, also within the threshold.
  if (!at) return;
  const auto* h = pt_handlers(tree.nodes[*at]);
  if (!h || !h->on_drag || !pt_accepts(*h, held->button)) return;
  frame.actions.push(act::Action{act::Drag{held->path, pt_drag(*this, *held, *at, DragPhase::Move, x, y), held->button}});
}

void RuntimeCore::release_capture(float x, float y) {
  auto& p = pointer;
  // 1.-2.
  if (Held* h = p.press.held()) h->drag_out_armed = false;
  const bool moved = !p.pointer || (*p.pointer)[0] != x || (*p.pointer)[1] != y;
  move_pointer(x, y, moved);
  // 3.
  const bool input_click = pt_input_click(*this);
  text_input.click.pressed.reset();
  text_input.click.dragging = selection::click::InputClick::NotDragging{};
  p.press_repeat.step(input::press_repeat::Disarm{});

  Held* h = p.press.held();
  if (!h) return;
  // 4. The press is kept while a second press may still make a double press.
  const double interval = host.double_click_interval;
  const auto at = live_index(h->path);
  const auto* handlers = at ? pt_handlers(tree.nodes[*at]) : nullptr;
  const bool within = clock - h->time <= interval;
  const bool primary = h->button.kind == Button::Kind::Primary;
  Press::State next = Press::None{};
  if (!input_click && !h->double_ && !h->moved && h->off_element == 0 && primary && within && handlers &&
      handlers->on_double_press)
    next = Press::Released{h->path, h->time, {h->x, h->y}};
  const std::unique_ptr<Held> released = p.press.release(std::move(next));
  if (primary) select_step(PtEvent{PtEvent::Release{}});
  // 5.
  if (released->moved) p.press_run = {};
  refresh_hover_within();

  // 6. The element hears the release.
  if (!input_click && at) {
    const bool cancelled = released->off_element != 0;
    bool drag_up = false;
    if (released->drag_handler && handlers && handlers->on_drag && pt_accepts(*handlers, released->button) &&
        !(handlers->drag_out_source && p.drag_out_ready)) {
      frame.actions.push(act::Action{
          act::Drag{released->path, pt_drag(*this, *released, *at, DragPhase::Up, x, y), released->button}});
      drag_up = true;
    }
    (void)drag_up;
    if (released->link && primary) link_up(released->path, *released->link, released->button, x, y);
    // A press that moved beyond the threshold is no click.
    if (!released->pressed_on_down && !cancelled && !released->moved && handlers && handlers->on_press)
      frame.actions.push(act::Action{act::Press{released->path, released->button, released->from_touch != 0}});
    if (!primary && !cancelled && handlers && handlers->on_middle_press && !pt_accepts(*handlers, released->button))
      frame.actions.push(act::Action{act::MiddlePress{released->path}});
    if (!released->moved && primary && !cancelled && within && handlers && handlers->on_double_press &&
        released->double_)
      frame.actions.push(act::Action{act::DoublePress{released->path}});
  }
  // 8.
  if (!p.press.held() && !p.tint && !p.secondary && (released->outside || !pt_inside_window(*this, x, y)))
    pointer_leave();
}

void RuntimeCore::pointer_release_lost(float x, float y) {
  auto& p = pointer;
  const Held* h = p.press.held();
  if (h && h->button.kind == Button::Kind::Primary) {
    const std::array<float, 2> press{h->x, h->y};
    const bool was_moved = h->moved != 0;
    if (cancel_drag_at(std::array<float, 2>{x, y}) && (was_moved || input::pointer::beyond_threshold(press, x, y)))
      p.press_run = {};
    move_pointer(x, y, true);
    if (!p.press.held() && !p.tint && !p.secondary && !pt_inside_window(*this, x, y)) pointer_leave();
    return;
  }
  if (!h || h->button.kind == Button::Kind::Primary)
    release_capture(x, y);
  else
    p.pointer = std::array<float, 2>{x, y};
}

std::optional<std::string> RuntimeCore::press_rebind_path(std::span<const Node> fresh) const {
  const Held* h = pointer.press.held();
  if (!h) return std::nullopt;
  const auto found = std::find_if(fresh.begin(), fresh.end(), [&](const Node& n) {
    if (!selection::selectable::same_keyed_path(n.path, h->path)) return false;
    if (!h->drag_handler) return true;
    const auto* hs = pt_handlers(n);
    return hs && hs->on_drag && pt_accepts(*hs, h->button);
  });
  if (found == fresh.end() || found->path == h->path) return std::nullopt;
  // An old node of the same id that is still live and shown keeps the press where it is.
  const auto& olds = tree.nodes;
  for (std::size_t i = 0; i < olds.size(); ++i) {
    if (olds[i].id != found->id) continue;
    if (subtree_exiting(i)) break;
    bool shown = true;
    for (std::optional<std::size_t> a = i; a && *a < olds.size() && shown; a = olds[*a].parent)
      shown = scene.contains(olds[*a].id);
    if (shown) return std::nullopt;
    break;
  }
  return found->path;
}

void RuntimeCore::recheck_press_handler() {
  Held* h = pointer.press.held();
  if (!h || !h->drag_handler) return;
  const auto at = node_index(h->path);
  if (at) {
    const Node& n = tree.nodes[*at];
    const bool in_modal = !keyboard.modal || (*at < keyboard.modal->mask.size() && keyboard.modal->mask[*at]);
    if (const auto* hs = pt_handlers(n); n.hidden == 0 && in_modal && hs && hs->on_drag && pt_accepts(*hs, h->button)) {
      h->drag_handler = hs->on_drag;
      return;
    }
  }
  if (cancel_drag_at(pointer.pointer) || pt_input_click(*this)) return;
  // The selection the press was making ends with it.
  if (text_input.phase.tag() == 1) select_step(PtEvent{PtEvent::Release{}});
  pointer.press.drop_held();
}

bool RuntimeCore::cancel_drag_at(std::optional<std::array<float, 2>> point) {
  auto& p = pointer;
  Held* h = p.press.held();
  if (pt_input_click(*this) || !h || !h->drag_handler) return false;
  // 1. The element's own handler when it still has one, else the captured one.
  input::capture::DragHandler handler = h->drag_handler;
  const auto at = node_index(h->path);
  if (at)
    if (const auto* hs = pt_handlers(tree.nodes[*at]); hs && hs->on_drag && pt_accepts(*hs, h->button))
      handler = hs->on_drag;
  // 2.-3.
  const auto [x, y] = point.value_or(std::array<float, 2>{h->x, h->y});
  el::handlers::Drag d;
  if (at) {
    d = pt_drag(*this, *h, *at, DragPhase::Up, x, y);
  } else {
    d.phase = DragPhase::Up;
    d.start = h->start_local;
    d.size = h->size;
    d.window = {x, y};
    d.moved = {x - h->x, y - h->y};
    d.clicks = h->clicks;
  }
  d.cancelled = true;
  const std::unique_ptr<Held> taken = p.press.drop_held();
  p.kept_drag_handlers.emplace_back(taken->path, std::move(handler));
  frame.actions.push(act::Action{act::Drag{taken->path, d, taken->button}});
  p.press_repeat.step(input::press_repeat::Disarm{});
  return true;
}

void RuntimeCore::cancel_pointer() {
  auto& p = pointer;
  // 1.
  titlebar.act({4, false, clock, 0, 0, host.double_click_interval});
  p.autoscroll_step(input::autoscroll::Event{input::autoscroll::Event::Reset{}});
  // A tracked touch ends with it, so that one lost finger-up cannot block every later touch.
  end_touch();
  // 2.
  cancel_drag_at(p.pointer);
  // 3.
  if (p.drag_out)
    frame.actions.push(act::Action{act::DragEnd{std::exchange(p.drag_out, std::nullopt)->path,
                                                drag_out::DragOutcome::Cancelled}});
  // 4.
  text_input.click.pressed.reset();
  text_input.click.dragging = selection::click::InputClick::NotDragging{};
  select_step(PtEvent{PtEvent::Release{}});
  // 5.
  p.press.v = Press::None{};
  p.secondary.reset();
  p.tint.reset();
  pointer_leave();
  // 6.
  drag_files_leave();
}

void RuntimeCore::pointer_leave() {
  auto& p = pointer;
  // 2. A capture goes on outside the window.
  if (Held* h = p.press.held()) {
    h->outside = 1;
    if (p.secondary) p.secondary->outside = true;
    return;
  }
  if (p.secondary) {
    p.secondary->outside = true;
    return;
  }
  // 3.
  if (p.tint) return;
  p.pointer.reset();
  p.hovered.reset();
  refresh_hover_within();
}

bool RuntimeCore::observe_pointer(float x, float y) {
  auto& p = pointer;
  if (p.pointer && (*p.pointer)[0] == x && (*p.pointer)[1] == y) return false;
  // 2. Whether an element that shows hover or tracks the pointer gained or lost it.
  bool contained_changed = false;
  for (std::size_t i = 0; i < tree.nodes.size() && !contained_changed; ++i) {
    const Node& n = tree.nodes[i];
    const auto* h = pt_handlers(n);
    const bool tracks = (h && (h->on_hover_change || h->on_pointer_move || h->on_pointer_move_local)) ||
                        n.visual.box().hover_color.a > 0 || n.visual.box().press_color.a > 0;
    if (!tracks) continue;
    const bool before = p.pointer && node_contains(i, (*p.pointer)[0], (*p.pointer)[1]);
    contained_changed = before != node_contains(i, x, y);
  }
  // A link of the hovered text taking or losing the pointer changes its look.
  const auto link_under = [&]() -> std::optional<std::pair<std::size_t, std::size_t>> {
    if (!p.hovered || !p.pointer) return std::nullopt;
    const auto i = tree.index_of_path(*p.hovered);
    if (!i) return std::nullopt;
    const auto link = link_at(*i, (*p.pointer)[0], (*p.pointer)[1]);
    return link ? std::optional(std::pair{*i, *link}) : std::nullopt;
  };
  const auto link_before = link_under();
  const auto help_before = p.help;
  const std::size_t queued = frame.actions.size();
  const Held* h = p.press.held();
  const bool off_before = h && h->off_element != 0;
  // 3.
  move_pointer(x, y, true);
  h = p.press.held();
  const bool off_after = h && h->off_element != 0;
  return contained_changed || !(p.help == help_before) || frame.actions.size() != queued || off_before != off_after ||
         link_before != link_under();
}

void RuntimeCore::arm_press_repeat(std::string_view path, double delay) {
  const Held* h = pointer.press.held();
  if (!h || h->path != path) return;
  auto effects = pointer.press_repeat.step(input::press_repeat::Arm{std::string(path), clock + delay});
  auto it = std::move(effects).into_iter();
  while (auto e = it.next())
    if (const auto* wake = std::get_if<input::press_repeat::Wake>(&*e)) frame.add_wake(wake->at);
}

void RuntimeCore::queue_press_repeat(const Held& held) {
  const auto at = node_index(held.path);
  if (!at) return;
  const auto [x, y] = pointer.pointer.value_or(std::array<float, 2>{held.x, held.y});
  frame.actions.push(
      act::Action{act::DragRepeat{held.path, pt_drag(*this, held, *at, DragPhase::Move, x, y), held.button}});
}

}  // namespace veda::runtime
