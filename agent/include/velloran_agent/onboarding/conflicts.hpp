#pragma once
// What fights a tiling window manager: Stage Manager, macOS edge tiling, other window managers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::defaults {
class Suite;
}

namespace velloran_agent::onboarding::conflicts {

inline constexpr std::string_view SUITE = "com.apple.WindowManager";
inline constexpr std::string_view STAGE_MANAGER_KEY = "GloballyEnabled";
inline constexpr std::string_view EDGE_TILING_KEY = "EnableTilingByEdgeDrag";

struct Conflict {
  enum class Kind : std::uint8_t { StageManager, EdgeTiling, WindowManager };
  Kind kind = Kind::StageManager;
  std::string name;  // the window manager's display name

  static Conflict stage_manager() { return {Kind::StageManager, {}}; }
  static Conflict edge_tiling() { return {Kind::EdgeTiling, {}}; }
  static Conflict window_manager(std::string name) { return {Kind::WindowManager, std::move(name)}; }

  // "stage-manager", "edge-tiling", "wm-" and the name lower-cased.
  std::string key() const;
  std::string label() const;
  bool operator==(const Conflict&) const = default;
};

// None when the system refuses the suite.
std::unique_ptr<platform::defaults::Suite> window_manager_defaults();
// Stage Manager, edge tiling, then the window managers alphabetically.
std::vector<Conflict> current();
// True only when the remedy took: a setting reads back off, a window manager agreed to quit.
bool resolve(const Conflict& conflict);

}  // namespace velloran_agent::onboarding::conflicts
