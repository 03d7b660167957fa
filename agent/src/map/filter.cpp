#include <velloran_agent/map/filter.hpp>

#include <velloran_agent/ui.hpp>

#include <fmt/format.h>

#include <algorithm>


namespace velloran_agent {
namespace map::filter {

std::optional<std::string> current_filter(const Ui& ui) {
  const std::string_view text = ui.filter_text.text.view();
  const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<rules::Rule> duplicate(const Ui& ui, const FilterDraft& draft, const std::optional<std::string>& filter) {
  return ui.doc.rule_matching(draft.bundle_id, filter,
                              draft.rule ? std::optional<std::uint64_t>(draft.rule->index) : std::nullopt);
}

std::string_view description(bool duplicate, bool filtered) {
  if (duplicate) return filtered ? "These windows already have a rule" : "Every window already has a rule";
  return filtered ? "Only matching windows" : "Every window";
}

std::string title(const rules::Place& place, std::string_view name) {
  switch (place.kind) {
    case rules::Place::Route:
      return fmt::format("{} on workspace {}", name, place.workspace.text());
    case rules::Place::Float:
      return fmt::format("{} floating", name);
    case rules::Place::Pin:
      return fmt::format("{} pinned", name);
    case rules::Place::Tile:
      return fmt::format("{} tiled", name);
    case rules::Place::Ignore:
      return fmt::format("{} ignored", name);
  }
  return std::string(name);
}

std::vector<std::string> ruled_apps(const std::vector<rules::Rule>& rules) {
  std::vector<std::string> out;
  for (const rules::Rule& r : rules) {
    if (r.bundle_id) out.push_back(*r.bundle_id);
  }
  return out;
}

void fixture_sheet(Ui& ui, std::string_view text) {
  ui.app_catalog.get("com.apple.Safari");
  ui.add_app("com.apple.Safari", rules::Place::route(rules::WorkspaceId::make(3).value()));
  ui.filter_text = dudo_veru::TextEdit(std::string(text));
}

}  // namespace map::filter

void Ui::open_filter(map::filter::FilterDraft draft, std::string_view text) {
  map_menu.reset();
  pending_rule.reset();
  filter_text = dudo_veru::TextEdit(std::string(text));
  sheet = FilterSheet{std::move(draft)};
}

void Ui::edit_filter(const rules::Rule& rule) {
  if (!rule.bundle_id) return;
  open_filter({*rule.bundle_id, rule, rule.place}, rule.title_contains.value_or(""));
}

void Ui::commit_filter() {
  if (!sheet) return;
  const auto* open = std::get_if<FilterSheet>(&*sheet);
  if (!open) return;
  const map::filter::FilterDraft draft = open->draft;
  const std::optional<std::string> filter = map::filter::current_filter(*this);
  if (map::filter::duplicate(*this, draft, filter)) return;
  sheet.reset();
  filter_text = dudo_veru::TextEdit();
  if (!draft.rule) {
    edit([&](rules::Doc& d) { d.add_rule(draft.bundle_id, filter, draft.place); });
    return;
  }
  if (filter == draft.rule->title_contains) return;
  try_edit([&](rules::Doc& d) { return d.set_title_contains_matching(*draft.rule, filter); });
}

void Ui::open_add_menu(const rules::Place& place) {
  running_apps = in_playground ? apps::fixture_running() : apps::running();
  for (const apps::Running& app : running_apps) app_catalog.get(app.bundle_id);
  map_menu = map::MapMenu::add(place);
}

void Ui::add_app(std::string_view bundle_id, const rules::Place& place) {
  map_menu.reset();
  const std::vector<std::string> named = map::filter::ruled_apps(doc.rules());
  if (std::ranges::find(named, bundle_id) != named.end()) {
    open_filter({std::string(bundle_id), std::nullopt, place}, "");
    return;
  }
  edit([&](rules::Doc& d) { d.add_rule(bundle_id, std::nullopt, place); });
}

void Ui::set_default_float(std::string_view bundle_id, const std::optional<rules::Place>& place) {
  map_menu.reset();
  if (doc.app_place(bundle_id) == place) return;
  edit([&](rules::Doc& d) { d.set_app_place(bundle_id, place); });
}

}  // namespace velloran_agent
