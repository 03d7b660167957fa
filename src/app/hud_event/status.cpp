#include <velloran/app/hud_event.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

// The displays in the order the menu and the button show them.
std::vector<const DisplayOutput*> display_order(const DisplayOutputs& outputs, bool physical) {
  if (physical) return outputs.ordered();
  std::vector<const DisplayOutput*> order;
  order.reserve(outputs.outputs.size());
  for (const auto& display : outputs.outputs) order.push_back(&display);
  return order;
}

// The display's full frame, found by its place in the list.
Rect full_frame(const DisplayOutputs& outputs, const DisplayOutput& display) {
  const auto screens = outputs.screens();
  const auto index = static_cast<std::size_t>(&display - outputs.outputs.data());
  return index < screens.size() ? screens[index] : display.visible_frame;
}

}  // namespace

CycleStatus WorkspaceRuntime::status(std::uint64_t failed, const DisplayOutputs& outputs) const {
  return status_for_visible(failed, visible_workspaces(outputs), outputs);
}

CycleStatus WorkspaceRuntime::status_for_visible(std::uint64_t failed, const std::vector<ResolvedWorkspace>& visible,
                                                 const DisplayOutputs& outputs) const {
  const bool physical = config.labs.physical_displays;

  std::vector<ResolvedWorkspace> shown;
  std::vector<WorkspaceId> active;
  for (const auto& entry : visible) {
    if (!in_managed_scope(entry.selector)) continue;
    active.push_back(entry.workspace);
    shown.push_back(entry);
  }

  const auto order = display_order(outputs, physical);
  if (physical && shown.size() >= 2) {
    std::ranges::stable_sort(shown, {}, [&](const ResolvedWorkspace& entry) {
      return hud_event::display_rank(order, entry.name);
    });
  }

  if (config.labs.menu_bar_icon_style && config.menu_bar_icon == config::choices::MenuBarIcon::Compact &&
      !shown.empty()) {
    auto keep = std::ranges::find(shown, focus.current_workspace, [](const ResolvedWorkspace& entry) {
      return std::optional<WorkspaceId>(entry.workspace);
    });
    if (keep == shown.end()) keep = shown.begin();
    shown = {*keep};
  }

  CycleStatus status;
  status.active_workspaces = std::move(active);
  status.layouts = status_layouts(shown, order, physical, outputs);
  status.workspace_menu = workspace_menu(visible, display_order(outputs, physical), physical, outputs);
  status.failed = failed;
  return status;
}

std::vector<status_item::WorkspaceLayout> WorkspaceRuntime::status_layouts(
    const std::vector<ResolvedWorkspace>& shown, const std::vector<const DisplayOutput*>& ordered, bool physical,
    const DisplayOutputs& outputs) const {
  std::vector<status_item::WorkspaceLayout> layouts;
  for (const auto& entry : shown) {
    const auto found = std::ranges::find(ordered, entry.name, [](const DisplayOutput* d) { return d->id; });
    const DisplayOutput* display = found != ordered.end() ? *found : nullptr;

    bool portrait = false;
    if (display && physical) portrait = hud_event::is_portrait(full_frame(outputs, *display));

    status_item::WorkspaceLayout layout;
    layout.label = entry.workspace.text();
    if (auto preview = workspace_preview(entry.workspace, hud_event::preview_canvas(portrait))) {
      std::vector<status_item::TileRect> tiles;
      tiles.reserve(preview->size());
      for (const auto& r : *preview) tiles.push_back(status_item::TileRect{r.x, r.y, r.width, r.height});
      layout.tiles = std::move(tiles);
    }
    if (display && physical) layout.display = outputs.label(*display);
    layout.portrait = portrait;
    layouts.push_back(std::move(layout));
  }
  return layouts;
}

std::optional<std::vector<Rect>> WorkspaceRuntime::workspace_preview(WorkspaceId workspace, const Rect& canvas) const {
  if (workspaces.deck[workspace.index()].is_monocle()) return std::nullopt;
  return workspaces.engine(workspace).preview(canvas);
}

}  // namespace velloran::app::runtime
