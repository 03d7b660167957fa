#pragma once
// The HUD's layouts style: each workspace as a miniature screen of its tiling layout, the
// focused one at full size and the others shrunk and dimmed.
#include <velloran_agent/hud/pill.hpp>

#include <veda/el/el.hpp>
#include <velloran/app/bridge.hpp>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloran_agent::hud::grow {

inline constexpr float SCREEN_W = 50;
inline constexpr float SCREEN_W_PORTRAIT = 32.0f * 1100.0f / 1500.0f;
inline constexpr float SCREEN_H = 32;

// Each entry's slot start and scale, and the row's end x.
struct Rest {
  std::vector<std::pair<float, float>> slots;
  float end = 12;
};
Rest rest(const std::vector<velloran::app::UiHudWorkspace>& entries, std::optional<WorkspaceId> focus, float w);

pill::Track track_with_mode(const std::vector<velloran::app::UiHudWorkspace>& entries,
                            std::optional<WorkspaceId> focus, bool portrait, const Icons& icons, bool interactive,
                            float pixel);
veda::el::El screen(const velloran::app::UiHudWorkspace& workspace, bool portrait, const Icons& icons, bool interactive,
                    float pixel);
// A tile's rectangle (x, y, width, height) inside a miniature.
std::array<float, 4> tile_rect(const velloran::geometry::Rect& frame, bool portrait, float pixel);
veda::el::El tile(std::string key, const std::array<float, 4>& rect);
veda::el::El icon_row(float width, float height, const std::optional<std::string>& lead,
                      const std::vector<std::string>& others, const Icons& icons, WorkspaceId workspace,
                      bool interactive);

}  // namespace velloran_agent::hud::grow
