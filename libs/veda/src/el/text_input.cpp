#include <veda/el/text_input.hpp>

#include <dudo_veru/display.hpp>
#include <dudo_veru/text_edit.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>

namespace veda::el::input {

El text_input(const dudo_veru::TextEdit& edit, const zevo_zovi::tok::TextStyle& style) {
  // 1. The element's own copy of the editor, laid out over as many lines as it needs until
  // `single_line` says otherwise.
  auto copy = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(edit);
  copy->line_mode = dudo_veru::LineMode::Multi;
  copy->sync_invariants();
  // 2.-3. The shown text is the copy's display, masked for a secure field.
  El el = text(std::string(copy->display().text.view()));
  el.role = 5;  // "textbox"
  // 4. Assistive tools are told the field is protected.
  el.cold.deref_mut().a11y.secure = copy->secure;
  // 5. It wraps; a secret gets no shaping key and is never copied.
  auto& shown = el.text.make_mut();
  shown.wrap = true;
  shown.secure_shaping = copy->secure;
  shown.secure = copy->secure;
  // 6. The input record holds the copy.
  auto spec = zevo_zovi::Boxed<InputSpec>::make();
  spec->secure = copy->secure;
  spec->edit = std::move(copy);
  el.cold.deref_mut().input = std::move(spec);
  // 7. Pills, then the rich runs (through `font`).
  el.sync_input_pills();
  return std::move(el).font(style);
}

El placeholder(El el, std::string text, zevo_zovi::Color color) {
  if (!el.cold.present() || !el.cold->input) return el;
  auto& spec = *el.cold.deref_mut().input;
  spec.placeholder = std::move(text);
  spec.placeholder_color = color;
  spec.placeholder_color_set = true;
  return el;
}

El caret(El el, zevo_zovi::Color caret_color, zevo_zovi::Color selection) {
  if (!el.cold.present() || !el.cold->input) return el;
  auto& spec = *el.cold.deref_mut().input;
  spec.caret_color = caret_color;
  spec.caret_color_set = true;
  spec.selection_color = selection;
  return el;
}

}  // namespace veda::el::input
