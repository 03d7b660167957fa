#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/panes/labs.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <platform/key_names.hpp>

#include <string>
#include <vector>

namespace velloran_agent::panes::labs {
namespace {

using veda::el::El;
using F = LabFeature;

constexpr LabRow WINDOWS[] = {
    {F::Scratchpad, "scratchpad", "Scratchpad", "Hide a window with ⌥⇧\\ and bring it back with ⌥\\"},
    {F::PortraitEdgeRows, "portrait-edge-rows", "Portrait edge rows",
     "Drop a window on a portrait display's top or bottom edge for a row"},
    {F::RecentFocus, "recent-focus", "Recent focus", "⌥H/J/K/L goes to the bordering tile you used last"},
    {F::FloatFollowsDisplay, "float-follows-display", "Dragged floats follow their display",
     "A floating window dropped on another display joins its workspace"},
    {F::SingleWindowHeight, "single-window-height", "Single-window height",
     "Caps a lone window's height too, set in Layout › Wide displays"},
    {F::RouteAllWindows, "route-all-windows", "Route every window",
     "Route rules with windows = \"all\" take every new window, not only the first"},
    {F::FocusFollowsMouse, "focus-follows-mouse", "Focus follows mouse",
     "The tile the pointer rests on takes focus, without a click"},
};
constexpr LabRow WORKSPACES[] = {
    {F::SwipeSwitch, "swipe-switch", "Swipe switch", "Adds a switch in Shortcuts to turn the 3-finger swipe off"},
    {F::EmptyWorkspaceFocus, "empty-workspace-focus", "Focus empty workspaces on other displays",
     "Commands act on an empty workspace you show on another display"},
    {F::WorkspaceSteps, "workspace-steps", "Workspace steps",
     "Shortcuts to step to the next or previous workspace on a display"},
    {F::FourFingerSwipe, "four-finger-swipe", "Four-finger swipe",
     "Swipe with 4 fingers to switch workspaces, leaving 3 to macOS"},
};
constexpr LabRow MENU_BAR[] = {
    {F::PhysicalDisplays, "physical-displays", "Physical display order",
     "Workspaces left to right as your displays sit, portrait ones drawn tall"},
    {F::MenuBarIconStyle, "menu-bar-icon-style", "Menu bar icon style",
     "Adds a choice in General for a compact or hidden menu bar icon"},
};
constexpr LabRow SETTINGS[] = {
    {F::Activity, "activity", "Activity", "Adds the Activity pane: arrangement log and diagnostics"},
};
constexpr LabGroup GROUPS[] = {
    {"windows", "Windows", WINDOWS},
    {"workspaces", "Workspaces", WORKSPACES},
    {"menu-bar", "Menu bar & HUD", MENU_BAR},
    {"settings", "Settings", SETTINGS},
};

const tomledit::Item* switch_item(const rules::Doc& doc, LabFeature feature) {
  const tomledit::Item* labs = doc.doc.root().get("labs");
  const tomledit::TableLike* table = labs ? labs->as_table_like() : nullptr;
  return table ? table->get(feature.key()) : nullptr;
}

// The status icon sits in the panel's tray on a Linux desktop, not in a menu bar, and the
// swipes left over go to the desktop.
std::string_view desktop_words(std::string_view text) {
  if (text == "Menu bar icon style") return controls::desktop_label(text, "Tray icon style");
  if (text == "Adds a choice in General for a compact or hidden menu bar icon")
    return controls::desktop_label(text, "Adds a choice in General for a compact or hidden tray icon");
  if (text == "Menu bar & HUD") return controls::desktop_label(text, "Tray & HUD");
  if (text == "Swipe with 4 fingers to switch workspaces, leaving 3 to macOS")
    return controls::desktop_label(text, "Swipe with 4 fingers to switch workspaces, leaving 3 to the desktop");
  return text;
}

}  // namespace

std::span<const LabGroup> groups() { return GROUPS; }

bool switch_on(const rules::Doc& doc, LabFeature feature) {
  const tomledit::Item* item = switch_item(doc, feature);
  const auto value = item ? item->as_bool() : std::nullopt;
  return value.value_or(false);
}

void toggle(Ui& ui, LabFeature feature) {
  ui.edit([feature](rules::Doc& d) {
    const tomledit::Item* item = switch_item(d, feature);
    const auto current = item ? item->as_bool() : std::nullopt;
    const bool next = current ? !*current : true;
    d.set_table_key("labs", feature.key(),
                    next ? std::optional(tomledit::Item(tomledit::Value(true))) : std::nullopt);
  });
}

El pane(Ui& ui, const veda_kit::Kit& kit, float hairline) {
  std::vector<El> sections;
  for (const LabGroup& group : GROUPS) {
    std::vector<El> rows;
    for (const LabRow& r : group.rows) {
      const LabFeature feature = r.feature;
      El row = controls::toggle_row(kit, r.key, desktop_words(r.label),
                                    controls::Description{platform::key_names::caption(desktop_words(r.description)),
                                                                              kit.palette.text_muted},
                                    switch_on(ui.doc, feature),
                                    [feature](Ui& u, veda::el::Tx&) { toggle(u, feature); });
      if (ui.link_feature && *ui.link_feature == r.key) row.visual.background = kit.palette.bg_layer_02;
      rows.push_back(std::move(row));
    }
    sections.push_back(controls::section(kit, group.key, desktop_words(group.title), std::move(rows), hairline));
  }
  return view::scroll_body("labs-body", controls::page("sections", std::move(sections)));
}

}  // namespace velloran_agent::panes::labs
