#include "map/sample.hpp"

#include <velloran_agent/ui.hpp>

#include <string_view>

namespace velloran_agent::map {
namespace {

constexpr std::string_view SAMPLE = R"(# Velloran configuration.
version = 1

[[rules]]
bundle_id = "halvorn.mosswick"
action = "float"

[[rules]]
bundle_id = "com.apple.systempreferences"
action = "float"

# Sablecot Browser's agent window (its pinned placeholder tab sets this title when it opens).
[[rules]]
bundle_id = "com.brave.Browser"
title = "Sablecot Browser agents - Brave"
action = "route"
workspace = 9

[[rules]]
bundle_id = "com.brave.Browser"
action = "route"
workspace = 1

[[rules]]
bundle_id = "net.imput.helium"
action = "route"
workspace = 1

[[rules]]
bundle_id = "ai.sablecot.desktop"
action = "route"
workspace = 3

[[rules]]
bundle_id = "ai.sablecot.desktop.beta"
action = "route"
workspace = 3

[[rules]]
bundle_id = "com.apple.MobileSMS"
action = "route"
workspace = "M"

[[rules]]
bundle_id = "com.tinyspeck.slackmacgap"
action = "route"
workspace = 2

[[rules]]
bundle_id = "com.apple.Notes"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.apple.Preview"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.apple.mail"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.apple.iCal"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.apple.Music"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.mitchellh.ghostty"
action = "route"
workspace = "5"

[[workspaces]]
workspace = "5"
monitor = "main"


[[workspaces]]
workspace = "M"
monitor = "main"

[[workspaces]]
workspace = 9
monitor = "main"
)";

}  // namespace

void reset_sample(Ui& ui) {
  ui.in_playground = true;
  ui.selected_pane = Pane::Rules;
  ui.sheet.reset();
  ui.doc = rules::Doc::parse(SAMPLE);
  ui.map_menu.reset();
  ui.pending_rule.reset();
  ui.config_error.reset();
  ui.filter_text = dudo_veru::TextEdit();
  ui.running_ids = {"com.apple.Stickies", "com.apple.calculator", "com.1password.1password"};
  ui.look_up_apps();
  velloran::app::bridge::UiAgentSnapshot snap;
  snap.active_workspaces = {rules::WorkspaceId::make(3).value(), rules::WorkspaceId::named(U'M').value()};
  snap.accessibility = true;
  snap.automatic = true;
  snap.hud = true;
  ui.snapshot = std::move(snap);
}

}  // namespace velloran_agent::map
