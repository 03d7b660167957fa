#pragma once
// The HUD's application menu: what a secondary click on an application offers, what a pick
// writes, and the sink through which the overlays reach the engine and config.toml.
#include <veda/host/app/handle.hpp>
#include <veda/host/overlay/shared.hpp>
#include <veda/el/popup_menu.hpp>
#include <velloran/app/bridge.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veda::el::tx {
class Tx;
}

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::hud {

struct HudOverlay;
using velloran::workspace::WorkspaceId;

namespace menu {

// The action of an application's own rule; the same numbers are read and written.
inline constexpr std::uint8_t ROUTE = 0;
inline constexpr std::uint8_t FLOAT = 1;
inline constexpr std::uint8_t PIN = 2;
inline constexpr std::uint8_t TILE = 3;
inline constexpr std::uint8_t IGNORE = 4;
inline constexpr std::uint8_t NO_RULE = 255;  // reading: none; writing: remove the rule
inline constexpr std::uint8_t NOTHING = 254;  // an unrecognised pick; never written

struct RulePlace {
  std::uint8_t kind = NO_RULE;
  WorkspaceId workspace;  // read for ROUTE only
  bool operator==(const RulePlace&) const = default;
};

veda::popup_menu::PopupMenu build_app_menu(std::string_view name, WorkspaceId workspace, std::uint8_t kind,
                                           WorkspaceId rule_workspace, bool floats_by_default);
// The returned workspace is always the menu's.
RulePlace resolve_app_menu_pick(std::string_view id, WorkspaceId workspace, std::uint8_t kind,
                                WorkspaceId rule_workspace, bool floats_by_default);

}  // namespace menu

// Shared by the four overlays.
class HudSink {
 public:
  virtual ~HudSink() = default;
  virtual void switch_workspace(WorkspaceId workspace, veda::el::tx::Tx& tx) = 0;
  virtual menu::RulePlace app_place(std::string_view bundle_id) = 0;
  virtual std::expected<void, std::string> set_app_place(std::string_view bundle_id, std::uint8_t kind,
                                                         WorkspaceId workspace) = 0;
};

// The running agent's sink: the engine bridge and config.toml through the document's locked
// edit path.
class LiveHudSink final : public HudSink {
 public:
  LiveHudSink(velloran::app::bridge::UiBridge bridge, veda::app::AppHandle<Ui> app,
              std::optional<std::filesystem::path> config = std::nullopt);

  void switch_workspace(WorkspaceId workspace, veda::el::tx::Tx& tx) override;
  menu::RulePlace app_place(std::string_view bundle_id) override;
  // A failure also reaches the settings window's error banner and the log.
  std::expected<void, std::string> set_app_place(std::string_view bundle_id, std::uint8_t kind,
                                                 WorkspaceId workspace) override;

 private:
  velloran::app::bridge::UiBridge bridge_;
  veda::app::AppHandle<Ui> app_;
  std::optional<std::filesystem::path> config_;  // none: the engine's configuration path
};

namespace menu::macos {

// A mouse-down the monitor saw, in AppKit terms.
struct Click {
  std::uint8_t type = 0;  // 1 left mouse down, 3 right mouse down
  std::uint64_t modifier_flags = 0;
  std::int64_t window_number = 0;
  double x = 0, y = 0;                 // in the window, origin bottom-left
  std::optional<double> window_height;  // none without a window
};
inline constexpr std::uint64_t CONTROL_FLAG = 1ull << 18;
inline constexpr std::uint64_t MONITOR_MASK = 10;  // left and right mouse down

// Installs the secondary-click monitor over the four panels (main thread only; a monitor
// installed before is removed first).
void install(std::vector<veda::overlay::OverlayHandle<HudOverlay>> handles);
// One event through the monitor: true when it went to a panel and was swallowed.
bool route_click(const Click& click);
// The same for a window server whose monitor cannot keep the click from the panel: a right
// press over an application's icon is left to the icon's own handler. True when routed.
bool route_unswallowed(const Click& click);
// Drops the monitor and its handles.
void uninstall();

}  // namespace menu::macos

}  // namespace velloran_agent::hud
