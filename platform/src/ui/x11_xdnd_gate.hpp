#pragma once
// Keeps SDL's own XDND code away from the drag messages other programs send straight to a
// window of SDL's connection: it trusts them (an atom or a window that does not exist ends
// in a null name it compares). They go to the framework's drop target instead, which speaks
// to the drag as if it had come through the window's XdndProxy.
#include <array>
#include <cstdint>
#include <functional>

struct _XDisplay;

namespace platform::ui::x11::xdnd_gate {

// Each of `display`'s incoming XdndEnter, XdndPosition, XdndLeave and XdndDrop goes to
// `hand` (its 32 bytes as sent), or nowhere when `hand` is empty; SDL never sees it.
void install(::_XDisplay* display, std::function<void(const std::array<std::uint8_t, 32>&)> hand);
// Stops handing messages on (they are dropped until the display closes).
void release();

}  // namespace platform::ui::x11::xdnd_gate
