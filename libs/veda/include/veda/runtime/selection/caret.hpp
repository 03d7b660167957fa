#pragma once
// Caret, composition and selection machine of the runtime's text inputs.
#include <optional>
#include <string>

namespace veda::runtime::selection::caret {

struct TextInputState {
  std::optional<std::string> composing;  // the path of the input with an open composition
  bool spell_paused = false;
};

}  // namespace veda::runtime::selection::caret
