#include "map/running.hpp"

namespace velloran_agent::map {

// The application registry is not reachable from the interface yet: nothing is listed.
std::vector<apps::Running> running_now() { return {}; }

}  // namespace velloran_agent::map
