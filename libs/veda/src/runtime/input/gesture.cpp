// Buttons other than the primary one: their presses capture only elements that take them.
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/gesture.hpp>

#include <veda/el/handler_set.hpp>

namespace veda::runtime::input::gesture {

std::uint8_t button_bit(PointerButton button) {
  switch (button.kind) {
    case PointerButton::Kind::Middle: return 1;
    case PointerButton::Kind::Back: return 2;
    case PointerButton::Kind::Forward: return 4;
    case PointerButton::Kind::Other: return 8;
    default: return 0;
  }
}

bool accepts(const ::veda::input::canvas_input::CanvasInput* canvas, PointerButton button) {
  if (button.kind == PointerButton::Kind::Primary) return true;
  return canvas && (canvas->buttons & button_bit(button)) != 0;
}

}  // namespace veda::runtime::input::gesture

namespace veda::runtime {

namespace autoscroll = input::autoscroll;

void RuntimeCore::button_down(::veda::input::canvas_input::PointerButton button, float x, float y) {
  using Kind = ::veda::input::canvas_input::PointerButton::Kind;
  if (button.kind == Kind::Primary) return press_down(false, x, y);
  if (button.kind == Kind::Secondary) return secondary_down(x, y);
  // 2.
  const auto [consumed, effects] = pointer.autoscroll_step(autoscroll::Event{autoscroll::Event::Hold{button}});
  carry_autoscroll(effects);
  if (consumed || pointer.press.held()) {
    pointer.pointer = std::array<float, 2>{x, y};
    return;
  }
  pointer.pointer = std::array<float, 2>{x, y};
  if (button.kind == Kind::Middle) tint_down(button, x, y);
  dismiss_help();
  // 3. The nearest element from the top hit upwards that takes the button.
  const auto first = [&]() -> std::optional<std::size_t> {
    for (auto it = hit.targets.rbegin(); it != hit.targets.rend(); ++it)
      if (input::hit::box_contains(it->box, x, y))
        if (const auto i = tree.index.get(it->node); i && *i < tree.nodes.size()) return i;
    return std::nullopt;
  }();
  std::optional<std::size_t> target;
  for (auto at = first; at && *at < tree.nodes.size(); at = tree.nodes[*at].parent) {
    if (!hit_live(*at)) break;
    const auto* h = tree.nodes[*at].handlers ? tree.nodes[*at].handlers.get() : nullptr;
    if (!h) continue;
    const bool takes = input::gesture::accepts(h->gestures ? &*h->gestures : nullptr, button);
    if ((takes && (h->on_press || h->on_drag)) ||
        (button.kind == Kind::Middle && (h->on_drag || h->on_middle_press))) {
      target = at;
      break;
    }
  }
  if (!target) {
    // A middle press nothing takes, over content that scrolls, arms autoscroll there.
    if (button.kind == Kind::Middle) {
      const auto sideways = scroll_at_axis_from(x, y, 1, input::chain::Chain::under_point());
      const auto upright = scroll_at_axis_from(x, y, 0, input::chain::Chain::under_point());
      if (sideways || upright)
        carry_autoscroll(
            pointer.autoscroll_step(autoscroll::Event{autoscroll::Event::Arm{sideways, upright, x, y, clock}}).second);
    }
    return;
  }
  const Node& n = tree.nodes[*target];
  const auto& h = *n.handlers;
  if (!h.on_drag || !input::gesture::accepts(h.gestures ? &*h.gestures : nullptr, button)) return;
  if (h.drag_out_source && pointer.drag_out_ready) return;
  auto held = std::make_unique<input::capture::Held>();
  held->path = n.path;
  const auto e = pointer_event(*target, x, y);
  held->start_local = held->local = {e.values[0], e.values[1]};
  held->size = {n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
  held->window = {x, y};
  held->x = x;
  held->y = y;
  held->time = clock;
  held->button = button;
  held->drag_handler = h.on_drag;
  el::handlers::Drag d;
  d.phase = el::handlers::Phase::Down;
  d.start = d.local = held->start_local;
  d.size = held->size;
  d.window = {x, y};
  frame.actions.push(input::action::Action{input::action::Drag{n.path, d, button}});
  pointer.press.v = std::move(held);
}

void RuntimeCore::button_up(::veda::input::canvas_input::PointerButton button, float x, float y) {
  using Kind = ::veda::input::canvas_input::PointerButton::Kind;
  if (button.kind == Kind::Secondary) return secondary_up(x, y);
  if (pointer.tint && pointer.tint->second == button) pointer.tint.reset();
  const auto [consumed, effects] = pointer.autoscroll_step(autoscroll::Event{autoscroll::Event::Release{button}});
  carry_autoscroll(effects);
  if (consumed) {
    pointer.pointer = std::array<float, 2>{x, y};
    return;
  }
  const auto* h = pointer.press.held();
  if (button.kind == Kind::Primary ? (!h || h->button.kind == Kind::Primary) : (h && h->button == button))
    release_capture(x, y);
  else
    pointer.pointer = std::array<float, 2>{x, y};
}

}  // namespace veda::runtime
