#pragma once
// The application's waker of one source: called when the source's revision moved.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace veda_media::video::waker {

class WakerSlot {
 public:
  void set(std::function<void()> waker) {
    std::function<void()> old;
    std::lock_guard l(mutex_);
    old = std::exchange(waker_, std::move(waker));
  }
  // Calls the waker, outside the lock, when the revision differs from the last one told.
  void tell(std::uint64_t revision) {
    std::function<void()> w;
    {
      std::lock_guard l(mutex_);
      if (told_ == revision) return;
      told_ = revision;
      w = waker_;
    }
    if (w) w();
  }

 private:
  std::mutex mutex_;
  std::function<void()> waker_;
  std::uint64_t told_ = 0;
};

}  // namespace veda_media::video::waker
