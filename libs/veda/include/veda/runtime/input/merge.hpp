#pragma once
// Folding a finished transaction's remaining effects into those pending for the next frame.
#include <cstdint>

namespace veda::el::tx {
class Tx;
}
namespace veda::runtime::motion::timer_wake {
struct FrameState;
}

namespace veda::runtime::input::action {

// The motion level's two flags OR-ed: 0 neither, 2 the first, 3 both, 4 the second.
std::uint8_t merge_motion(std::uint8_t a, std::uint8_t b);

// Moves `from`'s requests into `into`: lists are appended in order, single requests of the
// later transaction win, flags are OR-ed. `from` is left empty of requests.
void merge(el::tx::Tx& into, el::tx::Tx& from);
// The same into the frame's pending transaction.
void merge(motion::timer_wake::FrameState& frame, el::tx::Tx& tx);

}  // namespace veda::runtime::input::action
