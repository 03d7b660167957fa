#pragma once
// The mock terminal's content: a title bar and a fixed shell transcript.
#include <veda/el/el.hpp>

namespace velloran_stage::window::terminal {

veda::el::El terminal(bool active);

}  // namespace velloran_stage::window::terminal
