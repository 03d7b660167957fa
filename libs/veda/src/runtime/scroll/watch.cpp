// Scroll watches.
#include <veda/runtime/scroll/watch.hpp>

#include <cmath>

namespace veda::runtime::scroll::watch {
namespace {

thread_local ScrollWatchState watch_state{};

bool watch_same(const ScrollWatchReport& a, const ScrollWatchReport& b) {
  // Exact comparison, so a NaN always differs.
  return a.offset_x == b.offset_x && a.offset_y == b.offset_y && a.max_x == b.max_x && a.max_y == b.max_y &&
         a.width == b.width && a.height == b.height && a.shown_width == b.shown_width &&
         a.shown_height == b.shown_height && a.trailing == b.trailing;
}

}  // namespace

std::optional<Report> step(ScrollWatch& record, const ScrollWatchEvent& event) {
  if (event.watcher == nullptr || !*event.watcher) return std::nullopt;
  const ScrollWatchReport before = record.last;
  const bool first = before.trailing == 255;
  const bool changed = first || !watch_same(before, event.values);
  record.last = event.values;
  bool same_watcher = false;
  if (record.watcher) {
    const auto held = record.watcher->upgrade();
    same_watcher = held && ptr_eq(held, *event.watcher);
  }
  if (!same_watcher) record.watcher.emplace(zevo_zovi::downgrade(*event.watcher));
  else if (!changed) return std::nullopt;
  const bool moved = !first && event.moved &&
                     (std::fabs(event.values.offset_x - before.offset_x) > 0.01f ||
                      std::fabs(event.values.offset_y - before.offset_y) > 0.01f);
  return Report{event.values, moved};
}

ScrollWatchState scroll_watch_state() { return watch_state; }

ScrollWatchState exchange_scroll_watch_state(ScrollWatchState next) {
  const ScrollWatchState old = watch_state;
  watch_state = next;
  return old;
}

}  // namespace veda::runtime::scroll::watch
