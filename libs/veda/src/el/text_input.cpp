#include <veda/el/text_input.hpp>

#include <dudo_veru/display.hpp>
#include <dudo_veru/text_edit.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>

namespace veda::el::input {

El text_input(const dudo_veru::TextEdit& edit, const zevo_zovi::tok::TextStyle& style) {
  // The shown text is the editor's display, masked for a secure field.
  El el = text(std::string(edit.display().text.view()));
  auto spec = zevo_zovi::Boxed<InputSpec>::make();
  spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(edit);
  spec->secure = edit.secure;
  el.cold.deref_mut().input = std::move(spec);
  el.role = 5;  // "textbox"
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
