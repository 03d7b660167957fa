#pragma once
// dudo_veru is the rich text editing model: the editable text with marks, blocks and pills,
// key events and edit commands, undo history, IME composition, secure mode and HTML import
// and export, with the wiping string every secret text lives in. It sits on rivi_rodu and
// zevo_zovi. This header holds the records its modules share.
#include <base/secret.hpp>

#include <cstdint>

namespace dudo_veru {

// A string whose bytes are zeroed when it is dropped or replaced: typed text, compositions,
// clipboard strings and secure-field contents live in it.
using Wiped = base::SecretString;

namespace keys {
// Which desktop's editing keys a text field takes: macOS's (Command chords, Control keys as in
// Emacs, Home and End to the ends of the text) or the Linux desktop's, as GTK and Qt bind them
// (Ctrl chords, Ctrl with the arrows and deletions by word, Home and End by line, Ctrl+Home and
// Ctrl+End by text, Shift+Insert, Ctrl+Insert and Shift+Delete).
enum class Bindings : std::uint8_t { MacOS, Linux };
}  // namespace keys

}  // namespace dudo_veru
