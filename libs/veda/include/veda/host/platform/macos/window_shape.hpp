#pragma once
// A window's shadow follows its shape only when told: after a shape change the host waits for
// a frame with the new shape to reach the screen, then refreshes the shadow once.
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::ui {
class Window;
}
namespace platform::ui::chrome {
class Chrome;
}
namespace veda::frame::present_time {
class Log;
}
namespace veda::window::spec {
struct Corners;
}

namespace veda::platform::macos::window_shape {

// Rounds and clips the content's corners of a transparent undecorated window whose options ask
// for it; nothing otherwise, or where the window server keeps no layer.
void apply_corners(::platform::ui::Window& window, const std::optional<window::spec::Corners>& corners,
                   bool transparent, bool undecorated);

// Only a translucent window with a shadow has one to refresh.
bool resamples(const ::platform::ui::chrome::Chrome* window, bool transparent);

class Shadow {
 public:
  enum State : std::uint8_t { Idle = 0, Armed = 1, Waiting = 2 };

  // None without a window; armed when the window is being shown at once.
  static std::optional<Shadow> make(::platform::ui::chrome::Chrome* window,
                                    std::shared_ptr<frame::present_time::Log> log, bool shown);
  // A scale change or a resize: the next frame carries a new shape.
  void arm();
  // The window is shown: wait for the last submitted frame, or arm for the next.
  void on_show();
  // A frame was submitted: an armed shadow waits for it.
  void after_submit();
  // At a turn's start: true when the shadow was refreshed.
  bool refresh();
  // Closing or losing the window.
  void reset();

  State state() const { return state_; }
  std::uint64_t target() const { return target_; }

 private:
  Shadow(::platform::ui::chrome::Chrome* window, std::shared_ptr<frame::present_time::Log> log)
      : window_(window), log_(std::move(log)) {}
  void mirror_wake();

  ::platform::ui::chrome::Chrome* window_;
  std::shared_ptr<frame::present_time::Log> log_;
  State state_ = Idle;
  std::uint64_t target_ = 0;
  std::uint64_t submitted_ = 0;
};

}  // namespace veda::platform::macos::window_shape
