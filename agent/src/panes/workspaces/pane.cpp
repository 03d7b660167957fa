#include <velloran_agent/panes/workspaces/pane.hpp>

#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/panes/shortcuts/workspaces.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <velloran/shortcuts.hpp>

#include <veda/el/tx.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda_kit/controls/segmented.hpp>

#include <fmt/format.h>
#include <veda/el/tx.hpp>

#include "panes/layout/els.hpp"

namespace velloran_agent::panes::workspaces {
namespace {

using veda::el::El;
using veda_kit::Kit;
namespace seg = veda_kit::controls::segmented;
namespace els = velloran_agent::panes::els;

std::vector<WorkspaceId> first_ten() {
  std::vector<WorkspaceId> out;
  for (std::size_t i = 0; i < 10; ++i) out.push_back(WorkspaceId::from_index(i));
  return out;
}

}  // namespace

std::string_view default_monitor(WorkspaceId ws) {
  return ws.is_numbered() && ws.value() >= 6 ? "secondary" : "main";
}

std::string effective_monitor(const rules::Doc& doc, WorkspaceId ws) {
  if (auto m = doc.monitor(ws)) return *m;
  return std::string(default_monitor(ws));
}

std::optional<std::string> override_for(WorkspaceId ws, std::string_view selector) {
  if (selector == default_monitor(ws)) return std::nullopt;
  return std::string(selector);
}

std::vector<Section> sections(std::span<const displays::Choice> choices, const rules::Doc& doc,
                              std::span<const WorkspaceId> workspaces) {
  std::vector<std::vector<WorkspaceId>> groups(choices.size());
  std::vector<WorkspaceId> unplugged;
  for (WorkspaceId ws : workspaces) {
    if (auto i = displays::index_of(choices, effective_monitor(doc, ws))) {
      groups[*i].push_back(ws);
    } else {
      unplugged.push_back(ws);
    }
  }
  std::vector<Section> out;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (groups[i].empty() && !choices[i].connected) continue;
    out.push_back({fmt::format("display-{}", i), choices[i].title, choices[i].description, std::move(groups[i])});
  }
  if (!unplugged.empty()) {
    out.push_back({"unplugged-display", "Disconnected displays", "Saved in config.toml", std::move(unplugged)});
  }
  return out;
}

std::pair<std::vector<std::string>, std::size_t> picker(std::span<const displays::Choice> choices,
                                                         std::string_view effective) {
  std::vector<std::string> labels;
  for (const auto& c : choices) labels.push_back(c.label);
  if (auto i = displays::index_of(choices, effective)) return {std::move(labels), *i};
  labels.emplace_back("Not connected");
  const std::size_t last = labels.size() - 1;
  return {std::move(labels), last};
}

El monitor_row(const Kit& kit, std::span<const displays::Choice> choices,
               const velloran::shortcuts::Shortcuts& shortcuts_set, WorkspaceId ws, std::string_view effective) {
  auto [labels, selected] = picker(choices, effective);
  std::vector<std::string> selectors;
  for (const auto& c : choices) selectors.push_back(c.selector);
  // The group is named as its row: "Workspace 1", with the switch keys where the row shows them.
  std::string label = fmt::format("Workspace {}", ws.text());
  if (ws == WorkspaceId::from_index(9)) {
    if (auto keys = shortcuts::workspaces::switch_keys(shortcuts_set, ws)) {
      label = fmt::format("Workspace {} ({})", ws.text(), *keys);
    }
  }
  El control = seg::SegmentedControl::make(labels)
                   .selected(selected)
                   .label(label)
                   .width(seg::SegmentWidth::equal_columns())
                   .on_pick<Ui>([selectors = std::move(selectors), ws](Ui& ui, std::size_t i, veda::el::Tx& tx) {
                     if (i >= selectors.size()) return;
                     const auto o = override_for(ws, selectors[i]);
                     ui.edit([&](rules::Doc& d) { d.set_monitor(ws, o); });
                     // The row may move to another display's section, under a new path:
                     // focus goes with it instead of to whatever took its old place.
                     tx.focus(fmt::format("workspace-{}", ws.text()), tx.from_keyboard);
                   })
                   .build(kit);
  control = std::move(control).key("monitor");

  std::optional<controls::Description> description;
  const auto matched = displays::index_of(choices, effective);
  const auto by_default = displays::index_of(choices, default_monitor(ws));
  if (!matched) {
    description = controls::Description{"Not connected · uses Main until it returns", kit.palette.text_muted};
  } else if (matched != by_default && by_default) {
    description = controls::Description{fmt::format("Default: {}", choices[*by_default].short_name),
                                        kit.palette.text_muted};
  }
  return controls::leading_row(kit, fmt::format("workspace-{}", ws.text()), std::nullopt, label,
                               std::move(description), std::move(control));
}

El empty_display_row(const Kit& kit) {
  return controls::row_frame("empty", false)
      .child(els::styled_text("No workspaces assigned", controls::label_style(kit), kit.palette.text_faint).key("label"));
}

El pane(const Ui& ui, const Kit& kit, float hairline) {
  const auto choices = displays::choices(ui.connected_displays);
  const auto shortcuts = ui.doc.shortcuts();
  const auto workspaces = ui.doc.workspaces_with_referenced(first_ten());
  std::vector<El> out;
  for (auto& s : sections(choices, ui.doc, workspaces)) {
    std::vector<El> rows;
    for (WorkspaceId ws : s.workspaces) {
      rows.push_back(monitor_row(kit, choices, shortcuts, ws, effective_monitor(ui.doc, ws)));
    }
    if (rows.empty()) rows.push_back(empty_display_row(kit));
    out.push_back(controls::section_with(kit, s.key, s.title, controls::caption(kit, s.caption), std::move(rows),
                                         hairline));
  }
  return view::scroll_body("workspaces-body", controls::page("sections", std::move(out)));
}

DisplaySource& display_source() {
  static DisplaySource source;
  return source;
}

bool poll_displays(Ui& ui, double now) {
  if (ui.in_playground || ui.selected_pane != Pane::Workspaces) return false;
  // A clock that went back does not hold the refresh off.
  if (ui.displays_polled_at && now - *ui.displays_polled_at < 1.0 && now >= *ui.displays_polled_at) return false;
  ui.displays_polled_at = now;
  const DisplaySource& source = display_source();
  if (!source) return false;
  auto outputs = source();
  if (!outputs) return false;
  auto list = displays::connected(*outputs);
  if (list == ui.connected_displays) return false;
  ui.connected_displays = std::move(list);
  return true;
}

}  // namespace velloran_agent::panes::workspaces
