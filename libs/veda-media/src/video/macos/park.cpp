#include <veda_media/video/macos/park.hpp>
#include <veda_media/video/macos/port.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace veda_media::video::macos::park {

namespace {

std::mutex PARKED_MUTEX;
std::vector<std::weak_ptr<Shared>> PARKED;  // oldest first
// Kept between parks for its capacity.
thread_local std::vector<std::shared_ptr<Shared>> HELD;

}  // namespace

void park(const std::shared_ptr<Shared>& source) {
  auto held = std::move(HELD);
  held.clear();
  std::vector<std::shared_ptr<Shared>> evicted;
  {
    std::lock_guard l(PARKED_MUTEX);
    bool listed = false;
    std::erase_if(PARKED, [&](const std::weak_ptr<Shared>& w) {
      auto s = w.lock();
      if (!s) return true;
      held.push_back(s);
      if (s == source) {
        listed = true;
        return false;
      }
      // A source that is locked or playing is active, not parked; never wait for it.
      std::unique_lock c(s->control_mutex, std::try_to_lock);
      return !c || std::holds_alternative<phases::Playing>(s->control.run);
    });
    if (!listed) PARKED.push_back(source);
    if (PARKED.size() > KEEP) {
      const auto over = PARKED.size() - KEEP;
      for (std::size_t i = 0; i < over; ++i)
        if (auto s = PARKED[i].lock()) evicted.push_back(std::move(s));
      PARKED.erase(PARKED.begin(), PARKED.begin() + long(over));
    }
  }
  // Dropping the last reference tears a source down, which may need the list again.
  held.clear();
  HELD = std::move(held);
  for (const auto& s : evicted) {
    std::optional<Player> player;
    {
      std::unique_lock n(s->native_mutex);
      {
        std::lock_guard c(s->control_mutex);
        (void)phases::step(s->control, phases::event::Evict{});
      }
      player = std::move(s->native->player);
      s->native->player.reset();
    }
    player.reset();
  }
}

void unpark(const Shared& source) {
  std::lock_guard l(PARKED_MUTEX);
  std::erase_if(PARKED, [&](const std::weak_ptr<Shared>& w) {
    auto s = w.lock();
    return !s || s.get() == &source;
  });
}

std::size_t parked() {
  std::lock_guard l(PARKED_MUTEX);
  return std::size_t(std::count_if(PARKED.begin(), PARKED.end(), [](const auto& w) { return !w.expired(); }));
}

}  // namespace veda_media::video::macos::park
