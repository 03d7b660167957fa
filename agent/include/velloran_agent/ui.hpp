#pragma once
// The agent's interface state, owned by the main thread.
#include <velloran_agent/activity/pane.hpp>
#include <velloran_agent/apps.hpp>
#include <velloran_agent/hud/driver.hpp>
#include <velloran_agent/hud/stage.hpp>
#include <velloran_agent/map/drag.hpp>
#include <velloran_agent/map/filter.hpp>
#include <velloran_agent/map/map.hpp>
#include <velloran_agent/onboarding/tour.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>
#include <velloran_agent/panes/workspaces/displays.hpp>
#include <velloran_agent/rules/doc.hpp>

#include <dudo_veru/text_edit.hpp>
#include <veda/host/app/handle.hpp>
#include <velloran/app/bridge.hpp>
#include <velloran/config/settings.hpp>
#include <velloran/deep_link.hpp>
#include <velloran/spacing.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velloran_agent {

// The settings window's panes in sidebar order (also the order of Command-1 to Command-7).
enum class Pane : std::uint8_t {
  General = 0,
  Layout = 1,
  Rules = 2,
  Workspaces = 3,
  Shortcuts = 4,
  Activity = 5,  // offered only while the Activity lab is on
  Labs = 6,
};

// The pane's sidebar label ("General", ...).
std::string_view pane_label(Pane pane);

// The settings window's modal sheet; closing it drops what it holds.
struct HudSheet {
  hud::stage::HudPreview preview;
};
struct FilterSheet {
  map::filter::FilterDraft draft;
};
using Sheet = std::variant<HudSheet, FilterSheet>;

struct Ui {
  rules::Doc doc;
  std::optional<velloran::app::bridge::UiBridge> bridge;  // none in the playground
  std::optional<onboarding::Tour> tour;
  std::optional<Sheet> sheet;
  std::optional<hud::stage::HudPreview> stage_preview;  // the playground's HUD stage
  dudo_veru::TextEdit filter_text;
  std::optional<velloran::app::bridge::UiAgentSnapshot> snapshot;
  std::optional<std::string> link_feature;  // named by the last deep link
  std::optional<std::string> link_anchor;
  std::optional<std::string> config_error;  // the failure of the last edit
  bool doc_last_good = false;  // `doc` holds the settings last read well; the file on disk is broken
  std::optional<map::drag::Drag> pending_rule;  // while it exists the document is not reloaded
  std::optional<map::MapMenu> map_menu;
  panes::shortcuts::recorder::Capture recorder;
  std::optional<velloran::spacing::Spacing> gap_drag;  // while a gap slider is dragged
  apps::Catalog app_catalog;
  std::vector<apps::Running> running_apps;
  std::vector<std::string> running_ids;
  std::vector<panes::workspaces::displays::ConnectedDisplay> connected_displays;
  std::optional<double> apps_polled_at;      // seconds
  std::optional<double> displays_polled_at;  // seconds
  activity::ActivityPane activity_pane;
  std::optional<veda::app::AppHandle<Ui>> app_handle;
  std::optional<hud::HudDriver> hud_driver;  // none in the playground
  float content_width = 660.0f;
  bool frame_remembered = false;
  bool in_playground = false;     // edits stay in memory, nothing reaches the engine
  std::uint8_t separate_gaps = 2;  // 0 one gap for all sides, 1 separate sides, 2 no choice yet
  Pane selected_pane = Pane::General;
  // The snapshot a tiling toggle was sent against: no second toggle goes out while it is the
  // one shown. The poll may clear it when it applies a snapshot.
  std::optional<velloran::app::bridge::UiAgentSnapshot> toggle_sent_on;

  Ui() = default;
  explicit Ui(rules::Doc d, std::optional<velloran::app::bridge::UiBridge> b = std::nullopt);

  // Runs one edit through the document's locked write path (in memory in the playground);
  // the outcome goes to `config_error`.
  void try_edit(const rules::Edit& edit);
  void edit(const std::function<void(rules::Doc&)>& edit);
  void reload_doc();
  void close_sheet();
  void select_pane(Pane pane);
  void look_up_apps();
  void sync_hud_from_doc();

  void set_hud_position(velloran::config::HudPosition position);
  void set_update_channel(velloran::config::UpdateChannel channel);
  void toggle_pause_on_builtin_display();
  void set_hud(bool on, std::optional<velloran::config::HudStyle> style);
  void set_spacing(const velloran::spacing::Spacing& spacing);

  // The live state at launch: the lookups, the tour resumed at `resume_step` (255: none),
  // then the command line's deep-link target, which finishes that tour again.
  static Ui load_live(rules::Doc doc, velloran::app::bridge::UiBridge bridge, std::uint8_t resume_step,
                      bool trusted, std::optional<velloran::deep_link::OpenTarget> target);
  void start_tour();
  // Shows the pane a deep link names (General when it cannot be shown, with a line on
  // standard error) and keeps its feature and anchor.
  void open_target(const velloran::deep_link::OpenTarget& target);
  void open_hud_sheet();
  void arrange(std::vector<velloran::app::ArrangedApp> apps);
  // Sends only after a successful write, outside the playground, with a bridge.
  void send(velloran::app::bridge::UiRequest request) const;
  // The top-level `labs` table's `activity` switch is the boolean true.
  bool activity_lab() const;

  // The Rules pane's filter sheet, add menu and default-float chips.
  void open_filter(map::filter::FilterDraft draft, std::string_view text);
  void edit_filter(const rules::Rule& rule);
  void commit_filter();
  void open_add_menu(const rules::Place& place);
  void add_app(std::string_view bundle_id, const rules::Place& place);
  void set_default_float(std::string_view bundle_id, const std::optional<rules::Place>& place);
};

}  // namespace velloran_agent
