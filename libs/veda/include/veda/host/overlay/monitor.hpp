#pragma once
// The application's own mouse monitor over its overlay panels, as a local event monitor is on
// macOS: it sees the mouse events that go to a panel, from every window server's panels the
// overlays use, now or later. Main thread only.
#include <cstdint>
#include <functional>

namespace platform::ui::panel {
struct MonitorEvent;
class PanelServer;
}  // namespace platform::ui::panel

namespace veda::overlay::monitor {

using Handler = std::function<void(const ::platform::ui::panel::MonitorEvent&)>;

// Monitors the event types of `mask` (bit 1 << type); a token for `remove` (0 while the
// thread's objects are being destroyed). `remove` then does nothing, so a thread-local holder
// may remove its monitor in its destructor, whichever of the two the thread destroys first.
std::uint64_t add_local(std::uint64_t mask, Handler handler);
void remove(std::uint64_t token);

// The overlays hand over each panel server they use; one that lives as long as the process.
void attach(::platform::ui::panel::PanelServer& server);

}  // namespace veda::overlay::monitor
