#include <velloran/app/hud_event.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <algorithm>
#include <tuple>

namespace velloran::app::hud_event {

std::size_t display_rank(std::span<const macos::displays::DisplayOutput* const> order, std::string_view uuid) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i]->id == uuid) return i;
  }
  return order.size();
}

std::vector<std::int32_t> distinct_pids(std::span<const PhysicalWindowId> windows) {
  std::vector<std::int32_t> pids;
  for (const auto& window : windows) {
    if (std::ranges::find(pids, window.app.pid) == pids.end()) pids.push_back(window.app.pid);
  }
  return pids;
}

void bring_tile_forward(std::vector<UiHudTile>& tiles, model::SlotId slot) {
  auto it = std::ranges::find(tiles, slot, &UiHudTile::slot);
  if (it != tiles.end()) std::rotate(tiles.begin(), it, it + 1);
}

std::vector<std::string> floating_apps(std::vector<std::pair<PhysicalWindowId, std::optional<std::string>>> windows) {
  std::ranges::stable_sort(windows, [](const auto& a, const auto& b) {
    return std::tie(a.first.app.pid, a.first.window_id) < std::tie(b.first.app.pid, b.first.window_id);
  });
  std::vector<std::string> apps;
  for (auto& [window, bundle] : windows) {
    if (apps.size() >= MAX_APPS) break;
    if (!bundle || bundle->empty()) continue;
    if (std::ranges::find(apps, *bundle) != apps.end()) continue;
    apps.push_back(std::move(*bundle));
  }
  return apps;
}

std::optional<WorkspaceId> previous_for(std::optional<WorkspaceId> origin, std::optional<WorkspaceId> active,
                                        WorkspaceId event_workspace, std::string_view origin_display_uuid,
                                        std::string_view display_uuid) {
  if (!origin || active != event_workspace || *origin == event_workspace) return std::nullopt;
  if (origin_display_uuid != display_uuid) return std::nullopt;
  return origin;
}

}  // namespace velloran::app::hud_event

namespace velloran::app::runtime {

namespace {

// Known means recorded and not the empty text that stands for "not yet known".
std::optional<std::string> known_bundle(std::optional<std::string> bundle) {
  if (bundle && bundle->empty()) return std::nullopt;
  return bundle;
}

}  // namespace

UiHudWorkspace WorkspaceRuntime::hud_workspace(WorkspaceId workspace, const Rect& canvas) const {
  const auto& engine = workspaces.engine(workspace);
  UiHudWorkspace out;
  out.workspace = workspace;
  out.fullscreen_layout = workspaces.deck[workspace.index()].is_monocle();

  for (const auto& placement : engine.preview_placements(canvas)) {
    if (out.tiles.size() >= hud_event::MAX_TILES) break;
    std::optional<std::string> bundle;
    if (placement.window) bundle = known_bundle(bundle_id(placement.window->app));
    out.tiles.push_back(UiHudTile{std::move(bundle), placement.slot, placement.frame});
  }

  // In fullscreen layout only one tile shows: the remembered focused window's goes first.
  if (out.fullscreen_layout) {
    if (const auto remembered = workspaces.last_focused[workspace.index()]) {
      const auto slot = std::ranges::find(engine.model.slots, *remembered, &model::Slot::id);
      if (slot != engine.model.slots.end()) {
        if (const auto window = slot->bound_window()) {
          if (const auto first = engine.slot_for_window(*window)) hud_event::bring_tile_forward(out.tiles, *first);
        }
      }
    }
  }

  std::vector<std::pair<PhysicalWindowId, std::optional<std::string>>> floats;
  for (const auto& [window, on] : workspaces.window_table.floats()) {
    if (on == workspace) floats.emplace_back(window, bundle_id(window.app));
  }
  out.apps = hud_event::floating_apps(std::move(floats));
  return out;
}

UiHudEvent WorkspaceRuntime::hud_for(WorkspaceId workspace, std::uint8_t kind, bool kind_flag,
                                     std::optional<WorkspaceId> origin, const DisplayOutputs& outputs) const {
  const auto visible = visible_workspaces(outputs);
  const bool physical = config.labs.physical_displays;
  const auto order = config.ordered_workspaces();
  const auto screens = outputs.screens();
  std::string origin_display;
  // Without displays there is no main display to fall back on, and nothing to list anyway.
  if (origin && !outputs.outputs.empty()) origin_display = display_of(workspaces, *origin, outputs).id;

  UiHudEvent event;
  event.kind = kind;
  event.kind_flag = kind_flag;
  event.workspace = workspace;
  const auto count = std::min(outputs.outputs.size(), hud_event::MAX_DISPLAYS);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& display = outputs.outputs[i];
    UiHudDisplay entry;
    entry.uuid = display.id;
    const auto shown = std::ranges::find(visible, display.id, &ResolvedWorkspace::name);
    if (shown != visible.end()) entry.active = shown->workspace;
    entry.previous = hud_event::previous_for(origin, entry.active, workspace, origin_display, display.id);
    const Rect frame = i < screens.size() ? screens[i] : display.visible_frame;
    entry.portrait = physical && hud_event::is_portrait(frame);
    const auto canvas = hud_event::preview_canvas(entry.portrait);
    for (auto listed : listed_workspaces(display, entry.active, &outputs)) {
      entry.workspaces.push_back(hud_workspace(listed, canvas));
    }
    entry.order = order;
    event.displays.push_back(std::move(entry));
  }
  return event;
}

std::vector<status_item::DisplayWorkspaces> WorkspaceRuntime::workspace_menu(
    const std::vector<ResolvedWorkspace>& visible, const std::vector<const DisplayOutput*>& ordered, bool physical,
    const DisplayOutputs& outputs) const {
  std::vector<status_item::DisplayWorkspaces> sections;
  for (const auto* display : ordered) {
    std::optional<WorkspaceId> active;
    const auto shown = std::ranges::find(visible, display->id, &ResolvedWorkspace::name);
    if (shown != visible.end()) active = shown->workspace;
    const auto listed = listed_workspaces(*display, active, &outputs);
    if (listed.empty()) continue;
    status_item::DisplayWorkspaces section;
    section.name = physical ? outputs.label(*display) : display->name;
    for (auto workspace : listed) {
      const auto windows = workspaces.windows(workspace);
      section.workspaces.push_back(
          status_item::MenuWorkspace{workspace, active == workspace, hud_event::distinct_pids(windows)});
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace velloran::app::runtime
