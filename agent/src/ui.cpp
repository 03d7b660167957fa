#include <velloran_agent/ui.hpp>

namespace velloran_agent {
namespace {

tomledit::Item text_item(std::string_view text) { return tomledit::Item(tomledit::Value(text)); }
tomledit::Item bool_item(bool on) { return tomledit::Item(tomledit::Value(on)); }

}  // namespace

std::string_view pane_label(Pane pane) {
  switch (pane) {
    case Pane::General: return "General";
    case Pane::Layout: return "Layout";
    case Pane::Rules: return "Rules";
    case Pane::Workspaces: return "Workspaces";
    case Pane::Shortcuts: return "Shortcuts";
    case Pane::Activity: return "Activity";
    case Pane::Labs: return "Labs";
  }
  return "General";
}

Ui::Ui(rules::Doc d, std::optional<velloran::app::bridge::UiBridge> b) : doc(std::move(d)), bridge(std::move(b)) {}

void Ui::reload_doc() {
  if (in_playground) return;
  doc = doc.reloaded();
  look_up_apps();
  sync_hud_from_doc();
}

void Ui::close_sheet() { sheet.reset(); }

void Ui::select_pane(Pane pane) {
  selected_pane = pane;
  map_menu.reset();
  close_sheet();
  pending_rule.reset();
  if (doc.reload_pending) reload_doc();
  link_feature.reset();
  link_anchor.reset();
  if (pane == Pane::Rules) apps_polled_at.reset();
  if (pane == Pane::Workspaces) displays_polled_at.reset();
}

void Ui::try_edit(const rules::Edit& edit) {
  std::expected<void, std::string> done;
  if (in_playground) {
    rules::Doc before = doc.clone();
    done = edit(doc);
    if (!done) doc = std::move(before);
  } else {
    done = doc.edit_and_save(edit);
  }
  if (done) {
    config_error.reset();
  } else {
    config_error = std::move(done.error());
  }
  look_up_apps();
  sync_hud_from_doc();
}

void Ui::edit(const std::function<void(rules::Doc&)>& edit) {
  try_edit([&](rules::Doc& d) -> std::expected<void, std::string> {
    edit(d);
    return {};
  });
}

// The app catalog and the HUD driver are not part of this state yet.
void Ui::look_up_apps() {}
void Ui::sync_hud_from_doc() {}

void Ui::set_hud_position(velloran::config::HudPosition position) {
  edit([&](rules::Doc& d) {
    d.set_table_key("settings", "hud_position",
                    position == velloran::config::HudPosition::Top ? std::optional(text_item("top")) : std::nullopt);
  });
}

void Ui::set_update_channel(velloran::config::UpdateChannel channel) {
  edit([&](rules::Doc& d) {
    d.set_table_key("settings", "update_channel",
                    channel == velloran::config::UpdateChannel::Dev ? std::optional(text_item("dev")) : std::nullopt);
  });
}

void Ui::toggle_pause_on_builtin_display() {
  edit([](rules::Doc& d) {
    const tomledit::Item* settings = d.doc.root().get("settings");
    const tomledit::TableLike* table = settings ? settings->as_table_like() : nullptr;
    const tomledit::Item* key = table ? table->get("pause_on_builtin_display") : nullptr;
    const auto current = key ? key->as_bool() : std::nullopt;
    const bool next = current ? !*current : true;
    d.set_table_key("settings", "pause_on_builtin_display", next ? std::optional(bool_item(true)) : std::nullopt);
  });
}

void Ui::set_hud(bool on, std::optional<velloran::config::HudStyle> style) {
  edit([&](rules::Doc& d) {
    d.set_table_key("settings", "hud", on ? std::nullopt : std::optional(bool_item(false)));
    if (style) {
      d.set_table_key("settings", "hud_style",
                      *style == velloran::config::HudStyle::Layouts ? std::optional(text_item("layouts"))
                                                                    : std::nullopt);
    }
  });
}

void Ui::set_spacing(const velloran::spacing::Spacing& spacing) {
  edit([&](rules::Doc& d) { d.set_spacing(spacing); });
}

}  // namespace velloran_agent
