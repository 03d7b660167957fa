#pragma once
// What an overlay's handle shares with its host: the update queue, the pending requests and
// the facts about the live panel. Any thread may post; the host applies on the main thread.
#include <veda/host/app/requests.hpp>
#include <veda/host/platform/macos/geometry.hpp>
#include <veda/el/records.hpp>
#include <base/clock.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::frame::surface_stats {
struct SharedStats;
}

namespace veda::overlay {

// Which display an overlay shows on.
struct DisplayTarget {
  struct Primary {};
  struct Pointer {};
  struct Monitor {
    std::shared_ptr<const void> handle;  // retained while the target lives, released when replaced
    std::uint32_t display = 0;           // the display the handle stands for
  };
  struct Display {
    std::uint32_t id = 0;
  };
  std::variant<Primary, Pointer, Monitor, Display> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
};

enum class OverlayInput : std::uint8_t { Legacy = 0, None = 1, Regions = 2, All = 3 };

struct OverlayCapabilities {
  std::uint8_t sharing = 0;
  std::uint8_t keyboard = 0;
  std::uint8_t pointer = 0;
  bool operator==(const OverlayCapabilities&) const = default;
};

// Show with a fade-in of that length, or hide at once.
struct PresenceRequest {
  struct FadeIn {
    base::Duration duration{};
  };
  struct Hide {};
  std::variant<FadeIn, Hide> v;
};

// Anchored, a fixed frame, or the whole display; without one the spec alone decides.
using Placement = platform::macos::geometry::Placement;

// Pending requests; taking them leaves a default record behind.
struct Requests {
  std::optional<std::int64_t> level;
  std::optional<PresenceRequest> presence;
  std::optional<float> margin;
  std::optional<DisplayTarget> display;
  std::optional<std::pair<std::uint8_t, float>> align;
  std::optional<std::pair<float, float>> size;
  std::optional<Placement> placement;
  bool focus = false;
  bool live_changed = false;
  std::optional<bool> pointer_tracking;
  std::optional<std::uint8_t> edge;  // 0 top, 1 bottom
  std::optional<bool> capture_hidden;
  std::optional<bool> panel_flag;
  std::optional<OverlayInput> input;
};

struct Native {
  std::optional<std::uint32_t> window_number;
  OverlayCapabilities capabilities;
};

class SharedCore {
 public:
  using Waker = std::shared_ptr<const std::function<void()>>;

  // Calls the waker outside the lock; nothing before the host connected.
  void wake() const;
  void set_display(DisplayTarget target);
  void set_edge(std::uint8_t edge);
  void fade_in(base::Duration duration);
  void hide();
  std::optional<std::uint32_t> window_number() const;

  // Host side.
  void set_waker(Waker waker);
  // Another reference to the installed waker; none before the host connected.
  Waker waker_copy() const;
  Requests take_requests();
  void set_native(Native native);
  Native native() const;
  void set_failure(std::optional<std::string> failure);
  std::optional<std::string> failure() const;
  void set_surface_summary(std::optional<std::string> summary);
  // Whether anything blends the panel with what lies beneath it (a compositing manager): when
  // nothing does, a fade only darkens it before it vanishes. True until a surface says.
  void set_blends(bool blends) { blends_.store(blends, std::memory_order_release); }
  bool blends() const { return blends_.load(std::memory_order_acquire); }
  std::optional<std::string> surface_summary() const;
  // A callable that marks a live change and wakes only when none was pending.
  static std::function<void()> live_change_waker(std::shared_ptr<SharedCore> core);

  std::shared_ptr<frame::surface_stats::SharedStats> stats;  // the surface meter fills it
  std::atomic<std::uint8_t> status{0};  // 0 not prepared, 1 prepared, 2 failed or gone
  // Pixels of the frames read back and put into the window by copy, and of the last such put.
  std::atomic<std::uint64_t> copied_pixels{0};
  std::atomic<std::uint64_t> last_copied_pixels{0};
  // GPU surfaces made for the panel's windows; a kept one taken up again is not counted.
  std::atomic<std::uint64_t> surfaces_made{0};

 private:
  template <class F>
  void post(F write) {
    {
      std::lock_guard lock(requests_mutex_);
      write(requests_);
    }
    wake();
  }

  mutable std::mutex native_mutex_;
  Native native_;
  mutable std::mutex requests_mutex_;
  Requests requests_;
  mutable std::mutex failure_mutex_;
  std::optional<std::string> failure_;
  mutable std::mutex summary_mutex_;
  std::optional<std::string> surface_summary_;
  mutable std::mutex waker_mutex_;
  Waker waker_;
  std::atomic<bool> blends_{true};
};

template <class T>
using Update = app::requests::Update<T>;

template <class T>
struct Shared {
  std::shared_ptr<SharedCore> core = std::make_shared<SharedCore>();

  void push(Update<T> update) {
    std::lock_guard lock(mutex_);
    updates_.push_back(std::move(update));
  }
  std::vector<Update<T>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(updates_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Update<T>> updates_;
};

template <class T>
class OverlayHandle {
 public:
  OverlayHandle() : shared_(std::make_shared<Shared<T>>()) {}
  explicit OverlayHandle(std::shared_ptr<Shared<T>> shared) : shared_(std::move(shared)) {}

  template <class F>
  void update_if(F f) const {
    shared_->push(Update<T>(std::move(f)));
    shared_->core->wake();
  }
  template <class F>
  void update(F f) const {
    update_if([f = std::move(f)](T& s, el::Tx& tx) mutable {
      f(s, tx);
      return true;
    });
  }
  SharedCore& core() const { return *shared_->core; }
  const std::shared_ptr<Shared<T>>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared<T>> shared_;
};

}  // namespace veda::overlay
