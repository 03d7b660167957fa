#include <veda/host/app/requests.hpp>
#include <veda/host/window/handle.hpp>

#include <base/overloaded.hpp>

#include <any>

namespace veda::window::handle {

WindowHandle::WindowHandle(std::string key)
    : native(std::make_shared<NativeWindow>()), key_(std::make_shared<const std::string>(std::move(key))) {}

void WindowHandle::send(WakeMaker maker) const {
  std::lock_guard lock(native->route_mutex);
  if (auto* pending = std::get_if<std::vector<WakeMaker>>(&native->route)) {
    pending->push_back(std::move(maker));
    return;
  }
  const auto& c = std::get<Connected>(native->route);
  // Posted under the route lock, so nothing overtakes the makers posted at connection.
  c.proxy->send(std::any(maker(c.index)));
}

std::shared_ptr<::platform::ui::Window> WindowHandle::window() const {
  std::lock_guard lock(native->window_mutex);
  return native->window.lock();
}

}  // namespace veda::window::handle

namespace veda::window::host {

HostWaker HostWaker::prepare(const std::string& key, std::optional<handle::WindowHandle> given,
                             std::vector<std::shared_ptr<overlay::PendingOverlay>>& overlays, Start& start) {
  if (start.overlays != nullptr)
    for (auto& o : overlays) start.overlays->push_back(std::move(o));
  overlays.clear();
  handle::WindowHandle h = given ? std::move(*given) : handle::WindowHandle(key);
  {
    std::lock_guard lock(h.native->route_mutex);
    if (auto* pending = std::get_if<std::vector<handle::WakeMaker>>(&h.native->route)) {
      auto makers = std::move(*pending);
      for (auto& make : makers) start.proxy->send(std::any(make(start.index)));
    }
    h.native->route = handle::Connected{start.proxy, start.index};
  }
  HostWaker w{.proxy = start.proxy,
              .wake_pending = std::make_shared<std::atomic<bool>>(false),
              .window_waker = nullptr,
              .handle = std::move(h),
              .gpu = start.gpu,
              .index = start.index,
              .selected = start.selected};
  w.window_waker = std::make_shared<const std::function<void()>>(
      [proxy = start.proxy, flag = w.wake_pending, index = start.index] {
        flag->store(true, std::memory_order_release);
        (void)proxy->send(std::any(WakeEvent::app(index)));
      });
  return w;
}

Waker setup_waker(std::shared_ptr<::veda::app::requests::SharedCore> shared) {
  return std::make_shared<const std::function<void()>>([shared = std::move(shared)] { shared->wake_app(); });
}

Waker event_waker(std::shared_ptr<::platform::ui::Proxy> proxy, WakeEvent event) {
  return std::make_shared<const std::function<void()>>(
      [proxy = std::move(proxy), event = std::move(event)] { (void)proxy->send(std::any(event)); });
}

}  // namespace veda::window::host
