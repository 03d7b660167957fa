#include <velloran/app/parking/stale.hpp>

#include <algorithm>
#include <chrono>

namespace velloran::app::stale_parked {

void UnmovableStale::refresh(std::span<const Rect> visible_frames, const NumberFrames& frames) {
  if (!std::ranges::equal(displays, visible_frames)) {
    displays.assign(visible_frames.begin(), visible_frames.end());
    failures.clear();
    unmovable.clear();
  }
  auto still_there = [&](std::uint32_t window, const Rect& frame) {
    auto it = frames.find(window);
    return it != frames.end() && it->second == frame;
  };
  std::erase_if(failures, [&](const auto& e) { return !still_there(e.first, e.second.frame); });
  std::erase_if(unmovable, [&](const auto& e) { return !still_there(e.first, e.second); });
}

void UnmovableStale::failed(std::uint32_t window, const Rect& frame, base::Instant now) {
  auto it = failures.find(window);
  std::uint32_t attempts = it == failures.end() ? 0 : it->second.attempts;
  std::int64_t seconds = attempts == 0 ? 2 : (attempts < 5 ? (std::int64_t{2} << attempts) : 32);
  RescueFailure next{now + std::chrono::seconds(seconds), frame, attempts == UINT32_MAX ? attempts : attempts + 1};
  failures.insert_or_assign(window, next);
}

void UnmovableStale::succeeded(std::uint32_t window) { failures.erase(window); }

bool UnmovableStale::backing_off(std::uint32_t window, base::Instant now) const {
  auto it = failures.find(window);
  return it != failures.end() && it->second.retry_at > now;
}

}  // namespace velloran::app::stale_parked
