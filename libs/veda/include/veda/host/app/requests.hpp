#pragma once
// The request hub of an app: update closures queued from any thread for the main thread,
// and the requests to the host that do not belong to one window.
#include <veda/el/records.hpp>
#include <veda/host/native_menu/hub.hpp>
#include <veda/host/shortcuts/service.hpp>

#include <atomic>
#include <concepts>
#include <type_traits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}
namespace veda::runtime::driver {
class AppDriver;
}

namespace veda::app::requests {

// A request to open a window, with an optional payload.
struct WindowRequest {
  std::optional<std::string> payload;
  bool operator==(const WindowRequest&) const = default;
};

inline constexpr std::uint8_t NO_REQUEST = 2;  // the none value of the request bytes

// Everything the host takes with the window request, at once.
struct HostRequests {
  std::optional<WindowRequest> window;
  std::uint64_t order = 0;
  bool app_wake = false;
  std::uint8_t dock_icon = NO_REQUEST;
  std::uint8_t quit = NO_REQUEST;
  std::uint8_t third = 0;  // bit 0: a window-level request of the host
  bool show_request = false;
  bool focus_request = false;
  bool operator==(const HostRequests&) const = default;
};

// The next order number of a window request, unique within the process; an `open` and a
// window request made inside a transaction both take one.
std::uint64_t next_window_order();

// What a drain of app updates tells the host.
struct HostFlags {
  bool updated = false;      // an update ran
  bool frame_needed = false;  // one of them needs a frame
};

// The untyped core; every operation may be called from any thread.
class SharedCore {
 public:
  using Waker = std::shared_ptr<const std::function<void()>>;

  // Replaces the waker, then wakes, so that work queued before the host connected runs.
  void connect(Waker waker);
  // Calls the waker outside the lock; nothing without one.
  void wake() const;
  void open();
  void quit();
  void set_dock_icon(std::uint8_t icon);
  void wake_app();
  void set_window_error(std::optional<std::string> error);
  std::optional<std::string> window_error() const;
  bool asks_window() const;
  HostRequests take_window();
  // Takes the requests; marks the core's window request when the drained updates' request
  // (numbered `highest`) is newer than the one taken.
  HostRequests finish_drain_window(runtime::RuntimeCore& core, std::uint64_t highest);

  std::atomic<bool> quitting{false};
  // Stored with release order by the host after each show, hide or turn: the window is shown
  // and has a native window.
  std::atomic<std::uint8_t> shown{0};

 private:
  mutable std::mutex waker_mutex_;
  Waker waker_;
  mutable std::mutex requests_mutex_;
  HostRequests requests_;
  mutable std::mutex error_mutex_;
  std::optional<std::string> error_;
};

// A queued update: takes the state and a transaction, answers whether the state changed.
// Move-only closures are welcome; the transaction type may stay incomplete here.
template <class S>
class Update {
 public:
  Update() = default;
  template <class F>
    requires(!std::same_as<std::decay_t<F>, Update>)
  explicit Update(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}

  bool operator()(S& state, el::Tx& tx) { return impl_->run(state, tx); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual bool run(S& state, el::Tx& tx) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : f(std::move(f)) {}
    bool run(S& state, el::Tx& tx) override { return f(state, tx); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

// Runs `count` app updates on the main thread, each in a transaction of its own, in order;
// answers the highest window request number they made (0: none).
std::uint64_t run_updates(runtime::RuntimeCore& core, runtime::driver::AppDriver& driver, HostFlags& flags,
                          std::size_t count, const std::function<bool(std::size_t, el::Tx&)>& run);

template <class S>
struct Shared {
  std::shared_ptr<SharedCore> core = std::make_shared<SharedCore>();
  shortcuts::service::Hub shortcuts;  // the app's global shortcuts
  native_menu::Hub<S> menus;          // the app's menu-bar and Dock items

  void queue_update(Update<S> update) {
    std::lock_guard lock(mutex_);
    updates_.push_back(std::move(update));
  }
  std::vector<Update<S>> take_updates() {
    std::lock_guard lock(mutex_);
    return std::exchange(updates_, {});
  }
  bool has_updates() const {
    std::lock_guard lock(mutex_);
    return !updates_.empty();
  }

  // Main thread: runs every queued update against the window's runtime (a
  // `runtime::Runtime<S>`), then takes the host requests. Updates queued while these run
  // wait for the next drain. The window's menu guard applies menu changes after each.
  template <class R>
  HostRequests drain_window(R& rt, HostFlags& flags, native_menu::MenuGuard* menu = nullptr) {
    std::vector<Update<S>> updates = take_updates();
    auto driver = rt.driver();
    const std::uint64_t highest = run_updates(rt.core, driver, flags, updates.size(), [&](std::size_t i, el::Tx& tx) {
      const bool changed = updates[i](rt.app, tx);
      if (menu) menu->drain();
      return changed;
    });
    return core->finish_drain_window(rt.core, highest);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Update<S>> updates_;
};

}  // namespace veda::app::requests
