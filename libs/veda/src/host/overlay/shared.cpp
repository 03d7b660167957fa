#include <veda/host/overlay/shared.hpp>

namespace veda::overlay {

void SharedCore::wake() const {
  Waker waker;
  {
    std::lock_guard lock(waker_mutex_);
    waker = waker_;
  }
  if (waker && *waker) (*waker)();
}

void SharedCore::set_display(DisplayTarget target) {
  std::optional<DisplayTarget> dropped;  // a replaced monitor handle is released outside the lock
  post([&](Requests& r) {
    dropped = std::move(r.display);
    r.display = std::move(target);
  });
}

void SharedCore::set_edge(std::uint8_t edge) {
  post([&](Requests& r) { r.edge = edge; });
}

void SharedCore::fade_in(base::Duration duration) {
  post([&](Requests& r) { r.presence = PresenceRequest{PresenceRequest::FadeIn{duration}}; });
}

void SharedCore::hide() {
  post([&](Requests& r) { r.presence = PresenceRequest{PresenceRequest::Hide{}}; });
}

std::optional<std::uint32_t> SharedCore::window_number() const {
  std::lock_guard lock(native_mutex_);
  return native_.window_number;
}

void SharedCore::set_waker(Waker waker) {
  Waker old;
  std::lock_guard lock(waker_mutex_);
  old = std::exchange(waker_, std::move(waker));
}

SharedCore::Waker SharedCore::waker_copy() const {
  std::lock_guard lock(waker_mutex_);
  return waker_;
}

Requests SharedCore::take_requests() {
  std::lock_guard lock(requests_mutex_);
  return std::exchange(requests_, Requests{});
}

void SharedCore::set_native(Native native) {
  std::lock_guard lock(native_mutex_);
  native_ = native;
}

Native SharedCore::native() const {
  std::lock_guard lock(native_mutex_);
  return native_;
}

void SharedCore::set_failure(std::optional<std::string> failure) {
  std::lock_guard lock(failure_mutex_);
  failure_ = std::move(failure);
}

std::optional<std::string> SharedCore::failure() const {
  std::lock_guard lock(failure_mutex_);
  return failure_;
}

void SharedCore::set_surface_summary(std::optional<std::string> summary) {
  std::lock_guard lock(summary_mutex_);
  surface_summary_ = std::move(summary);
}

std::optional<std::string> SharedCore::surface_summary() const {
  std::lock_guard lock(summary_mutex_);
  return surface_summary_;
}

std::function<void()> SharedCore::live_change_waker(std::shared_ptr<SharedCore> core) {
  return [self = std::move(core)] {
    bool was_set = false;
    {
      std::lock_guard lock(self->requests_mutex_);
      was_set = std::exchange(self->requests_.live_changed, true);
    }
    if (!was_set) self->wake();
  };
}

}  // namespace veda::overlay
