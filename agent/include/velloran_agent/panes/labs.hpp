#pragma once
// The Labs pane: the experimental [labs] switches of config.toml, grouped, each a toggle row.
#include <velloran/config/labs.hpp>

#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <array>
#include <span>
#include <string_view>

namespace velloran_agent {
struct Ui;
namespace rules {
class Doc;
}
}  // namespace velloran_agent

namespace velloran_agent::panes::labs {

using velloran::config::labs::LabFeature;

struct LabRow {
  LabFeature feature;
  std::string_view key;  // the switch's key with hyphens for underscores
  std::string_view label;
  std::string_view description;
};
struct LabGroup {
  std::string_view key;
  std::string_view title;
  std::span<const LabRow> rows;
};

// The four groups in display order.
std::span<const LabGroup> groups();
// On only when the [labs] table holds the boolean true under the switch's key.
bool switch_on(const rules::Doc& doc, LabFeature feature);
// Flips the switch through the document: true is written, off removes the key.
void toggle(Ui& ui, LabFeature feature);

veda::el::El pane(Ui& ui, const veda_kit::Kit& kit, float hairline);

}  // namespace velloran_agent::panes::labs
