#pragma once
// Entry points of neighbouring frame work that are not in this tree yet, in their least form.
#include <veda/runtime/core.hpp>

namespace veda::runtime::frame_neighbours {

// Pick reads: none are answered.
void run_pick_reads(RuntimeCore& core, driver::AppDriver& driver, el::Tx& tx);
// After the picks: focus requests are latched and host requests move to the host state.
void latch_after_picks(RuntimeCore& core, driver::AppDriver& driver, el::Tx& tx);
// The motion step until its phases land: advances the motion clock by the scaled interval,
// presents the scene, then runs the motion step's paint.
bool step_motion(RuntimeCore& core, driver::AppDriver& driver, bool snap, double interval);

}  // namespace veda::runtime::frame_neighbours
