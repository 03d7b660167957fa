#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/rare.hpp>

namespace veda::el {
namespace {

// The focus part, created when absent and copied when shared.
focus::FocusSpec& focus_mut(El& el) {
  auto& rare = el.cold.deref_mut();
  if (!rare.focus) rare.focus = zevo_zovi::Rc<focus::FocusSpec>::make();
  return rare.focus.make_mut();
}

}  // namespace

El&& El::focusable(bool value) && {
  auto& spec = focus_mut(*this);
  spec.focusable = value;
  spec.refused = !value;
  return std::move(*this);
}

El&& El::focus_ring(zevo_zovi::Color color, float width, float offset) && {
  auto& spec = focus_mut(*this);
  spec.ring = visuals::Outline{.color = color, .width = width, .offset = offset};
  spec.no_ring = false;
  spec.ring_within = false;
  spec.ring_within_visible_only = false;
  return std::move(*this);
}

El&& El::no_focus_ring() && {
  auto& spec = focus_mut(*this);
  spec.ring.reset();
  spec.no_ring = true;
  spec.ring_within = false;
  spec.ring_within_visible_only = false;
  return std::move(*this);
}

El&& El::focus_highlight(zevo_zovi::Color color) && {
  focus_mut(*this).highlight = color;
  return std::move(*this);
}

El&& El::focus_group() && {
  focus_mut(*this).group = true;
  return std::move(*this);
}

El&& El::focus_selected(bool selected) && {
  if (!selected && (!cold.present() || !cold->focus)) return std::move(*this);
  focus_mut(*this).selected = selected;
  return std::move(*this);
}

El&& El::focus_follows() && {
  focus_mut(*this).follows = true;
  return std::move(*this);
}

El&& El::default_button() && {
  focus_mut(*this).default_button = true;
  return std::move(*this);
}

El&& El::focus_return(std::string key) && {
  focus_mut(*this).return_to = std::move(key);
  return std::move(*this);
}

}  // namespace veda::el
