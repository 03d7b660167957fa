#pragma once
// Reading built elements back in tests of the kit and of what is built on it.
#include <veda/el/a11y.hpp>
#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <zevo_zovi/theme.hpp>
#include <veda_layout/style.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kit_test {

using veda::el::El;

// The first element with the key, depth first, the element itself included.
inline const El* find(const El& e, std::string_view key) {
  if (e.key_text && *e.key_text == key) return &e;
  for (const El& c : e.children)
    if (const El* f = find(c, key)) return f;
  return nullptr;
}
inline const El& at(const El& e, std::string_view key) {
  const El* f = find(e, key);
  if (!f) ADD_FAILURE() << "no element " << key;
  static const El none;
  return f ? *f : none;
}
inline bool has_press(const El& e) { return e.handlers.present() && static_cast<bool>(e.handlers->on_press); }
inline bool focusable(const El& e) { return e.cold.present() && e.cold->focus && e.cold->focus->focusable; }
inline bool disabled(const El& e) { return e.cold.present() && e.cold->a11y.disabled; }
inline std::uint8_t checked(const El& e) { return e.cold.present() ? e.cold->a11y.checked : 255; }
inline std::string_view role(const El& e) {
  return e.role == 255 ? e.cold->role_name : veda::el::a11y::ROLES[e.role];
}
inline std::string_view label(const El& e) {
  return e.cold.present() && e.cold->label ? e.cold->label->view() : std::string_view();
}
inline float layer_opacity(const El& e) { return e.visual.cold.present() ? e.visual.cold->layer_opacity : 1.0f; }
inline zevo_zovi::Color hover(const El& e) { return e.visual.box().hover_color; }
inline flexgrid::Style style(const El& e) { return veda_layout::style::to_style(e.style); }
inline float width(const El& e) { return style(e).width.value; }
inline float height(const El& e) { return style(e).height.value; }
inline std::optional<veda::el::visuals::Outline> outline_of(const El& e) {
  return e.visual.cold.present() ? e.visual.cold->outline : std::nullopt;
}
inline std::optional<veda::el::visuals::Outline> ring(const El& e) {
  return e.cold.present() && e.cold->focus ? e.cold->focus->ring : std::nullopt;
}

}  // namespace kit_test
