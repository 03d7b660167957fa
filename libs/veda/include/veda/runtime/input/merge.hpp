#pragma once
// Folding a finished transaction's remaining effects into those pending for the next frame.
namespace veda::el::tx {
class Tx;
}
namespace veda::runtime::motion::timer_wake {
struct FrameState;
}

namespace veda::runtime::input::action {

// Moves every effect the transaction still holds into the frame's pending transaction:
// lists are appended in order, single requests replace earlier ones, flags are OR-ed, and
// wake delays join the frame's requested delays. The transaction is left without effects.
void merge(motion::timer_wake::FrameState& frame, el::tx::Tx& tx);

}  // namespace veda::runtime::input::action
