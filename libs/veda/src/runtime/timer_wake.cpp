#include <veda/runtime/motion/timer_wake.hpp>

#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <cmath>
#include <compare>

namespace veda::runtime::motion::timer_wake {

std::optional<double> wake_offset(double delay) {
  if (delay == INFINITY) return std::nullopt;  // a time that never comes wakes nothing
  if (!(delay > 0)) return 0.0;                // NaN and the past wake at once
  return std::min(delay, ONE_DAY);
}

FrameState::FrameState() {
  live.wake = zevo_zovi::live::Wake::make(nullptr);
  clock_token = zevo_zovi::live::Wake::make(nullptr);
}
FrameState::FrameState(FrameState&&) noexcept = default;
FrameState& FrameState::operator=(FrameState&&) noexcept = default;
FrameState::~FrameState() = default;

void FrameState::add_wake(double at) {
  // A total order, so a NaN deadline has one place and is never duplicated.
  auto less = [](double a, double b) { return std::strong_order(a, b) < 0; };
  auto it = std::lower_bound(wakes.begin(), wakes.end(), at, less);
  if (it != wakes.end() && std::strong_order(*it, at) == 0) return;
  wakes.insert(it, at);
}

void FrameState::drop_wakes_until(double now) {
  auto it = wakes.begin();
  while (it != wakes.end() && *it <= now) ++it;
  wakes.erase(wakes.begin(), it);
}

void FrameState::schedule_wakes_from(std::vector<el::tx::Duration>& delays, double start) {
  for (const el::tx::Duration& d : delays) {
    // Whole seconds beyond a day would only postpone the wake past any use; clamp them.
    const double seconds = d.secs >= static_cast<std::uint64_t>(ONE_DAY)
                               ? ONE_DAY
                               : std::min(static_cast<double>(d.secs) + static_cast<double>(d.nanos) / 1e9, ONE_DAY);
    add_wake(start + seconds);
  }
  delays.clear();
}

void FrameState::schedule_delay(double delay, double now) {
  if (const auto offset = wake_offset(delay)) add_wake(now + *offset);
}

bool FrameState::has_effects() const { return tx_has_effects(pending); }

bool tx_has_effects(const el::Tx& tx) {
  return !tx.live_growth.empty() || !tx.reveals.empty() || !tx.pages.empty() || !tx.scrolls.empty() ||
         tx.copy.has_value() || !tx.clipboard_reads.empty() || tx.clipboard_clear || tx.paste ||
         !tx.text_flights.empty() || !tx.launch_captures.empty() || !tx.evict_memo_prefixes.empty() ||
         !tx.key_events.empty() || !tx.links.empty() || !tx.popup_calls.empty() || !tx.file_dialog_calls.empty() ||
         !tx.playground_requests.empty() || tx.select_request.has_value();
}

}  // namespace veda::runtime::motion::timer_wake
