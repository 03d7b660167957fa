#pragma once
// The apps library under the agent's own name: other applications as the interface shows them.
#include <velloran_apps/apps.hpp>

namespace velloran_agent {
namespace apps = velloran_apps;
}
