#pragma once
// The [settings] table: general switches and choices, workspace order, gaps and caps.
#include <velloran/config/choice.hpp>
#include <velloran/config/layout_mode.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace velloran::config {

enum class UpdateChannel : std::uint8_t { Stable, Dev };
enum class HudStyle : std::uint8_t { Layouts, Icons };
enum class HudPosition : std::uint8_t { Bottom, Top };

namespace choices {
enum class MouseFollowsFocus : std::uint8_t { Off, Display, Window };
enum class MenuBarIcon : std::uint8_t { Full, Compact, Off };
}  // namespace choices

template <>
struct ChoiceInfo<UpdateChannel> {
  static constexpr std::string_view TYPE_NAME = "enum UpdateChannel";
  static constexpr std::array<std::string_view, 2> SPELLINGS = {"stable", "dev"};
};
template <>
struct ChoiceInfo<HudStyle> {
  static constexpr std::string_view TYPE_NAME = "enum HudStyle";
  static constexpr std::array<std::string_view, 2> SPELLINGS = {"layouts", "icons"};
};
template <>
struct ChoiceInfo<HudPosition> {
  static constexpr std::string_view TYPE_NAME = "enum HudPosition";
  static constexpr std::array<std::string_view, 2> SPELLINGS = {"bottom", "top"};
};
template <>
struct ChoiceInfo<choices::MouseFollowsFocus> {
  static constexpr std::string_view TYPE_NAME = "enum MouseFollowsFocus";
  static constexpr std::array<std::string_view, 3> SPELLINGS = {"off", "display", "window"};
};
template <>
struct ChoiceInfo<choices::MenuBarIcon> {
  static constexpr std::string_view TYPE_NAME = "enum MenuBarIcon";
  static constexpr std::array<std::string_view, 3> SPELLINGS = {"full", "compact", "off"};
};

// The gaps sub-table as written; `outer` stands for the four sides that are not given.
struct RawGaps {
  std::optional<std::int64_t> inner;
  std::optional<std::int64_t> outer;
  std::optional<std::int64_t> top;
  std::optional<std::int64_t> bottom;
  std::optional<std::int64_t> left;
  std::optional<std::int64_t> right;

  bool operator==(const RawGaps&) const = default;
};

// The settings table as read, defaults filled in, nothing range-checked yet.
struct RawSettings {
  bool hud = true;
  HudStyle hud_style = HudStyle::Icons;
  HudPosition hud_position = HudPosition::Bottom;
  LayoutMode layout = LayoutMode::Dwindle;
  UpdateChannel update_channel = UpdateChannel::Stable;
  choices::MouseFollowsFocus mouse_follows_focus = choices::MouseFollowsFocus::Off;
  bool trackpad_swipe = true;
  choices::MenuBarIcon menu_bar_icon = choices::MenuBarIcon::Full;
  bool pause_on_builtin_display = false;
  std::int64_t single_window_max_width = 0;
  std::int64_t single_window_max_height = 0;
  std::vector<workspace::WorkspaceId> workspace_order;
  RawGaps gaps;

  bool operator==(const RawSettings&) const = default;
};

}  // namespace velloran::config
