#include <velloran_agent/panes/scenes.hpp>

#include <velloran_agent/activity/pane.hpp>
#include <velloran_agent/panes/general.hpp>
#include <velloran_agent/panes/shortcuts/pane.hpp>
#include <velloran_agent/panes/workspaces/displays.hpp>

namespace velloran_agent::panes {
namespace {

namespace displays = workspaces::displays;
using playground::reset_fixture;
using velloran::workspace::WorkspaceId;

constexpr std::string_view THIRD_DISPLAY = "8F14E45F-EA61-4B2A-9C3D-1B2C3D4E5F60";

tomledit::Item bool_item(bool on) { return tomledit::Item(tomledit::Value(on)); }

void nine_on_the_third_display(Ui& ui) {
  ui.edit([](rules::Doc& d) { d.set_monitor(*WorkspaceId::parse("9"), std::string(THIRD_DISPLAY)); });
}

void general_plain(Ui& ui) { reset_fixture(ui, Pane::General); }
void general_setup(Ui& ui) {
  reset_fixture(ui, Pane::General);
  if (!ui.snapshot) return;
  ui.snapshot->accessibility = false;
  ui.snapshot->automatic = false;
  ui.snapshot->launch_at_login = velloran::app::bridge::UiLaunchAtLogin::Disabled{};
}
void general_hud_off(Ui& ui) {
  reset_fixture(ui, Pane::General);
  ui.set_hud(false, std::nullopt);
}
void hud_customize(Ui& ui) {
  reset_fixture(ui, Pane::General);
  general::fixture_hud_sheet(ui, false);
}
void hud_customize_top(Ui& ui) {
  reset_fixture(ui, Pane::General);
  general::fixture_hud_sheet(ui, true);
}
void general_update_ready(Ui& ui) {
  reset_fixture(ui, Pane::General);
  if (!ui.snapshot) return;
  ui.snapshot->update.kind = velloran::updater::UiUpdateStatus::Kind::Ready;
  ui.snapshot->update.version = "0.3.3";
}
void layout_plain(Ui& ui) { reset_fixture(ui, Pane::Layout); }
void layout_spaced(Ui& ui) {
  reset_fixture(ui, Pane::Layout);
  ui.edit([](rules::Doc& d) { d.set_spacing(velloran::spacing::Spacing{10, 32, 8, 8, 8, 1680, 0}); });
}
void workspaces_plain(Ui& ui) { reset_fixture(ui, Pane::Workspaces); }
void workspaces_three_displays(Ui& ui) {
  reset_fixture(ui, Pane::Workspaces);
  ui.connected_displays = displays::fixture_three();
  nine_on_the_third_display(ui);
}
void workspaces_long_name(Ui& ui) {
  reset_fixture(ui, Pane::Workspaces);
  ui.connected_displays = displays::fixture_long_name();
}
void workspaces_custom_modifier(Ui& ui) {
  reset_fixture(ui, Pane::Workspaces);
  shortcuts::fixture_custom(ui);
  ui.recorder = {};
}
void workspaces_four_displays(Ui& ui) {
  reset_fixture(ui, Pane::Workspaces);
  ui.connected_displays = displays::fixture_quad();
}
void workspaces_unplugged(Ui& ui) {
  reset_fixture(ui, Pane::Workspaces);
  nine_on_the_third_display(ui);
}
void shortcuts_plain(Ui& ui) { reset_fixture(ui, Pane::Shortcuts); }
void shortcuts_swipe_off(Ui& ui) {
  reset_fixture(ui, Pane::Shortcuts);
  ui.try_edit([](rules::Doc& d) -> std::expected<void, std::string> {
    d.set_table_key("labs", "swipe_switch", bool_item(true));
    d.set_table_key("settings", "trackpad_swipe", bool_item(false));
    return {};
  });
}
void labs_plain(Ui& ui) { reset_fixture(ui, Pane::Labs); }
void labs_physical_displays(Ui& ui) {
  reset_fixture(ui, Pane::Labs);
  ui.try_edit([](rules::Doc& d) -> std::expected<void, std::string> {
    d.set_table_key("labs", "physical_displays", bool_item(true));
    return {};
  });
  ui.link_feature = "physical_displays";
}
void shortcuts_recording(Ui& ui) {
  reset_fixture(ui, Pane::Shortcuts);
  shortcuts::fixture_recording(ui, std::nullopt);
}
void shortcuts_refused(Ui& ui) {
  reset_fixture(ui, Pane::Shortcuts);
  shortcuts::fixture_recording(ui, "Used by Next window");
}
void shortcuts_custom(Ui& ui) {
  reset_fixture(ui, Pane::Shortcuts);
  shortcuts::fixture_custom(ui);
}

}  // namespace

const std::array<playground::Scene, 21> SCENES{{
    {"general", general_plain},
    {"general-setup", general_setup},
    {"general-hud-off", general_hud_off},
    {"hud-customize", hud_customize},
    {"hud-customize-top", hud_customize_top},
    {"general-update-ready", general_update_ready},
    {"layout", layout_plain},
    {"layout-spaced", layout_spaced},
    {"workspaces", workspaces_plain},
    {"workspaces-three-displays", workspaces_three_displays},
    {"workspaces-long-name", workspaces_long_name},
    {"workspaces-custom-modifier", workspaces_custom_modifier},
    {"workspaces-four-displays", workspaces_four_displays},
    {"workspaces-unplugged", workspaces_unplugged},
    {"shortcuts", shortcuts_plain},
    {"shortcuts-swipe-off", shortcuts_swipe_off},
    {"labs", labs_plain},
    {"labs-physical-displays", labs_physical_displays},
    {"shortcuts-recording", shortcuts_recording},
    {"shortcuts-refused", shortcuts_refused},
    {"shortcuts-custom", shortcuts_custom},
}};

}  // namespace velloran_agent::panes

namespace velloran_agent::activity {
namespace {

void activity_scene(Ui& ui) {
  playground::reset_fixture(ui, Pane::Activity);
  ui.activity_pane = ActivityPane::fixture_healthy();
}

}  // namespace

const std::array<playground::Scene, 1> SCENES{{{"activity", activity_scene}}};

}  // namespace velloran_agent::activity
