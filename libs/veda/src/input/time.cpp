#include <veda/input/time.hpp>

#include <platform/ui/loop.hpp>

namespace veda::input::time {

std::optional<base::Instant>& current() {
  thread_local std::optional<base::Instant> value;
  return value;
}

std::optional<base::Instant> arrived(const ::platform::ui::WindowEvent& event) { return event.at; }

std::optional<base::Instant>& last_arrival() {
  thread_local std::optional<base::Instant> value;
  return value;
}

}  // namespace veda::input::time
