#include <zovu_rozur/pause.hpp>
#include <zovu_rozur/spell.hpp>

namespace zovu_rozur::pause {

std::pair<bool, std::size_t> observe(std::optional<Watch>& watch, std::string_view key, std::string_view text,
                                     std::size_t anchor, std::size_t caret, double now) {
  const std::uint64_t h = text_hash(text);
  if (!watch || watch->key != key) {
    watch = Watch{Phase::Settled, 0, 0, std::nullopt, std::string(key), h, anchor, caret};
    return {false, caret};
  }
  Watch& w = *watch;
  if (h != w.text_hash) {
    w.text_hash = h;
    w.anchor = anchor;
    w.caret = caret;
    w.phase = Phase::Pending;
    w.hold_at = caret;
    w.deadline = now + 1.0;
    w.wake = now + 1.0;
    return {anchor == caret, caret};
  }
  if (anchor != w.anchor || caret != w.caret) {
    w.anchor = anchor;
    w.caret = caret;
    w.phase = Phase::Settled;
    return {false, caret};
  }
  if (w.phase == Phase::Pending) return {anchor == caret, w.hold_at};
  return {false, caret};
}

std::pair<std::optional<double>, bool> tick(std::optional<Watch>& watch, double now) {
  if (!watch) return {std::nullopt, false};
  const std::optional<double> wake = watch->wake;
  watch->wake.reset();
  bool changed = false;
  if (watch->phase == Phase::Pending && now >= watch->deadline) {
    watch->phase = Phase::Settled;
    changed = true;
  }
  return {wake, changed};
}

}  // namespace zovu_rozur::pause
