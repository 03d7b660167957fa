#pragma once
// Requests of assistive tools turned into runtime actions: the target found and checked
// (modal scope, exits), the request's conditions met, and the action queued for the next
// frame step under the element's path.
#include <axtree/records.hpp>
#include <veda/runtime/input/action.hpp>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::a11y::actions {

// The runtime's accessibility act: kind 0 focus (optional link), 1 step (count), 2 replace
// the selection (text), 3 replace all (text), 4 select (two display offsets), 5 scroll into
// view, 6 scroll (page flag, steps), 7 scroll to (offset).
using A11yAct = runtime::input::action::A11yAct;

// True when an action was queued, false when the request was refused.
bool a11y_action(runtime::RuntimeCore& core, const axtree::ActionRequest& request);

// The steps a set-value request asks of a stepper: none when refused.
std::optional<std::int32_t> value_steps(double requested, double current, double min, double max,
                                        std::optional<double> step);

}  // namespace veda::a11y::actions
