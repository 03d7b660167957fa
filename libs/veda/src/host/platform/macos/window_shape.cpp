#include <veda/runtime/frame/present_time.hpp>
#include <veda/host/platform/macos/window_shape.hpp>
#include <veda/host/window/spec.hpp>

#include <platform/ui/chrome.hpp>
#include <platform/ui/loop.hpp>

namespace veda::platform::macos::window_shape {

void apply_corners(::platform::ui::Window& window, const std::optional<window::spec::Corners>& corners,
                   bool transparent, bool undecorated) {
  if (!transparent || !undecorated || !corners) return;
  auto* layer = window.layer();
  if (!layer) {
    window.set_corner_shape(corners->radius, corners->circular);
    return;
  }
  layer->corner_radius = corners->radius;
  layer->corner_circular = corners->circular;
  layer->masks_to_bounds = true;
}

bool resamples(const ::platform::ui::chrome::Chrome* window, bool transparent) {
  return transparent && window && window->has_shadow();
}

std::optional<Shadow> Shadow::make(::platform::ui::chrome::Chrome* window,
                                   std::shared_ptr<frame::present_time::Log> log, bool shown) {
  if (!window || !log) return std::nullopt;
  Shadow s(window, std::move(log));
  if (shown) s.state_ = Armed;
  s.mirror_wake();
  return s;
}

void Shadow::mirror_wake() { log_->wake.store(state_ != Idle, std::memory_order_release); }

void Shadow::arm() {
  state_ = Armed;
  mirror_wake();
}

void Shadow::on_show() {
  if (state_ == Idle) {
    if (submitted_ != 0) {
      state_ = Waiting;
      target_ = submitted_;
    } else {
      state_ = Armed;
    }
  }
  mirror_wake();
}

void Shadow::after_submit() {
  submitted_ = log_->issued.load(std::memory_order_acquire);
  if (state_ == Armed) {
    state_ = Waiting;
    target_ = submitted_;
  }
  mirror_wake();
}

bool Shadow::refresh() {
  bool refreshed = false;
  if (state_ == Waiting && log_->presented.load(std::memory_order_acquire) >= target_) {
    window_->invalidate_shadow();
    state_ = Idle;
    refreshed = true;
  }
  mirror_wake();
  return refreshed;
}

void Shadow::reset() {
  state_ = Idle;
  mirror_wake();
}

}  // namespace veda::platform::macos::window_shape
