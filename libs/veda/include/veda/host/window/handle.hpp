#pragma once
// A window's handle, shared with other threads: the native window slot, the route wake-ups
// take to the window's host, the window number and the first-frame flag; and the host's
// waker, which connects the route when the host is built.
#include <veda/host/window/host.hpp>
#include <veda/host/window/spec.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace veda::app::requests {
class SharedCore;
}

namespace veda::window::handle {

// Makes the event to post once the host index is known.
using WakeMaker = std::function<WakeEvent(HostIndex)>;

struct Connected {
  std::shared_ptr<::platform::ui::Proxy> proxy;
  HostIndex index = 0;
};
// Pending (makers queued while no loop is connected) or connected.
using Route = std::variant<std::vector<WakeMaker>, Connected>;

struct NativeWindow {
  mutable std::mutex window_mutex;
  std::weak_ptr<::platform::ui::Window> window;
  mutable std::mutex route_mutex;
  Route route;
  std::atomic<std::uint32_t> number{0};
  std::atomic<std::uint8_t> first_frame_ready{0};
};

class WindowHandle {
 public:
  explicit WindowHandle(std::string key);
  WindowHandle() : WindowHandle(std::string()) {}

  // Posts the event through the route, or queues the maker until the host connects.
  void send(WakeMaker maker) const;
  std::uint32_t window_number() const { return native->number.load(std::memory_order_acquire); }
  bool first_frame_ready() const { return native->first_frame_ready.load(std::memory_order_acquire) != 0; }
  std::shared_ptr<::platform::ui::Window> window() const;
  const std::string& key() const { return *key_; }

  std::shared_ptr<NativeWindow> native;

 private:
  std::shared_ptr<const std::string> key_;
};

}  // namespace veda::window::handle

namespace veda::window::host {

using Waker = std::shared_ptr<const std::function<void()>>;

class HostWaker {
 public:
  // Moves the app's pending overlays into the start's list, takes or makes the handle and
  // connects its route to the loop, posting what was queued.
  static HostWaker prepare(const std::string& key, std::optional<handle::WindowHandle> handle,
                           std::vector<std::shared_ptr<overlay::PendingOverlay>>& overlays, Start& start);

  std::shared_ptr<::platform::ui::Proxy> proxy;
  std::shared_ptr<std::atomic<bool>> wake_pending;
  // Sets the wake-pending flag, then posts App for the host.
  Waker window_waker;
  handle::WindowHandle handle;
  std::shared_ptr<GpuCell> gpu;
  HostIndex index = 0;
  bool selected = false;
};

// The runtime's app waker: wakes the app through its hub.
Waker setup_waker(std::shared_ptr<::veda::app::requests::SharedCore> shared);
// A waker posting the event for `index` through the proxy; a failed post is dropped.
Waker event_waker(std::shared_ptr<::platform::ui::Proxy> proxy, WakeEvent event);

}  // namespace veda::window::host
