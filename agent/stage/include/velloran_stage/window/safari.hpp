#pragma once
// The mock browser content: toolbar, tab bar and the landing page of a voice-to-text app.
#include <veda/el/el.hpp>

namespace velloran_stage::window::safari {

// `lifted` fades the page's feature row out and nothing else.
veda::el::El safari(bool active, bool lifted);
veda::el::El page(bool lifted);

}  // namespace velloran_stage::window::safari
