// SDL2 stays in this file: its macros would leak into the rest of a unity batch.
#include <platform/ui/x11.hpp>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <platform/ui/run_loop.hpp>

namespace platform::ui::x11 {
namespace {

// ---- display links ----

std::uint64_t steady_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Ticks at the period's boundaries of the steady clock. The main thread's loop wakes for each
// tick's frame anyway, so the tick is one of its timers: a thread of the link's own would
// wake for it only to wake the loop in turn. Main thread only.
class TimerLink final : public VsyncLink {
 public:
  CVReturn set_callback(std::function<void(const VsyncStamp&)> callback) override {
    callback_ = std::move(callback);
    return CV_SUCCESS;
  }
  CVReturn set_display(std::uint32_t display) override {
    const int index = static_cast<int>(display) - 1;
    SDL_DisplayMode mode{};
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return CV_INVALID_DISPLAY;
    if (mode.refresh_rate > 0) period_ns_ = 1'000'000'000 / mode.refresh_rate;
    if (tick_.scheduled()) arm();
    return CV_SUCCESS;
  }
  CVReturn start() override {
    if (!tick_.scheduled()) arm();
    return CV_SUCCESS;
  }
  CVReturn stop() override {
    tick_.cancel();
    return CV_SUCCESS;
  }
  bool running() const override { return tick_.scheduled(); }
  CVTime nominal_period() const override { return {period_ns_, 1'000'000'000, false}; }

 private:
  // The timer's interval runs from when the loop first sees it, a little after now: a tick
  // comes that much after its boundary and names the next one, as the vsync it paces for.
  void arm() {
    const std::uint64_t now = steady_ns();
    const auto period = static_cast<std::uint64_t>(period_ns_);
    const std::uint64_t next = (now / period + 1) * period;
    tick_ = run_loop::repeating(base::Duration(static_cast<std::int64_t>(next - now)), [this] { fire(); });
  }
  void fire() {
    const auto period = static_cast<std::uint64_t>(period_ns_);
    const std::uint64_t passed = steady_ns() / period * period;
    arm();
    const VsyncStamp stamp{passed + period, HOST_TIME_VALID, period_ns_, 1'000'000'000};
    if (callback_) callback_(stamp);
  }
  std::function<void(const VsyncStamp&)> callback_;
  std::int64_t period_ns_ = 16'666'666;
  run_loop::Timer tick_;
};

class TimerVsync final : public Vsync {
 public:
  std::unique_ptr<VsyncLink> create(CVReturn& error) override {
    error = CV_SUCCESS;
    return std::make_unique<TimerLink>();
  }
  std::uint64_t host_time() const override { return steady_ns(); }
  double host_frequency() const override { return 1e9; }
  bool is_builtin(std::uint32_t) const override { return false; }
  std::optional<bool> low_power_mode() const override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<Vsync> timer_vsync() { return std::make_unique<TimerVsync>(); }

}  // namespace platform::ui::x11
