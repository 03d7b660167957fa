#pragma once
// Paces a window's or overlay's frames to its display's refresh. The link's callback thread
// only stores the next vsync's host time in an atomic slot and wakes the host when the slot
// was empty; the main thread asks `next_frame` whether to draw now, for a vsync, or not yet.
#include <veda/runtime/frame/surface_stats.hpp>

#include <base/clock.hpp>
#include <platform/ui/loop.hpp>
#include <platform/ui/vsync.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace veda::platform::display_link {

using ControlFlow = ::platform::ui::ControlFlow;

inline constexpr std::uint64_t DEFAULT_PERIOD_NS = 16'666'666;
inline constexpr std::uint64_t LOW_POWER_PERIOD_NS = 16'666'666;

// The process's display-link service and the clock its instants are read from; the event
// loop installs them.
void use(::platform::ui::Vsync* vsync, const base::Clock* clock);
::platform::ui::Vsync* vsync();

// value / scale seconds as whole nanoseconds; none when either is not positive, when it
// overflows or comes to 0.
std::optional<std::uint64_t> cv_period_ns(std::int64_t value, std::int32_t scale);
// True for the built-in display while Low Power Mode is on.
bool low_power_caps(std::optional<std::uint32_t> display);

// What the link's thread shares with the main thread.
struct Shared {
  std::function<void()> waker;
  std::atomic<std::uint64_t> slot{0};  // host time of the next vsync; 0 empty
  // Written by the callback thread, read by the main thread.
  std::atomic<std::uint64_t> period{DEFAULT_PERIOD_NS};
  double frequency = 1e9;
  std::uint64_t wakes = 0;  // callback thread only
};

// One output callback: stores the next vsync, wakes only when the slot was empty.
void tick(Shared& shared, const ::platform::ui::VsyncStamp& stamp, std::uint64_t host_now);

class DisplayLink {
 public:
  // A link for the window, or none after printing why.
  static std::unique_ptr<DisplayLink> make(const ::platform::ui::Window& window, std::function<void()> waker);
  // `make`, unless a failure was recorded less than a second ago.
  static std::unique_ptr<DisplayLink> retry(const ::platform::ui::Window& window, std::function<void()> waker);
  ~DisplayLink();

  ControlFlow next_frame();
  // Starts a stopped link; false (after printing the code once per failure run) when it cannot.
  bool start();
  bool defers_start(base::Instant now) const;
  double refresh_hz() const;
  void update_display(const ::platform::ui::Window& window);
  void stop();
  // The period with the Low Power cap.
  std::uint64_t effective_period_ns() const;

  std::optional<std::uint32_t> display;
  std::optional<base::Instant> presented;
  std::optional<base::Instant> target;
  bool low_power = false;
  bool running = false;
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  DisplayLink() = default;
  void refresh_period(const std::optional<::platform::ui::Monitor>& monitor);
  std::unique_ptr<::platform::ui::VsyncLink> link_;
  std::shared_ptr<Shared> shared_;
};

frame::surface_stats::Pacing pacing(const DisplayLink* link, bool unpaced);

// Forgets the recorded failure and the print-once flags (tests).
void reset_failures();

}  // namespace veda::platform::display_link
