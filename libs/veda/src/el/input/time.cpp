#include <veda/el/input/time.hpp>

#include <platform/ui/loop.hpp>

#include <cmath>

namespace veda::input::time {

std::optional<base::Instant>& current() {
  thread_local std::optional<base::Instant> value;
  return value;
}

std::optional<base::Instant>& last() {
  thread_local std::optional<base::Instant> value;
  return value;
}

Previous arrived(EventKind kind, base::Instant now, std::optional<double> age) {
  if (kind == EventKind::Untracked) return {};
  last() = now;
  base::Instant at = now;
  if (age && std::isfinite(*age) && *age >= 0) {
    const double nanos = *age * 1e9;
    if (nanos <= static_cast<double>(now.nanos)) at = now - base::Duration(static_cast<std::int64_t>(nanos));
  }
  Previous previous{true, current()};
  current() = at;
  return previous;
}

void restore(const Previous& previous) {
  if (previous.changed) current() = previous.value;
}

std::optional<base::Instant> arrived(const ::platform::ui::WindowEvent& event) { return event.at; }

// One record for both: the loop stamps it from the window server, the host from its clock.
std::optional<base::Instant>& last_arrival() { return last(); }

}  // namespace veda::input::time
