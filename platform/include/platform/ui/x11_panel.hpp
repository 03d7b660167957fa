#pragma once
// Panels on X11: the shell's own X window made override-redirect (no window manager frame,
// never given input focus), its input region shaped empty to let clicks through, the pointer
// read with XQueryPointer and then followed by raw input, and global mouse events from XInput2
// raw events on the root.
#include <platform/ui/panel.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui::x11 {

// The screens every panel server of this process reports, laid out in the X root by their
// frames (bottom-left origin at the root's bottom-left corner), one X pixel per point. None, or
// an empty list: the root is the one screen. Main thread only.
void use_screens(std::function<std::vector<screens::Screen>()> source);

// The panel server of that X display (a Display*); none without the shape extension.
std::unique_ptr<panel::PanelServer> panel_server(void* x_display);

// An event read off a display's connection (an XEvent*), given to the panel servers of that
// display: they keep the panels' map state, the root's size and the pointer from such events
// instead of asking the server each time. The windowing loop hands over every event it reads.
void x_event(const void* event);

}  // namespace platform::ui::x11
