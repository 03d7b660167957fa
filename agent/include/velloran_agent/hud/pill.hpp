#pragma once
// What a HUD overlay draws: the capsule listing one display's workspaces with the focus
// marker, and the toast capsule. Stateless: every build reads the overlay state afresh and
// the element keys carry identity (and motion) from build to build.
#include <velloran_agent/hud/overlay.hpp>

#include <dovu_diradi/transition.hpp>
#include <veda/el/el.hpp>
#include <velloran/app/bridge.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veda_kit::tokens::kit {
struct Kit;
}

namespace velloran_agent::hud::pill {

struct HudView {
  velloran::app::UiHudDisplay display;
  std::set<WorkspaceId> visited;
  std::optional<WorkspaceId> focus;
  bool shown = false;
  bool entering = false;
  bool reduce_motion = false;

  // The display's workspaces plus the visited and focus workspaces it lacks, in the
  // display's order (absent ones after, by id).
  std::vector<velloran::app::UiHudWorkspace> entries() const;
};

// The flow's view of a display: focus on the switched-from workspace while entering.
HudView view_of(const HudFlow& flow, bool reduce_motion);

// The row of entries either style builds.
struct Track {
  std::vector<veda::el::El> items;
  std::optional<std::array<float, 4>> marker;  // x, y, width, height in row coordinates
  float width = 0;
  float marker_radius = 15;
};

// Where the row sits in the capsule's viewport.
struct Viewport {
  float visible = 0;
  float overflow = 0;
  float scroll = 0;
  float fade_left = 6;
  float fade_right = 6;
};
Viewport viewport(const Track& track, float max_width);

// The slot's motion state: opacity, scale, vertical offset and spring duration.
struct SlotState {
  float opacity = 1, scale = 1, offset_y = 0, duration = 0.1f;
};
SlotState slot_state(bool shown, bool reduce_motion, std::uint8_t position);

veda::el::El render_slot(const HudView& view, std::uint8_t position, std::uint8_t style, const Icons& icons,
                         const veda_kit::tokens::kit::Kit& kit, bool interactive, float max_width, float pixel);
veda::el::El toast_slot(const velloran::app::bridge::UiHudToast& toast, bool shown, bool reduce_motion,
                        std::uint8_t position, float pixel, const veda_kit::tokens::kit::Kit& kit);
veda::el::El app_icon(const Icons& icons, WorkspaceId workspace, const std::string& bundle_id, bool interactive,
                      float size);
// The icons-style row.
Track icons_track(const std::vector<velloran::app::UiHudWorkspace>& entries, std::optional<WorkspaceId> focus,
                  const Icons& icons, bool interactive);

// The presence transitions: scale-fade (entries, icons, tiles) and fade (row, marker).
dovu_diradi::transition::Transition scale_fade();
dovu_diradi::transition::Transition fade();
// An sRGB colour with its alpha, in the framework's linear form.
zevo_zovi::Color srgb(std::uint32_t rgb, float alpha);

}  // namespace velloran_agent::hud::pill

namespace velloran_agent::hud::icons {

// Distinct identifiers, those of the tiles first; at most 12.
std::vector<std::string> apps(const velloran::app::UiHudWorkspace& workspace);

}  // namespace velloran_agent::hud::icons
