#include <veda/runtime/live_notifier.hpp>

#include <zevo_zovi/live.hpp>

#include <atomic>

namespace veda::runtime {
namespace {

struct NotifierShare {
  std::atomic<bool> spent{false};
  std::shared_ptr<zevo_zovi::live::Wake> wake;
};

}  // namespace

std::function<void()> one_shot_notifier(std::shared_ptr<zevo_zovi::live::Wake> wake) {
  auto share = std::make_shared<NotifierShare>();
  share->wake = std::move(wake);
  return [share] {
    // Only the caller that wins the exchange touches the wake, then lets it go.
    if (share->spent.exchange(true, std::memory_order_acq_rel)) return;
    std::shared_ptr<zevo_zovi::live::Wake> wake = std::move(share->wake);
    if (wake) wake->notify();
  };
}

}  // namespace veda::runtime
