#pragma once
// The text-input element: an editable text over a copy of an editor, and its placeholder
// and caret looks.
#include <veda/el/el.hpp>

#include <string>

namespace veda::el::input {

// A text-input element (role "textbox") showing a copy of the editor in the style.
El text_input(const dudo_veru::TextEdit& edit, const zevo_zovi::tok::TextStyle& style);
// The text shown while the value is empty, in its colour.
El placeholder(El el, std::string text, zevo_zovi::Color color);
// The caret colour and the selection colour.
El caret(El el, zevo_zovi::Color caret, zevo_zovi::Color selection);

}  // namespace veda::el::input
