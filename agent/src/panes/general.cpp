#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/controls/layout.hpp>
#include <velloran_agent/controls/modal.hpp>
#include <velloran_agent/hud/stage.hpp>
#include <velloran_agent/panes/general.hpp>
#include <velloran_agent/panes/labs.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/updates.hpp>
#include <velloran_agent/view.hpp>

#include "panes/send.hpp"

#include <velloran/config/config.hpp>
#include <velloran/macos/permission_guide.hpp>
#include <velloran/macos/permission_guide_host.hpp>

#include <veda/el/handlers.hpp>
#include <veda_kit/controls/segmented.hpp>

#include <optional>
#include <string>
#include <utility>

namespace velloran_agent::panes::general {

const std::array<Choice, 3> HUD_CHOICES = {{
    {"Off", "Hidden"},
    {"Icons", "Each workspace's apps"},
    {"Layouts", "Each workspace's layout"},
}};
const std::array<Choice, 3> MOUSE_CHOICES = {{
    {"Off", "The pointer stays put"},
    {"Display", "Jumps to the focused display"},
    {"Window", "Jumps to the focused window"},
}};
const std::array<Choice, 3> MENU_BAR_CHOICES = {{
    {"Full", "A layout and number for each display"},
    {"Compact", "One layout and number: the focused display's"},
    {"Off", "Hidden; open Velloran again to get here"},
}};

namespace {

using veda::el::El;
using veda_kit::Kit;
using velloran::app::bridge::UiLaunchAtLogin;
using velloran::app::bridge::UiRequest;
namespace segmented = veda_kit::controls::segmented;
namespace config = velloran::config;

std::optional<bool> settings_bool(const Ui& ui, std::string_view key) {
  const tomledit::Item* settings = ui.doc.doc.root().get("settings");
  const tomledit::TableLike* table = settings ? settings->as_table_like() : nullptr;
  const tomledit::Item* item = table ? table->get(key) : nullptr;
  return item ? item->as_bool() : std::nullopt;
}


// A tiling toggle goes out once per snapshot: a second press on the same snapshot would
// flip tiling back, the opposite of what the control showed.
void toggle_automatic(Ui& ui) {
  if (ui.toggle_sent_on && ui.snapshot == ui.toggle_sent_on) return;
  if (!ui.bridge || ui.in_playground) return;
  ui.toggle_sent_on = ui.snapshot;
  send(ui, UiRequest::ToggleAutomatic{});
}

template <std::size_t N>
El picker(const Kit& kit, std::string_view key, std::string_view label, const std::array<Choice, N>& choices,
          std::size_t selected, std::function<void(Ui&, std::size_t)> pick) {
  std::vector<std::string_view> labels;
  for (const Choice& c : choices) labels.push_back(c.label);
  return segmented::SegmentedControl::make(labels)
      .selected(selected)
      .label(label)
      .width(segmented::SegmentWidth::equal_columns())
      .on_pick<Ui>([pick = std::move(pick)](Ui& ui, std::size_t i, veda::el::Tx&) { pick(ui, i); })
      .build(kit)
      .key(key);
}

controls::Description muted(const Kit& kit, std::string_view text) {
  return controls::Description{std::string(text), kit.palette.text_muted};
}

El hud_row(Ui& ui, const Kit& kit) {
  const std::size_t selected = hud_index(ui);
  El group = El().key("hud-controls");
  controls::layout::gap(group, 8);
  controls::layout::center_items(group);
  group.push_child(picker(kit, "hud-mode-picker", "Workspace HUD", HUD_CHOICES, selected, [](Ui& u, std::size_t i) {
    if (i == 0) u.set_hud(false, std::nullopt);
    if (i == 1) u.set_hud(true, config::HudStyle::Icons);
    if (i == 2) u.set_hud(true, config::HudStyle::Layouts);
  }));
  if (settings_bool(ui, "hud") != std::optional(false))
    group.push_child(
        controls::quiet_button(kit, "hud-customize", "Customize…", [](Ui& u, veda::el::Tx&) { u.open_hud_sheet(); }));
  return controls::leading_row(kit, "hud", std::nullopt, "Workspace HUD",
                               muted(kit, HUD_CHOICES[selected].description), std::move(group));
}

El mouse_follows_focus_row(Ui& ui, const Kit& kit) {
  const auto selected = static_cast<std::size_t>(ui.doc.mouse_follows_focus());
  return controls::leading_row(
      kit, "mouse-follows-focus", std::nullopt, "Mouse follows focus", muted(kit, MOUSE_CHOICES[selected].description),
      picker(kit, "mouse-follows-focus-picker", "Mouse follows focus", MOUSE_CHOICES, selected,
             [](Ui& u, std::size_t i) {
               u.try_edit([i](rules::Doc& d) -> std::expected<void, std::string> {
                 d.set_table_key("settings", "mouse_follows_focus",
                                 i == 0 ? std::nullopt
                                        : std::optional(tomledit::Item(tomledit::Value(i == 1 ? "display" : "window"))));
                 return {};
               });
             }));
}

El menu_bar_icon_row(Ui& ui, const Kit& kit) {
  const auto selected = static_cast<std::size_t>(ui.doc.menu_bar_icon());
  return controls::leading_row(
      kit, "menu-bar-icon", std::nullopt, controls::desktop_label("Menu bar icon", "Tray icon"), muted(kit, MENU_BAR_CHOICES[selected].description),
      picker(kit, "menu-bar-icon-picker", controls::desktop_label("Menu bar icon", "Tray icon"), MENU_BAR_CHOICES, selected, [](Ui& u, std::size_t i) {
        u.try_edit([i](rules::Doc& d) -> std::expected<void, std::string> {
          d.set_table_key("settings", "menu_bar_icon",
                          i == 0 ? std::nullopt
                                 : std::optional(tomledit::Item(tomledit::Value(i == 1 ? "compact" : "off"))));
          return {};
        });
      }));
}

El login_row(const velloran::app::bridge::UiAgentSnapshot& snap, const Kit& kit) {
  bool on = false;
  std::optional<controls::Description> description;
  const UiLaunchAtLogin& login = snap.launch_at_login;
  if (login.get_if<UiLaunchAtLogin::Enabled>()) on = true;
  if (login.get_if<UiLaunchAtLogin::RequiresApproval>()) {
    on = true;
    description = controls::Description{"Waiting for approval in System Settings › Login Items",
                                        kit.palette.warning.fg};
  }
  if (const auto* error = login.get_if<UiLaunchAtLogin::Error>())
    description = controls::Description{error->text, kit.palette.danger.fg};
  return controls::toggle_row(kit, "login", "Launch at login", std::move(description), on,
                              [](Ui& u, veda::el::Tx&) { send(u, UiRequest::ToggleLaunchAtLogin{}); });
}

El tiling_row(const velloran::app::bridge::UiAgentSnapshot& snap, const Kit& kit) {
  if (!snap.accessibility)
    return controls::leading_row(kit, "tiling", std::nullopt, "Automatic tiling",
                                 muted(kit, "Requires Accessibility permission"),
                                 controls::status_dot(kit.palette.border_strong));
  std::optional<controls::Description> description;
  if (!snap.automatic) description = muted(kit, "Windows stay where you place them");
  return controls::toggle_row(kit, "tiling", "Automatic tiling", std::move(description), snap.automatic,
                              [](Ui& u, veda::el::Tx&) { toggle_automatic(u); });
}

El leave_row(const velloran::app::bridge::UiAgentSnapshot& snap, const Kit& kit) {
  El group = El().key("leave-controls");
  controls::layout::gap(group, 8);
  controls::layout::center_items(group);
  if (snap.automatic)
    group.push_child(controls::quiet_button(kit, "pause", "Pause & restore windows",
                                            [](Ui& u, veda::el::Tx&) { toggle_automatic(u); }));
  group.push_child(controls::button_enabled(kit, "quit", "Quit", true, true,
                                            [](Ui& u, veda::el::Tx&) { send(u, UiRequest::Quit{}); }));
  return controls::leading_row(kit, "leave", std::nullopt, "Quit Velloran", muted(kit, "Puts every window back first"),
                               std::move(group));
}

void reveal_config(Ui&, veda::el::Tx&) {
  if (auto path = config::config_path()) controls::reveal_in_finder(*path);
}

// The row a deep link names gets the highlight fill; "config" names the file's row.
El highlighted(const Ui& ui, const Kit& kit, std::string_view anchor, El row) {
  if (ui.link_anchor && *ui.link_anchor == anchor) row.visual.background = kit.palette.bg_layer_02;
  return row;
}

}  // namespace

std::size_t hud_index(const Ui& ui) {
  if (settings_bool(ui, "hud") == std::optional(false)) return 0;
  return ui.doc.hud_style() == config::HudStyle::Layouts ? 2 : 1;
}

El pane(Ui& ui, const Kit& kit, float hairline) {
  std::vector<El> sections;
  if (ui.snapshot) {
    const auto& snap = *ui.snapshot;
    if (!snap.accessibility) {
      std::vector<El> rows;
      rows.push_back(controls::leading_row(
          kit, "accessibility", std::nullopt,
          velloran::permission_guide::list_name(velloran_accessibility_list_name()),
          controls::Description{"Required to move and resize windows", kit.palette.warning.fg},
          controls::button(kit, "grant", "Open System Settings", false,
                           [](Ui& u, veda::el::Tx&) { send(u, UiRequest::RequestAccessibility{}); })));
      sections.push_back(controls::card(kit, "accessibility-card", std::move(rows), hairline));
    }
    std::vector<El> rows;
    rows.push_back(highlighted(ui, kit, "tiling", tiling_row(snap, kit)));
    rows.push_back(highlighted(
        ui, kit, "pause-on-builtin-display",
        controls::toggle_row(kit, "pause-on-builtin-display", "Pause on built-in display",
                             muted(kit, "Resumes automatically when an external display connects"),
                             settings_bool(ui, "pause_on_builtin_display").value_or(false),
                             [](Ui& u, veda::el::Tx&) { u.toggle_pause_on_builtin_display(); })));
    rows.push_back(highlighted(ui, kit, "hud", hud_row(ui, kit)));
    rows.push_back(highlighted(ui, kit, "mouse-follows-focus", mouse_follows_focus_row(ui, kit)));
    if (labs::switch_on(ui.doc, labs::LabFeature::MenuBarIconStyle))
      rows.push_back(highlighted(ui, kit, "menu-bar-icon", menu_bar_icon_row(ui, kit)));
    rows.push_back(highlighted(ui, kit, "login", login_row(snap, kit)));
    sections.push_back(controls::card(kit, "agent", std::move(rows), hairline));
  }
  sections.push_back(updates::section(ui, kit, hairline));
  {
    std::vector<El> rows;
    rows.push_back(highlighted(ui, kit, "config",
                               controls::leading_row(kit, "file", std::nullopt, "config.toml",
                                                     muted(kit, ui.doc.display_path()),
                                                     controls::button(kit, "reveal", controls::reveal_label(), true,
                                                                      reveal_config))));
    rows.push_back(highlighted(
        ui, kit, "setup-tour",
        controls::leading_row(kit, "setup-tour", std::nullopt, "Setup tour", std::nullopt,
                              controls::button(kit, "run-tour", "Run", true,
                                               [](Ui& u, veda::el::Tx&) { u.start_tour(); }))));
    sections.push_back(controls::section(kit, "config", "Configuration", std::move(rows), hairline));
  }
  if (ui.snapshot) {
    std::vector<El> rows;
    rows.push_back(leave_row(*ui.snapshot, kit));
    sections.push_back(controls::card(kit, "leave", std::move(rows), hairline));
  }
  return view::scroll_body("general-body", controls::page("sections", std::move(sections)));
}

void hud_sheet(Ui& ui, hud::stage::HudPreview& preview, const Kit& kit, bool reduce_motion,
               std::vector<El>& overlays, float hairline) {
  const auto position = ui.doc.hud_position();
  const auto style = ui.doc.hud_style();
  El mini = hud::stage::miniature(preview, static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(style), kit,
                                  reduce_motion, 528, 208, hairline);
  std::vector<El> rows;
  rows.push_back(controls::leading_row(
      kit, "hud-position", std::nullopt, "Position", std::nullopt,
      segmented::SegmentedControl::make({"Bottom", "Top"})
          .selected(position == config::HudPosition::Top ? 1 : 0)
          .label("Position")
          .width(segmented::SegmentWidth::equal_columns())
          .on_pick<Ui>([](Ui& u, std::size_t i, veda::el::Tx&) {
            u.set_hud_position(i == 1 ? config::HudPosition::Top : config::HudPosition::Bottom);
          })
          .build(kit)
          .key("hud-position-picker")));
  rows.push_back(controls::leading_row(
      kit, "hud-displays", std::nullopt, "Workspaces on each display",
      muted(kit, "Each display's capsule lists the workspaces assigned to it"),
      controls::quiet_button(kit, "hud-workspaces", "Workspaces",
                             [](Ui& u, veda::el::Tx&) { u.select_pane(Pane::Workspaces); })));
  std::vector<El> body;
  body.push_back(std::move(mini));
  body.push_back(controls::card(kit, "card", std::move(rows), hairline));
  std::vector<El> footer;
  footer.push_back(
      controls::button(kit, "done", "Done", true, [](Ui& u, veda::el::Tx&) { u.close_sheet(); }).default_button());
  El panel =
      controls::modal::modal_panel(kit, "hud-sheet", "Workspace HUD", 560, std::move(body), std::move(footer), hairline);
  controls::modal::modal_sheet(kit, "hud-sheet", std::move(panel), [](Ui& u) { u.close_sheet(); }, overlays);
}

void fixture_hud_sheet(Ui& ui, bool top) {
  ui.edit([top](rules::Doc& d) {
    d.set_table_key("settings", "hud_position",
                    top ? std::optional(tomledit::Item(tomledit::Value("top"))) : std::nullopt);
  });
  ui.sheet = HudSheet{hud::stage::HudPreview::showing(1, hud::stage::demo())};
}

}  // namespace velloran_agent::panes::general
