#pragma once
// How keys are named to the user: macOS's keycap symbols (⌃ ⌥ ⇧ ⌘ ⌫ ↩, a chord written as one
// run: "⌥⇧H") or the Linux desktop's words (Ctrl, Alt, Shift, Super, Backspace, Enter, a chord
// joined with "+": "Alt+Shift+H"). One style for the process, chosen at run time: the symbols,
// until windows open on an X display, whose loop turns the words on. Every caption, keycap and
// accessible name of a key goes through here.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::key_names {

enum class Style : std::uint8_t { Symbols, Words };

// The style of this process now. Main thread.
Style style();
void use(Style style);

// The four chord modifiers by their macOS names.
enum class Modifier : std::uint8_t { Control, Option, Shift, Command };

// "⌃" or "Ctrl", "⌥" or "Alt", "⇧" or "Shift", "⌘" or "Super".
std::string_view modifier(Modifier m, Style s = style());
// A key's cap in the style: a named key's macOS symbol ("⌫", "↩", "esc") becomes its word in
// the Linux style ("Backspace", "Enter", "Esc"); any other cap, and every cap in the macOS
// style, stays as given.
std::string_view key(std::string_view cap, Style s = style());
// The caps of one chord as one text: "⌃⌥H" or "Ctrl+Alt+H".
std::string chord(std::span<const std::string> caps, Style s = style());
// The held modifiers as one text, for a caption: "⌃⌥" or "Ctrl+Alt".
std::string modifiers(bool ctrl, bool alt, bool shift, bool cmd, Style s = style());
// A caption written with the macOS modifier symbols, in the style: in the Linux one each run of
// symbols becomes its words joined with "+", and with the key that follows it ("⌥⇧H moves it"
// reads "Alt+Shift+H moves it", "Add ⌥, ⌃ or ⌘" reads "Add Alt, Ctrl or Super").
std::string caption(std::string_view text, Style s = style());

}  // namespace platform::key_names
