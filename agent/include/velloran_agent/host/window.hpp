#pragma once
// The two window operations of the host: bringing the settings window forward, and floating
// it above other windows while the tour's practice step runs.
#include <memory>

namespace veda::app::requests {
class SharedCore;
}
namespace veda::window::handle {
class WindowHandle;
}

namespace velloran_agent::host {

// The Dock icon on, the application active, the settings window open and in front.
void bring_window_forward(const std::shared_ptr<veda::app::requests::SharedCore>& app);
// Every window of ours titled "Velloran" to the floating level (3), or from it back to the
// normal level (0); a window some other code put at another level is left alone. Main thread.
void float_setup_window(bool on);
// The settings app's creation hook records its window here, for the two calls above.
void settings_window_created(const veda::window::handle::WindowHandle& handle);

}  // namespace velloran_agent::host
