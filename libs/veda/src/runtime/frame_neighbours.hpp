#pragma once
// Entry points of neighbouring frame work that are not in this tree yet, in their least form.
#include <veda/runtime/core.hpp>

namespace veda::runtime::frame_neighbours {

// Pick reads: none are answered.
void run_pick_reads(RuntimeCore& core, driver::AppDriver& driver, el::Tx& tx);
// After the picks: focus requests are latched and host requests move to the host state.
void latch_after_picks(RuntimeCore& core, driver::AppDriver& driver, el::Tx& tx);
// Flight captures: nothing is captured.
void capture_flights(RuntimeCore& core, el::Tx& tx);
// Growth stepping: growth runs are not stepped here.
void step_growth(RuntimeCore& core, float dt);
// Scroll stepping: takes and zeroes the owed scroll time, moves nothing.
bool step_scroll_by(RuntimeCore& core, float dt, bool early);
// The motion step: advances the motion clock by the scaled interval and presents the scene.
bool step_motion(RuntimeCore& core, driver::AppDriver& driver, bool snap, double interval);

}  // namespace veda::runtime::frame_neighbours
