#pragma once
// The mock mail content: toolbar, a mailbox of four messages and the reading pane; also the
// content of any application the practice desktop does not know.
#include <veda/el/el.hpp>

namespace velloran_stage::window::mail {

veda::el::El mail(bool active);

}  // namespace velloran_stage::window::mail
