// SDL2 stays in this file: its macros would leak into the rest of a unity batch.
#include <platform/ui/x11.hpp>

#include <SDL.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::ui::x11 {
namespace {

// ---- display links ----

struct TimerState {
  std::mutex mutex;
  std::condition_variable cv;
  std::function<void(const VsyncStamp&)> callback;
  std::int64_t period_ns = 16'666'666;
  bool running = false;
  bool quit = false;
};

std::uint64_t steady_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

class TimerLink final : public VsyncLink {
 public:
  TimerLink() : state_(std::make_shared<TimerState>()) {}
  ~TimerLink() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->quit = true;
    }
    state_->cv.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  CVReturn set_callback(std::function<void(const VsyncStamp&)> callback) override {
    std::lock_guard lock(state_->mutex);
    state_->callback = std::move(callback);
    return CV_SUCCESS;
  }
  CVReturn set_display(std::uint32_t display) override {
    const int index = static_cast<int>(display) - 1;
    SDL_DisplayMode mode{};
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return CV_INVALID_DISPLAY;
    std::lock_guard lock(state_->mutex);
    if (mode.refresh_rate > 0) state_->period_ns = 1'000'000'000 / mode.refresh_rate;
    return CV_SUCCESS;
  }
  CVReturn start() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->running = true;
    }
    state_->cv.notify_all();
    if (!thread_.joinable()) thread_ = std::thread([s = state_] { tick_thread(*s); });
    return CV_SUCCESS;
  }
  CVReturn stop() override {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    return CV_SUCCESS;
  }
  bool running() const override {
    std::lock_guard lock(state_->mutex);
    return state_->running;
  }
  CVTime nominal_period() const override {
    std::lock_guard lock(state_->mutex);
    return {state_->period_ns, 1'000'000'000, false};
  }

 private:
  static void tick_thread(TimerState& s) {
    pthread_setname_np(pthread_self(), "veda-vsync");
    std::unique_lock lock(s.mutex);
    while (!s.quit) {
      if (!s.running) {
        s.cv.wait(lock, [&] { return s.quit || s.running; });
        continue;
      }
      const std::uint64_t now = steady_ns();
      const auto period = static_cast<std::uint64_t>(s.period_ns);
      const std::uint64_t next = (now / period + 1) * period;
      s.cv.wait_for(lock, std::chrono::nanoseconds(next - now), [&] { return s.quit || !s.running; });
      if (s.quit || !s.running) continue;
      auto callback = s.callback;
      VsyncStamp stamp{next + period, HOST_TIME_VALID, s.period_ns, 1'000'000'000};
      lock.unlock();
      if (callback) callback(stamp);
      lock.lock();
    }
  }
  std::shared_ptr<TimerState> state_;
  std::thread thread_;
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
