#pragma once
// The settings window's view, built afresh from the interface state on every frame.
#include <veda/el/el.hpp>

namespace veda::runtime::cx {
struct CxCore;
}

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::view {

// The window's root element: the selected pane under the kit's root container.
veda::el::El view(Ui& ui, veda::runtime::cx::CxCore& cx);

}  // namespace velloran_agent::view
