#include <platform/main_loop.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::main_loop {
namespace {

struct Loop {
  std::mutex mutex;
  std::condition_variable woken_changed;
  bool woken = false;
  std::atomic<unsigned long long> wakes{0};
  std::mutex forward_mutex;
  std::shared_ptr<const std::function<void()>> forward;
};

Loop& loop() {
  // Never destroyed: threads still running at exit may wake it.
  static Loop* l = new Loop;
  return *l;
}

}  // namespace

void set_forward(std::function<void()> forward) {
  Loop& l = loop();
  std::lock_guard lock(l.forward_mutex);
  l.forward = forward ? std::make_shared<const std::function<void()>>(std::move(forward)) : nullptr;
}

void wake() {
  Loop& l = loop();
  l.wakes.fetch_add(1, std::memory_order_relaxed);
  std::shared_ptr<const std::function<void()>> forward;
  {
    std::lock_guard lock(l.forward_mutex);
    forward = l.forward;
  }
  if (forward) (*forward)();
  {
    std::lock_guard lock(l.mutex);
    if (l.woken) return;
    l.woken = true;
  }
  l.woken_changed.notify_one();
}

bool wait_until(std::chrono::steady_clock::time_point deadline) {
  Loop& l = loop();
  std::unique_lock lock(l.mutex);
  const bool woken = l.woken_changed.wait_until(lock, deadline, [&] { return l.woken; });
  l.woken = false;
  return woken;
}

unsigned long long wakes() { return loop().wakes.load(std::memory_order_relaxed); }

}  // namespace platform::main_loop
