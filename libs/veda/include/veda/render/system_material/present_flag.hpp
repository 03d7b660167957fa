#pragma once
// Whether a window's layer presents inside the compositor's transactions: on while the frame
// or the material behind the window asks for it, else while a live resize runs (so the new
// frame and the new window size appear together). Only changes reach the layer.
#include <cstdint>
#include <memory>

namespace platform::ui {
class Window;
}

namespace veda::system_material {

struct PresentFlag {
  std::uint8_t frame_wants = 0;
  std::uint8_t material_wants = 0;
  std::uint8_t live = 0;
  std::uint8_t applied = 0;  // last sent to the layer

  std::uint8_t effective() const { return frame_wants || material_wants ? 1 : live; }
  // Stores the effective value and sends it to the window's layer when it changed.
  void apply(::platform::ui::Window& window);
};

namespace macos {

// Clears the flag's live-resize part once the window's live resize ends and sends the layer
// the changed state. The token, 0 where the server gives no such notice; the flag must outlive
// the observation (remove it with the token first).
std::uint64_t watch_live_end(const std::shared_ptr<::platform::ui::Window>& window, PresentFlag& flag);

}  // namespace macos

}  // namespace veda::system_material
