#pragma once
// The running regular applications the Rules pane offers.
#include <velloran_agent/apps.hpp>

#include <vector>

namespace velloran_agent::map {

std::vector<apps::Running> running_now();

}  // namespace velloran_agent::map
