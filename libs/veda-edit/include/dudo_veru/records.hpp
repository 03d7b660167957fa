#pragma once
// dudo_veru is the rich text editing model: the editable text with marks, blocks and pills,
// key events and edit commands, undo history, IME composition, secure mode and HTML import
// and export, with the wiping string every secret text lives in. It sits on rivi_rodu and
// zevo_zovi. This header holds the records its modules share.
#include <base/secret.hpp>

namespace dudo_veru {

// A string whose bytes are zeroed when it is dropped or replaced: typed text, compositions,
// clipboard strings and secure-field contents live in it.
using Wiped = base::SecretString;

}  // namespace dudo_veru
