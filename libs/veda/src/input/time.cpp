#include <veda/input/time.hpp>

namespace veda::input::time {

thread_local std::optional<base::Instant> CURRENT;

}  // namespace veda::input::time
