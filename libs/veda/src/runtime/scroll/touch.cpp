// The touch-scroll gesture machine.
#include <veda/runtime/scroll/touch.hpp>

#include <variant>

namespace veda::runtime::scroll::touch {
namespace {

using EK = TouchEffect::Kind;

TouchEffect touch_effect(EK kind, NodeId area, bool horizontal = false, float value = 0, double offset = 0) {
  return TouchEffect{kind, horizontal, value, area, offset};
}

void touch_down(TouchScroll& s, const TouchEvent::Down& e, Effects& out) {
  if (e.horizontal_area && s.phase != TouchPhase::Idle && s.horizontal && s.owner == e.horizontal_area->first) {
    s.phase = TouchPhase::Pending;
    s.horizontal = true;
    s.base = e.horizontal_area->second;
    out.push(touch_effect(EK::CatchHorizontal, e.horizontal_area->first));
    if (e.vertical_area) out.push(touch_effect(EK::CatchVertical, e.vertical_area->first));
  } else if (e.vertical_area) {
    s.phase = TouchPhase::Pending;
    s.horizontal = false;
    s.owner = e.vertical_area->first;
    s.base = e.vertical_area->second;
    if (e.horizontal_area) out.push(touch_effect(EK::CatchHorizontal, e.horizontal_area->first));
    out.push(touch_effect(EK::CatchVertical, e.vertical_area->first));
  } else if (e.horizontal_area) {
    out.push(touch_effect(EK::CatchHorizontal, e.horizontal_area->first));
  }
}

void touch_pan(TouchScroll& s, const TouchEvent::Pan& e) {
  if (e.sideways && e.horizontal_area) {
    s.phase = TouchPhase::Dragging;
    s.horizontal = true;
    s.owner = e.horizontal_area->first;
    s.base = e.horizontal_area->second;
  } else if (s.phase == TouchPhase::Idle) {
  } else if (e.vertical_area) {
    const bool keep = (s.phase == TouchPhase::Pending || s.phase == TouchPhase::Dragging) && !s.horizontal;
    if (!keep) s.base = e.vertical_area->second;
    s.phase = TouchPhase::Dragging;
    s.horizontal = false;
    s.owner = e.vertical_area->first;
  } else if (s.horizontal) {
    s.phase = TouchPhase::Coasting;
  }
}

}  // namespace

Effects step(TouchScroll& s, const TouchEvent& event) {
  Effects out;
  if (const auto* d = std::get_if<TouchEvent::Down>(&event.v)) {
    touch_down(s, *d, out);
  } else if (const auto* p = std::get_if<TouchEvent::Pan>(&event.v)) {
    touch_pan(s, *p);
  } else if (const auto* l = std::get_if<TouchEvent::Lift>(&event.v)) {
    if (s.phase != TouchPhase::Idle) {
      s.phase = TouchPhase::Coasting;
      if (l->area && *l->area == s.owner) out.push(touch_effect(EK::Release, s.owner, s.horizontal, l->velocity));
    }
  } else if (const auto* m = std::get_if<TouchEvent::Move>(&event.v)) {
    if (s.phase == TouchPhase::Dragging && m->area == s.owner)
      out.push(touch_effect(EK::DragTo, s.owner, s.horizontal, m->delta, s.base));
  } else if (const auto* t = std::get_if<TouchEvent::Tick>(&event.v)) {
    if (t->area == s.owner && t->horizontal == s.horizontal && s.phase != TouchPhase::Idle) {
      if (s.phase == TouchPhase::Coasting) out.push(touch_effect(EK::Advance, s.owner, s.horizontal, t->dt, t->largest));
      else out.push(touch_effect(EK::Hold, s.owner, s.horizontal, 0, t->largest));
    }
  } else if (const auto* st = std::get_if<TouchEvent::Settled>(&event.v)) {
    if (s.phase == TouchPhase::Coasting && !st->moving) s.phase = TouchPhase::Idle;
  }
  return out;
}

}  // namespace veda::runtime::scroll::touch
