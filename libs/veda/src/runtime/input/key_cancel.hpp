#pragma once
// What a key press ends before it is queued: an armed pointer autoscroll, and a text
// selection being dragged (Escape). Shared by the two host entries for keys.
namespace veda::runtime {
class RuntimeCore;
}

namespace veda::runtime::input::key_cancel {

// A key press while autoscroll is armed ends it; true when it did (the key is then taken).
bool autoscroll(RuntimeCore& core);
// Escape during a drag of selected text: the selection settles where it is and the press is
// let go. True when a drag was ended.
bool selection_drag(RuntimeCore& core);

}  // namespace veda::runtime::input::key_cancel
