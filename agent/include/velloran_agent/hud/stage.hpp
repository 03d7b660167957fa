#pragma once
// A HUD shown without the engine, over demo workspaces: the General pane's HUD sheet and the
// playground's HUD stories. The flow runs on the preview's own clock (story time).
#include <velloran_agent/hud/flow.hpp>
#include <velloran_agent/hud/overlay.hpp>

#include <veda/el/el.hpp>
#include <velloran/app/bridge.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace veda_kit::tokens::kit {
struct Kit;
}
namespace veda::runtime::cx {
struct CxCore;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::hud::stage {

struct DemoWorkspace {
  std::vector<std::string_view> apps;  // in tile order
  std::uint8_t layout = 0;              // 0 main and stack, 1 columns, 2 rows, 3 full
  bool operator==(const DemoWorkspace&) const = default;
};

// The five demo workspaces, and those followed by five more.
std::vector<DemoWorkspace> demo();
std::vector<DemoWorkspace> many();

// Tile k of n on the 1,500 × 1,100 demo screen.
velloran::geometry::Rect demo_tile(std::uint8_t layout, std::size_t k, std::size_t n);

struct HudPreview {
  HudFlow flow;
  std::vector<DemoWorkspace> workspaces;
  Icons icons;
  std::uint8_t workspace = 1;

  // Shown and settled on that workspace.
  static HudPreview showing(std::uint8_t workspace, std::vector<DemoWorkspace> workspaces);
  // The display record of the preview's current state.
  velloran::app::UiHudDisplay row(bool has_from, WorkspaceId from) const;
};

// The miniature desktop of the HUD sheet (which passes 528 × 208).
veda::el::El miniature(HudPreview& preview, std::uint8_t position, std::uint8_t style,
                       const veda_kit::tokens::kit::Kit& kit, bool reduce_motion, float width, float height,
                       float pixel);
// The playground's HUD stage over the whole settings window.
veda::el::El stage(HudPreview& preview, const veda_kit::tokens::kit::Kit& kit, bool reduce_motion, float pixel);
veda::el::El stage_window(std::uint64_t window, const std::array<float, 4>& frame, const veda_kit::tokens::kit::Kit& kit,
                          float pixel);

// The story steps, at story time t in milliseconds. `schedule` runs a step after a delay in
// seconds; `cancel` drops the steps still scheduled.
struct Player {
  double now = 0;  // seconds
  std::function<void(double, std::function<void(Ui&, Player&)>)> schedule;
  std::function<void()> cancel;
};
void story_poll(HudPreview& preview, std::uint64_t t);
void switch_to(Ui& ui, Player& play, std::uint8_t workspace);
void step(Ui& ui, Player& play, int delta);
void burst(Ui& ui, Player& play, std::vector<std::uint8_t> workspaces);
void move_window(Ui& ui, Player& play);
void relayout(Ui& ui, Player& play);
void hide_then_show(Ui& ui, Player& play);

struct Trigger {
  char key;
  std::string_view label;
  void (*run)(Ui&, Player&);
};
// The triggers of the story "HUD/hud-switch".
std::span<const Trigger> triggers();

struct Scene {
  std::string_view name;
  void (*setup)(Ui&);
};
std::span<const Scene> scenes();
// Resets the playground fixture (Rules pane) and stores the stage preview.
void scene_setup(Ui& ui, std::vector<DemoWorkspace> workspaces, std::uint8_t workspace);

}  // namespace velloran_agent::hud::stage
