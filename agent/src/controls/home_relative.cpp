#include <velloran_agent/controls/home_relative.hpp>

#include <cstdlib>
#include <string_view>

namespace velloran_agent::controls {

std::string home_relative(const std::filesystem::path& path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return path.string();
  const std::filesystem::path base = std::filesystem::path(home).lexically_normal();
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end() && !b->empty(); ++b, ++p) {
    if (p == path.end() || *p != *b) return path.string();
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  if (rest.empty()) return path.string();
  return "~/" + rest.string();
}

}  // namespace velloran_agent::controls
