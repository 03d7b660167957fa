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
  // The XDG base folders; a variable that is not an absolute path is ignored, as their rules say.
  const auto base = [&](const char* name, const std::filesystem::path& fallback) {
    if (auto v = non_empty(name); v && std::filesystem::path(*v).is_absolute()) return std::filesystem::path(*v);
    return *home / fallback;
  };
  const auto state = base("XDG_STATE_HOME", ".local/state");
  return Bases{.config = base("XDG_CONFIG_HOME", ".config"),
               .data = base("XDG_DATA_HOME", ".local/share"),
               .cache = base("XDG_CACHE_HOME", ".cache"),
               .state = state,
               .logs = state,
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
