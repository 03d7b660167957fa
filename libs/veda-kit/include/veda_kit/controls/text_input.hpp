#pragma once
// The single-line text field: a rounded field holding an optional leading icon, the editable
// text with its placeholder and caret, an optional trailing element and a Copy or Clear
// button. The model stays with the application; the field shows a copy.
#include <dudo_veru/text_edit.hpp>
#include <veda_kit/acts.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veda_kit::controls::text_input {

// Decorators that attach the input's handlers: `handlers` only when enabled, `always` in
// every case.
struct EditActs {
  std::vector<Decorator> handlers;
  std::vector<Decorator> always;

  // f(state) returns the app's editor; it runs when the text changes.
  template <class S, class F>
  EditActs& edit(F f) {
    handlers.emplace_back([f = std::move(f)](veda::el::El el) mutable { return std::move(el).on_edit<S>(std::move(f)); });
    return *this;
  }
  template <class S, class F>
  EditActs& submit(F f) {
    handlers.emplace_back([f = std::move(f)](veda::el::El el) mutable { return std::move(el).on_submit<S>(std::move(f)); });
    return *this;
  }
  veda::el::El apply(veda::el::El el, bool disabled) &&;
};

struct TextInput {
  dudo_veru::TextEdit model;
  std::optional<tokens::kit::TextStyle> font_style;
  std::string placeholder_text;
  EditActs edit_acts;
  Acts acts;
  std::optional<std::string> label_text;
  std::optional<std::string> help_text;
  std::optional<veda::el::El> trailing_el;
  std::optional<std::string> descendant;
  std::optional<float> field_height;
  std::optional<float> field_width = 280;  // none: 100 % of the parent
  const tokens::kit::IconSpec* leading_icon = nullptr;
  float leading_icon_size = 16;
  bool is_tall = false, is_bare = false, is_copyable = false, is_clearable = false, is_invalid = false;
  ControlState control_state = ControlState::Rest;

  static TextInput make(const dudo_veru::TextEdit& edit) {
    TextInput t;
    t.model = edit;
    return t;
  }
  TextInput label(std::string_view v) && { return set(label_text, std::string(v)); }
  TextInput placeholder(std::string_view v) && { return set(placeholder_text, std::string(v)); }
  TextInput font(const tokens::kit::TextStyle& v) && { return set(font_style, v); }
  TextInput help(std::string_view v) && { return set(help_text, std::string(v)); }
  TextInput trailing(veda::el::El v) && { return set(trailing_el, std::move(v)); }
  TextInput active_descendant(std::string_view v) && { return set(descendant, std::string(v)); }
  TextInput height(float v) && { return set(field_height, v); }
  TextInput width(std::optional<float> v) && { return set(field_width, v); }
  TextInput icon(const tokens::kit::IconSpec& v) && { return set(leading_icon, &v); }
  TextInput icon_size(float v) && { return set(leading_icon_size, v); }
  TextInput tall(bool v = true) && { return set(is_tall, v); }
  TextInput bare(bool v = true) && { return set(is_bare, v); }
  TextInput copyable(bool v = true) && { return set(is_copyable, v); }
  TextInput clearable(bool v = true) && { return set(is_clearable, v); }
  TextInput invalid(bool v = true) && { return set(is_invalid, v); }
  TextInput state(ControlState v) && { return set(control_state, v); }

  veda::el::El build(const Kit& kit) &&;

 private:
  template <class F, class V>
  TextInput set(F& field, V&& v) {
    field = std::forward<V>(v);
    return std::move(*this);
  }
};

// The field chrome: radius, fill, hover, disabled fade, border, outline and shadow.
veda::el::El shell(const Kit& kit, veda::el::El field, ControlState state, bool invalid, bool focused);

}  // namespace veda_kit::controls::text_input
