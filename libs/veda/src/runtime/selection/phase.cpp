// The selection phase: a pure step from one event to the next state and its effects.
#include <veda/runtime/selection/phase.hpp>

namespace veda::runtime::selection::selectable::phase {

const Selection* selection_of(const Phase& phase) {
  if (const auto* d = std::get_if<Phase::Dragging>(&phase.v)) return &d->selection;
  if (const auto* s = std::get_if<Phase::Settled>(&phase.v)) return &s->selection;
  return nullptr;
}

Selection* selection_of(Phase& phase) {
  return const_cast<Selection*>(selection_of(static_cast<const Phase&>(phase)));
}

Effects step(Phase& phase, Event event) {
  Effects out;
  if (auto* p = std::get_if<Event::Press>(&event.v)) {
    Selection s;
    s.anchor_path = std::move(p->path);
    s.anchor_text = std::move(p->text);
    s.anchor = p->unit_start;
    s.focus = p->unit_end;
    s.unit_start = p->unit_start;
    s.unit_end = p->unit_end;
    phase.v = Phase::Dragging{std::move(s), p->unit};
    out.push(1);
    return out;
  }
  if (auto* e = std::get_if<Event::Extend>(&event.v)) {
    Selection* held = selection_of(phase);
    if (!held) return out;
    Selection s = std::move(*held);
    s.far = std::move(e->far);
    s.focus = e->focus;
    s.unit_start = s.anchor;
    s.unit_end = s.anchor;
    phase.v = Phase::Dragging{std::move(s), SelectUnit::Char};
    out.push(1);
    return out;
  }
  if (auto* d = std::get_if<Event::Drag>(&event.v)) {
    auto* dragging = std::get_if<Phase::Dragging>(&phase.v);
    if (!dragging) return out;
    Selection& s = dragging->selection;
    const bool same_far = d->far ? s.far && s.far->path == d->far->first : !s.far;
    if (s.anchor == d->anchor && s.focus == d->focus && same_far) return out;
    s.anchor = d->anchor;
    s.focus = d->focus;
    if (!d->far) {
      out.push(s.far ? 1 : 0);
      s.far.reset();
    } else if (s.far && s.far->path == d->far->first) {
      out.push(0);  // the stored text is kept, not refreshed
    } else {
      s.far = Far{std::move(d->far->first), std::move(d->far->second), std::nullopt};
      out.push(1);
    }
    return out;
  }
  if (std::holds_alternative<Event::Release>(event.v)) {
    if (auto* dragging = std::get_if<Phase::Dragging>(&phase.v)) phase.v = Phase::Settled{std::move(dragging->selection)};
    return out;
  }
  if (auto* set = std::get_if<Event::Set>(&event.v)) {
    phase.v = Phase::Settled{std::move(set->selection)};
    out.push(1);
    return out;
  }
  phase.v = Phase::Idle{};
  out.push(0);
  return out;
}

}  // namespace veda::runtime::selection::selectable::phase
