#pragma once
// The input-method composition an app handles itself, when no text field has the keyboard.
#include <dudo_veru/records.hpp>

#include <optional>

namespace dudo_veru::ime {
struct Ime;
}

namespace veda::runtime::input::app_ime {

struct AppComposition {
  std::optional<dudo_veru::Wiped> text;  // the open preedit; wiped when replaced or dropped

  // Takes an event in: a preedit stores its text (an empty one clears it), a commit clears
  // it, disabling clears it. Answers whether an open composition was cancelled.
  bool step(const dudo_veru::ime::Ime& event);
  bool open() const { return text.has_value(); }
};

}  // namespace veda::runtime::input::app_ime
