#include <zevo_zovi/dirs.hpp>
#include <zevo_zovi/env.hpp>

namespace zevo_zovi::dirs {
namespace {

// A variable that is set and not empty.
std::optional<std::string> non_empty(const char* name) {
  auto value = env::var_os(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

Bases Bases::rooted(const std::filesystem::path& root, std::optional<std::filesystem::path> home) {
  return Bases{.config = root / "config",
               .data = root / "data",
               .cache = root / "cache",
               .state = root / "state",
               .logs = root / "logs",
               .home = std::move(home),
               .downloads = root / "downloads",
               .is_rooted = true};
}

std::optional<Bases> bases() {
  std::optional<std::filesystem::path> home;
  if (auto h = non_empty("HOME")) home = *h;
  if (auto root = non_empty("VEDA_DIRS_ROOT")) return Bases::rooted(*root, home);
  if (!home) return std::nullopt;
  const std::filesystem::path support = *home / "Library" / "Application Support";
  return Bases{.config = support,
               .data = support,
               .cache = *home / "Library" / "Caches",
               .state = support,
               .logs = *home / "Library" / "Logs",
               .home = home,
               .downloads = *home / "Downloads",
               .is_rooted = false};
}

std::optional<std::filesystem::path> config_base() {
  auto b = bases();
  if (!b) return std::nullopt;
  return b->config;
}

}  // namespace zevo_zovi::dirs
