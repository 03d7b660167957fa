#include <dovu_diradi/spring.hpp>

#include <base/panic.hpp>

#include <cmath>

namespace dovu_diradi::spring {

Spring Spring::make(float duration, float bounce) {
  if (!(duration > 0 && duration < 10000)) base::panic("spring duration must be positive seconds");
  if (!(std::fabs(bounce) < 1)) base::panic("spring bounce must be in (-1, 1)");
  return Spring{duration, bounce};
}

Spring Spring::smooth(float duration, float bounce) { return make(duration, bounce); }

Spring Spring::with_duration(float new_duration) const { return make(new_duration, bounce); }

}  // namespace dovu_diradi::spring
