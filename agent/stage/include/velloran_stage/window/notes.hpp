#pragma once
// The mock notes content: a folder sidebar and an open note with a checklist.
#include <veda/el/el.hpp>

namespace velloran_stage::window::notes {

// Keyed "panes".
veda::el::El notes(bool active);

}  // namespace velloran_stage::window::notes
