#pragma once
// config.toml: where the data files are, reading the document strictly into a validated
// Config, and the questions the engine asks of it.
#include <velloran/config/labs.hpp>
#include <velloran/config/layout_mode.hpp>
#include <velloran/config/rules.hpp>
#include <velloran/config/settings.hpp>
#include <velloran/observation.hpp>
#include <velloran/shortcuts.hpp>
#include <velloran/spacing.hpp>
#include <velloran/workspace/display_selector.hpp>
#include <velloran/workspace/id.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloran::config {

using workspace::DisplaySelector;
using workspace::WorkspaceId;

// Where environment variables come from; tests pass their own instead of the process's.
struct Env {
  // The variable's bytes, or none when it is unset.
  std::function<std::optional<std::string>(const char* name)> get;

  static Env process();
};

// VELLORAN_CONFIG, else config.toml in the data folder; none when neither can be formed.
// Empty variables count as unset, so they never turn into paths relative to the working folder.
std::optional<std::filesystem::path> config_path();
std::optional<std::filesystem::path> config_path(const Env& env);
// Earlier builds kept the data folder in ~/Library/Application Support/Velloran: without
// VELLORAN_APPLICATION_SUPPORT and with no data folder yet, that folder moves to the data folder
// and the Library folders left empty go. What happened, for the log; none when nothing did.
std::optional<std::string> adopt_old_data_folder(const Env& env);
// The named file in the data folder: VELLORAN_APPLICATION_SUPPORT, else velloran in $XDG_CONFIG_HOME
// (when absolute), else $HOME/.config/velloran; none when no variable names a folder.
std::optional<std::filesystem::path> application_support_path(std::string_view name);
std::optional<std::filesystem::path> application_support_path(std::string_view name, const Env& env);
// VELLORAN_MANAGED_DISPLAY as text; none when unset.
std::expected<std::optional<std::string>, std::string> managed_display_env();
std::expected<std::optional<std::string>, std::string> managed_display_env(const Env& env);

// Wall-clock time since 1970-01-01 00:00 UTC; zero when the clock reads earlier.
std::chrono::nanoseconds now();
// The configuration file's modification time (since 1970, full precision), links followed;
// none when there is no path or it cannot be read.
std::optional<std::chrono::nanoseconds> modified();
std::optional<std::chrono::nanoseconds> modified(const Env& env);

// The document as read, before the checks.
struct RawConfig {
  std::uint32_t version = 0;
  RawSettings settings;
  labs::LabsConfig labs;
  std::vector<RawWindowRule> rules;
  std::vector<RawWorkspace> workspaces;
  shortcuts::RawShortcuts shortcuts;
};

// The validated configuration; the default is what "version = 1" gives.
struct Config {
  std::vector<WindowRule> rules;
  std::vector<std::pair<WorkspaceId, DisplaySelector>> workspaces;
  std::vector<WorkspaceId> workspace_order;
  shortcuts::Shortcuts shortcuts;
  spacing::Spacing spacing;
  LayoutMode layout = LayoutMode::Dwindle;
  bool hud = true;
  HudStyle hud_style = HudStyle::Icons;
  HudPosition hud_position = HudPosition::Bottom;
  UpdateChannel update_channel = UpdateChannel::Stable;
  bool trackpad_swipe = true;
  bool pause_on_builtin_display = false;
  choices::MouseFollowsFocus mouse_follows_focus = choices::MouseFollowsFocus::Off;
  choices::MenuBarIcon menu_bar_icon = choices::MenuBarIcon::Full;
  labs::LabsConfig labs;

  bool operator==(const Config&) const = default;

  // The file at config_path; a missing file gives the default configuration.
  static std::expected<Config, std::string> load();
  static std::expected<Config, std::string> load(const Env& env);
  // The checks run in a fixed order; the first failure is the whole result.
  static std::expected<Config, std::string> parse(std::string_view text);

  // The first rule in file order whose matchers all hold for the window; only its title is read.
  const WindowRule* matching_rule(std::string_view bundle_id, const observation::ObservedWindow& window) const;
  WindowPatch patch(std::string_view bundle_id, const observation::ObservedWindow& window) const;
  // Whether the matching route rule takes every window of the application, not just the first.
  bool routes_every_window(std::string_view bundle_id, const observation::ObservedWindow& window) const;
  // The lettered workspaces a workspaces entry lists or a route rule targets.
  std::unordered_set<WorkspaceId> named_workspaces() const;
  // settings.workspace_order, then every other workspace in the fixed order.
  std::vector<WorkspaceId> ordered_workspaces() const;
};

// Config::parse with every message prefixed by the path.
std::expected<Config, std::string> parse_path(const std::filesystem::path& path, std::string_view text);

}  // namespace velloran::config
