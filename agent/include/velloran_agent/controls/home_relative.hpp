#pragma once
#include <filesystem>
#include <string>

namespace velloran_agent::controls {

// "~/rest" for a path inside $HOME (whole components compared), else the path as printed.
std::string home_relative(const std::filesystem::path& path);

}  // namespace velloran_agent::controls
