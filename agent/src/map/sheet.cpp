#include <velloran_agent/map/filter.hpp>

#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/controls/modal.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/el/handlers.hpp>
#include <veda_kit/controls/text_input.hpp>

namespace velloran_agent::map::filter {

void sheet(Ui& ui, const FilterDraft& draft, const veda_kit::Kit& kit, std::vector<veda::el::El>& layers,
           float hairline) {
  using veda::el::El;
  const apps::App* app = ui.app_catalog.find(draft.bundle_id);
  const std::string name = app ? app->name : apps::name_of(draft.bundle_id);
  const std::optional<std::string> filter = current_filter(ui);
  const bool taken = duplicate(ui, draft, filter).has_value();

  auto input = veda_kit::controls::text_input::TextInput::make(ui.filter_text)
                   .label("Title contains")
                   .placeholder("Any title")
                   .width(180);
  input.edit_acts.edit<Ui>([](Ui& u) -> dudo_veru::TextEdit& { return u.filter_text; });
  input.edit_acts.submit<Ui>([](Ui& u, veda::el::Tx&) { u.commit_filter(); });
  El field = std::move(input).build(kit).key("title-filter");

  El row = controls::leading_row(kit, "title-contains", std::nullopt, "Title contains",
                                 controls::Description{std::string(description(taken, filter.has_value())),
                                                       kit.palette.text_muted},
                                 std::move(field));
  std::vector<El> body;
  body.push_back(controls::card(kit, "card", [&] {
    std::vector<El> rows;
    rows.push_back(std::move(row));
    return rows;
  }(), hairline));
  std::vector<El> footer;
  footer.push_back(controls::button_enabled(kit, "cancel", "Cancel", true, true,
                                            [](Ui& u, veda::el::Tx&) { u.sheet.reset(); }));
  footer.push_back(controls::button_enabled(kit, "confirm", draft.rule ? "Save" : "Add", false, !taken,
                                            [](Ui& u, veda::el::Tx&) { u.commit_filter(); }));
  El panel = controls::modal::modal_panel(kit, "filter-sheet", title(draft.place, name), 460, std::move(body),
                                          std::move(footer), hairline);
  controls::modal::modal_sheet(kit, "filter", std::move(panel), [](Ui& u) { u.close_sheet(); }, layers);
}

}  // namespace velloran_agent::map::filter
