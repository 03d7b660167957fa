#pragma once
// The session bus this process may use: the one the environment names, or the per-user
// socket; never one started on demand.
#include <optional>
#include <string>

namespace platform::session_bus {

std::optional<std::string> address();

}  // namespace platform::session_bus
