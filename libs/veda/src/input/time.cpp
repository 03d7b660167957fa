#include <veda/input/time.hpp>

namespace veda::input::time {

std::optional<base::Instant>& current() {
  thread_local std::optional<base::Instant> value;
  return value;
}

}  // namespace veda::input::time
