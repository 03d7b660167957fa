#pragma once
// The agent's interface state, owned by the main thread.
#include <velloran_agent/rules/doc.hpp>

#include <velloran/config/settings.hpp>
#include <velloran/spacing.hpp>

#include <functional>
#include <optional>
#include <string>

namespace velloran_agent {

struct Ui {
  rules::Doc doc;
  std::optional<std::string> config_error;  // the failure of the last edit
  bool playground = false;                  // edits stay in memory

  // Runs one edit through the document's locked write path (in memory in the playground);
  // the outcome goes to `config_error`.
  void try_edit(const rules::Edit& edit);
  void edit(const std::function<void(rules::Doc&)>& edit);
  void look_up_apps();
  void sync_hud_from_doc();

  void set_hud_position(velloran::config::HudPosition position);
  void set_update_channel(velloran::config::UpdateChannel channel);
  void toggle_pause_on_builtin_display();
  void set_hud(bool on, std::optional<velloran::config::HudStyle> style);
  void set_spacing(const velloran::spacing::Spacing& spacing);
};

}  // namespace velloran_agent
