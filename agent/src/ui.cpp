#include <velloran_agent/ui.hpp>

#include <velloran_agent/onboarding/onboarding.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>

#include "host/hud_link.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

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


namespace {

namespace bridge = velloran::app::bridge;
namespace deep_link = velloran::deep_link;

// The `hud` key of `settings`: its value when it is a boolean, else on.
bool hud_flag(const rules::Doc& doc) {
  const tomledit::Item* settings = doc.doc.root().get("settings");
  const tomledit::TableLike* table = settings ? settings->as_table_like() : nullptr;
  const tomledit::Item* key = table ? table->get("hud") : nullptr;
  const auto value = key ? key->as_bool() : std::nullopt;
  return value.value_or(true);
}

}  // namespace

Ui Ui::load_live(rules::Doc doc, bridge::UiBridge b, std::uint8_t resume_step, bool trusted,
                 std::optional<deep_link::OpenTarget> target) {
  Ui ui(std::move(doc), std::move(b));
  ui.look_up_apps();
  if (resume_step < onboarding::flow::STEP_COUNT) {
    ui.tour = onboarding::Tour::from_launch(static_cast<onboarding::flow::Step>(resume_step), trusted, ui);
  }
  if (target) ui.open_target(*target);
  return ui;
}

bool Ui::activity_lab() const {
  const tomledit::Item* labs = doc.doc.root().get("labs");
  const tomledit::TableLike* table = labs ? labs->as_table_like() : nullptr;
  const tomledit::Item* key = table ? table->get("activity") : nullptr;
  return key && key->as_bool() == true;
}

void Ui::send(bridge::UiRequest request) const {
  if (config_error || in_playground || !bridge) return;
  bridge->send(std::move(request));
}

void Ui::reload_doc() {
  if (in_playground) return;
  rules::Doc fresh = doc.reloaded();
  if (fresh.error && (!doc.error || doc_last_good)) {
    // The engine keeps running on the settings it last read well: show those, with the error.
    doc.error = std::move(fresh.error);
    doc.reload_pending = false;
    doc_last_good = true;
  } else {
    doc = std::move(fresh);
    doc_last_good = false;
  }
  // The file is good again: an edit that failed on it is no longer the news.
  if (!doc.error) config_error.reset();
  look_up_apps();
  sync_hud_from_doc();
  if (selected_pane == Pane::Activity && !activity_lab()) {
    selected_pane = Pane::General;
    map_menu.reset();
    close_sheet();
    pending_rule.reset();
  }
}

void Ui::close_sheet() { sheet.reset(); }

void Ui::select_pane(Pane pane) {
  // A shortcut still listening would keep the engine's hotkeys held after its pane is gone.
  if (pane != selected_pane && recorder.listening()) panes::shortcuts::recorder::stop(*this);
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

// The dismiss event finishes the tour; its step record and sync run as for a button.
static void finish_tour(Ui& ui) {
  (void)onboarding::run(ui, onboarding::flow::Event::of(onboarding::flow::Event::Kind::Close));
}

void Ui::start_tour() {
  close_sheet();
  map_menu.reset();
  pending_rule.reset();
  if (doc.reload_pending) reload_doc();
  if (tour && !tour->flow.manual) finish_tour(*this);
  tour = onboarding::Tour::manual(*this);
}

void Ui::open_target(const deep_link::OpenTarget& target) {
  if (tour) finish_tour(*this);
  stage_preview.reset();
  Pane pane = Pane::General;
  if (target.pane) {
    switch (*target.pane) {
      case deep_link::DeepLinkPane::General: pane = Pane::General; break;
      case deep_link::DeepLinkPane::Rules: pane = Pane::Rules; break;
      case deep_link::DeepLinkPane::Workspaces: pane = Pane::Workspaces; break;
      case deep_link::DeepLinkPane::Shortcuts: pane = Pane::Shortcuts; break;
      case deep_link::DeepLinkPane::Labs: pane = Pane::Labs; break;
      case deep_link::DeepLinkPane::Layout: pane = Pane::Layout; break;
      case deep_link::DeepLinkPane::Activity:
        if (activity_lab()) {
          pane = Pane::Activity;
        } else {
          fmt::print(stderr, "velloran: deep link pane '{}' is behind an off [labs] switch; opening General\n",
                     "activity");
        }
        break;
      case deep_link::DeepLinkPane::WhatsNew:
        fmt::print(stderr, "velloran: deep link pane '{}' is not registered in this build; opening General\n",
                   "whats-new");
        break;
    }
  } else if (target.note) {
    fmt::print(stderr, "velloran: deep link: {}\n", *target.note);
  }
  select_pane(pane);
  link_feature = target.lab;
  link_anchor = target.section;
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

void Ui::look_up_apps() {
  for (const rules::Rule& rule : doc.rules()) {
    if (rule.bundle_id) (void)app_catalog.get(*rule.bundle_id);
  }
  for (const std::string& id : running_ids) (void)app_catalog.get(id);
}

void Ui::open_hud_sheet() {
  if (!hud_flag(doc)) return;
  map_menu.reset();
  sheet = HudSheet{hud::stage::HudPreview::showing(1, hud::stage::demo())};
}

void Ui::sync_hud_from_doc() {
  const bool on = hud_flag(doc);
  if (!on && sheet && std::holds_alternative<HudSheet>(*sheet)) close_sheet();
  if (!hud_driver) return;
  host::hud_link::set_enabled(hud_driver, on);
  host::hud_link::set_style(hud_driver, static_cast<std::uint8_t>(doc.hud_style()));
  host::hud_link::set_position(hud_driver, static_cast<std::uint8_t>(doc.hud_position()));
}

void Ui::set_hud_position(velloran::config::HudPosition position) {
  const bool top = position == velloran::config::HudPosition::Top;
  edit([&](rules::Doc& d) { d.set_table_key("settings", "hud_position", top ? std::optional(text_item("top")) : std::nullopt); });
  if (!config_error) host::hud_link::set_position(hud_driver, top ? 1 : 0);
}

void Ui::set_update_channel(velloran::config::UpdateChannel channel) {
  edit([&](rules::Doc& d) {
    d.set_table_key("settings", "update_channel",
                    channel == velloran::config::UpdateChannel::Dev ? std::optional(text_item("dev")) : std::nullopt);
  });
  send(bridge::UiRequest::CheckForUpdates{});
}

void Ui::toggle_pause_on_builtin_display() {
  const tomledit::Item* settings = doc.doc.root().get("settings");
  const tomledit::TableLike* table = settings ? settings->as_table_like() : nullptr;
  const tomledit::Item* key = table ? table->get("pause_on_builtin_display") : nullptr;
  const bool next = !(key && key->as_bool() == true);
  edit([&](rules::Doc& d) {
    d.set_table_key("settings", "pause_on_builtin_display", next ? std::optional(bool_item(true)) : std::nullopt);
  });
  send(bridge::UiRequest::PauseOnBuiltInDisplayChanged{next});
}

void Ui::set_hud(bool on, std::optional<velloran::config::HudStyle> style) {
  edit([&](rules::Doc& d) {
    d.set_table_key("settings", "hud", on ? std::nullopt : std::optional(bool_item(false)));
    if (on && style) {
      d.set_table_key("settings", "hud_style",
                      *style == velloran::config::HudStyle::Layouts ? std::optional(text_item("layouts"))
                                                                    : std::nullopt);
    }
  });
  if (config_error) return;
  host::hud_link::set_enabled(hud_driver, on);
  if (on && style) host::hud_link::set_style(hud_driver, static_cast<std::uint8_t>(*style));
  send(bridge::UiRequest::HudChanged{on});
}

void Ui::set_spacing(const velloran::spacing::Spacing& spacing) {
  gap_drag.reset();
  if (doc.spacing() == spacing) return;
  edit([&](rules::Doc& d) { d.set_spacing(spacing); });
  send(bridge::UiRequest::Retile{});
}

// Not a write: only the playground and a missing bridge hold it back.
void Ui::arrange(std::vector<velloran::app::ArrangedApp> apps) {
  if (in_playground || !bridge) return;
  bridge->send(bridge::UiRequest::Arrange{std::move(apps)});
}

}  // namespace velloran_agent
