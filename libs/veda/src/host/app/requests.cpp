#include <veda/host/app/requests.hpp>

#include <base/panic.hpp>

namespace veda::app::requests {
namespace {

// Order numbers of window requests are unique within the process.
std::atomic<std::uint64_t> WINDOW_ORDER{0};

}  // namespace

std::uint64_t next_window_order() {
  const std::uint64_t order = WINDOW_ORDER.fetch_add(1, std::memory_order_relaxed) + 1;
  if (order == 0) base::panic("window request order exhausted");
  return order;
}

void SharedCore::connect(Waker waker) {
  Waker old;
  {
    std::lock_guard lock(waker_mutex_);
    old = std::exchange(waker_, std::move(waker));
  }
  old.reset();  // released outside the lock: its holder may re-enter the hub
  wake();
}

void SharedCore::wake() const {
  Waker waker;
  {
    std::lock_guard lock(waker_mutex_);
    waker = waker_;
  }
  if (waker && *waker) (*waker)();
}

void SharedCore::open() {
  {
    // Numbered under the lock, so a later record never carries an older number.
    std::lock_guard lock(requests_mutex_);
    requests_.window = WindowRequest{};
    requests_.order = next_window_order();
    if ((requests_.third & 1) != 0) requests_.third = 0;
  }
  wake();
}

void SharedCore::quit() {
  quitting.store(true, std::memory_order_seq_cst);
  {
    std::lock_guard lock(requests_mutex_);
    if (requests_.quit != 1) requests_.quit = 0;
  }
  wake();
}

void SharedCore::set_dock_icon(std::uint8_t icon) {
  {
    std::lock_guard lock(requests_mutex_);
    requests_.dock_icon = icon;
  }
  wake();
}

void SharedCore::wake_app() {
  {
    std::lock_guard lock(requests_mutex_);
    requests_.app_wake = true;
  }
  wake();
}

void SharedCore::set_window_error(std::optional<std::string> error) {
  std::optional<std::string> old;
  std::lock_guard lock(error_mutex_);
  old = std::exchange(error_, std::move(error));
}

std::optional<std::string> SharedCore::window_error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

bool SharedCore::asks_window() const {
  std::lock_guard lock(requests_mutex_);
  return requests_.window.has_value() || requests_.third != 0 || requests_.show_request || requests_.focus_request;
}

HostRequests SharedCore::take_window() {
  std::lock_guard lock(requests_mutex_);
  return std::exchange(requests_, HostRequests{});
}

}  // namespace veda::app::requests
