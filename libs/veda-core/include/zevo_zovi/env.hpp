#pragma once
// Uniform readers of environment variables, with the framework's rule for on-off switches.
#include <optional>
#include <string>
#include <string_view>

namespace zevo_zovi::env {

// The value as text; none when unset or not valid UTF-8.
std::optional<std::string> var(std::string_view name);
// The raw bytes of the value; none when unset.
std::optional<std::string> var_os(std::string_view name);
// On only for "1", "yes", "true" and "TRUE".
bool flag(std::string_view name);

}  // namespace zevo_zovi::env
