#pragma once
// The Rules pane's title-filter sheet and the app lists behind the add menu.
#include <velloran_agent/rules/doc.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::map::filter {

// What the sheet edits: the filter of a new rule, or of the rule it was opened on.
struct FilterDraft {
  std::string bundle_id;
  std::optional<rules::Rule> rule;  // none: the sheet creates a rule
  rules::Place place;               // of the rule, or what the new one gets
  bool operator==(const FilterDraft&) const = default;
};

// The input's text trimmed of white space at both ends; empty is no filter.
std::optional<std::string> current_filter(const Ui& ui);
// The rule the draft with that filter would duplicate.
std::optional<rules::Rule> duplicate(const Ui& ui, const FilterDraft& draft, const std::optional<std::string>& filter);
// "Every window", "Only matching windows" and their duplicate forms.
std::string_view description(bool duplicate, bool filtered);
// "{} on workspace {}", "{} floating", "{} pinned", "{} tiled", "{} ignored".
std::string title(const rules::Place& place, std::string_view name);

// The sheet while `Ui::sheet` holds the draft; its scrim and layer go into `layers`.
void sheet(Ui& ui, const FilterDraft& draft, const veda_kit::tokens::kit::Kit& kit,
           std::vector<veda::el::El>& layers, float hairline);
// The bundle ids the rules name, in rule order.
std::vector<std::string> ruled_apps(const std::vector<rules::Rule>& rules);
// Safari picked in the column of workspace 3, with the text typed (the playground's).
void fixture_sheet(Ui& ui, std::string_view text);

}  // namespace velloran_agent::map::filter
