#pragma once
// A window's input method as the framework steers it: whether it may compose, where the
// caret is, dropping an open composition, and whether Option keys act as Alt. On SDL2 these
// are SDL_StartTextInput, SDL_StopTextInput and SDL_SetTextInputRect; composing text comes
// back as text events, without clauses.
#include <base/secret.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace platform::ui {

enum class OptionAsAlt : std::uint8_t { None = 0, Both = 1 };

class WindowIme {
 public:
  virtual ~WindowIme() = default;
  virtual void set_allowed(bool allowed) = 0;
  // x, y, width, height in the window's device pixels.
  virtual void set_cursor_area(const std::array<float, 4>& area) = 0;
  virtual void discard_marked_text() = 0;
  virtual void set_option_as_alt(OptionAsAlt mode) = 0;
};

}  // namespace platform::ui

namespace platform::ui {

// What a window's input method reports: it was switched on or off, the text being composed
// (with the caret's byte range in it when known), or the text it settled on.
struct ImeEvent {
  enum class Kind : std::uint8_t { Enabled, Preedit, Commit, Disabled };
  Kind kind = Kind::Enabled;
  base::SecretString text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  bool operator==(const ImeEvent&) const = default;
};

}  // namespace platform::ui
