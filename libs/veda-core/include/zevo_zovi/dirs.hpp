#pragma once
// The per-user base folders, all movable under one root by VEDA_DIRS_ROOT.
#include <filesystem>
#include <optional>

namespace zevo_zovi::dirs {

struct Bases {
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path cache;
  std::filesystem::path state;
  std::filesystem::path logs;
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> downloads;
  bool is_rooted = false;  // placed under the root the environment gave

  // Every folder under the root, named for what it holds.
  static Bases rooted(const std::filesystem::path& root, std::optional<std::filesystem::path> home);
  bool operator==(const Bases&) const = default;
};

// The folders for this user: under VEDA_DIRS_ROOT when set, else under HOME; none without
// either.
std::optional<Bases> bases();
// Where configuration lives.
std::optional<std::filesystem::path> config_base();

}  // namespace zevo_zovi::dirs
