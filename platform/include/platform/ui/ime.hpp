#pragma once
// A window's input method as the framework steers it: whether it may compose, where the
// caret is, dropping an open composition, and whether Option keys act as Alt. On SDL2 these
// are SDL_StartTextInput, SDL_StopTextInput and SDL_SetTextInputRect; composing text comes
// back as text events, without clauses.
#include <base/secret.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {

enum class OptionAsAlt : std::uint8_t { None = 0, Both = 1 };

// A range as a view's text-input protocol counts: UTF-16 units; TEXT_NOT_FOUND for none.
inline constexpr std::size_t TEXT_NOT_FOUND = static_cast<std::size_t>(INT64_MAX);
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

// One attribute run of text an input method hands a view, in UTF-16 units of that text.
struct TextRun {
  TextRange range;
  std::optional<std::int64_t> underline;       // "NSUnderline"
  std::optional<std::int64_t> clause_segment;  // "NSMarkedClauseSegment"
};

// Text from an input method: plain, or attributed with runs over it.
struct InputText {
  base::SecretString text;
  bool attributed = false;
  std::vector<TextRun> runs;
};

// A key press as the window's view receives it.
struct ViewKey {
  std::uint16_t type = 10;  // 10 key down
  std::uint64_t modifier_flags = 0;
  std::optional<base::SecretString> characters;
  std::optional<base::SecretString> characters_ignoring_modifiers;
};

// The framework's part of a window view's text-input protocol. The view calls it on the loop's
// thread while an input method works; `own` runs the view's own handling of the call (for a
// key press: the input method's work and the key and text events the view reports).
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  // "selectedRange"
  virtual TextRange selected_range(bool has_marked_text) = 0;
  // "attributedSubstringForProposedRange:actualRange:"; none answers nil.
  virtual std::optional<std::string> substring(TextRange proposed, TextRange* actual) = 0;
  // "setMarkedText:selectedRange:replacementRange:", heard before the view's own handling.
  virtual void marked_text(const InputText& text, TextRange replacement) = 0;
  // "validAttributesForMarkedText"
  virtual std::vector<std::string> valid_attributes() const = 0;
  // In place of the view's "keyDown:" and "insertText:replacementRange:".
  virtual void key_down(const ViewKey& key, const std::function<void()>& own) = 0;
  virtual void insert_text(const InputText& text, bool has_marked_text, const std::function<void()>& own) = 0;
};

class WindowIme {
 public:
  virtual ~WindowIme() = default;
  virtual void set_allowed(bool allowed) = 0;
  // x, y, width, height in the window's device pixels.
  virtual void set_cursor_area(const std::array<float, 4>& area) = 0;
  virtual void discard_marked_text() = 0;
  virtual void set_option_as_alt(OptionAsAlt mode) = 0;
  virtual OptionAsAlt option_as_alt() const { return OptionAsAlt{}; }  // None; X11 defines None as a macro
  // Whether an input method is composing in the view now.
  virtual bool has_marked_text() const { return false; }
  // Gives the view the framework's side of its text-input protocol; false where the view takes
  // none (X11: no input method composes into the framework's fields through a view there).
  virtual bool set_text_input_client(std::shared_ptr<TextInputClient> client) {
    (void)client;
    return false;
  }
  virtual TextInputClient* text_input_client() const { return nullptr; }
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
