#pragma once
// Panels on X11: the shell's own X window made override-redirect (no window manager frame,
// never given input focus), its input region shaped empty to let clicks through, the pointer
// read with XQueryPointer, and global mouse events from XInput2 raw events on the root.
#include <platform/ui/panel.hpp>

#include <memory>

namespace platform::ui::x11 {

// The panel server of that X display (a Display*); none without the shape extension.
std::unique_ptr<panel::PanelServer> panel_server(void* x_display);

}  // namespace platform::ui::x11
