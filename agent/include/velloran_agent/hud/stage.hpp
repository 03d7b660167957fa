#pragma once
// A HUD shown without the engine: over demo workspaces, in the HUD sheet and the playground.
namespace velloran_agent::hud::stage {

// Least form until the preview stage is built.
struct HudPreview {};

}  // namespace velloran_agent::hud::stage
