#include <velloran_agent/onboarding/system.hpp>

namespace velloran_agent::onboarding {

System& system() {
  static System s;
  return s;
}

}  // namespace velloran_agent::onboarding
