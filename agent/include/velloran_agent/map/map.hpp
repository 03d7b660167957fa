#pragma once
// The Rules pane: workspace columns, the floating area and their menus.
#include <velloran_agent/map/defaults.hpp>
#include <velloran_agent/rules/doc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

namespace velloran_agent::map {

using rules::Place;
using rules::Rule;
using rules::WorkspaceId;

// The pane's open pop-up menu; `Ui::map_menu` holds none when no menu is open.
struct MapMenu {
  struct Add {
    Place place;  // what the chosen app gets
    bool operator==(const Add&) const = default;
  };
  struct Rule {
    std::uint64_t index = 0;  // of the app's rule
    std::array<float, 2> point{};
    bool operator==(const Rule&) const = default;
  };
  struct Default {
    std::uint64_t order = 0;  // of the default-float chip
    bool operator==(const Default&) const = default;
  };
  std::variant<Add, Rule, Default> v;

  static MapMenu add(const Place& place) { return {Add{place}}; }
  static MapMenu rule(std::uint64_t index, std::array<float, 2> point) { return {Rule{index, point}}; }
  static MapMenu default_chip(std::uint64_t order) { return {Default{order}}; }
  bool operator==(const MapMenu&) const = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The map's geometry, which drops are tested against. Five columns a row, each 100 high;
// below them the "Floating" heading and the floating area, four chips a row.
struct DropGrid {
  std::vector<WorkspaceId> workspaces;  // one column each, in column order
  std::uint64_t floats = 0;             // rules in the floating area
  float width = 0;

  std::size_t rows() const;           // column rows
  float column_width() const;         // (W - 32) / 5
  float grid_height() const;          // G: the column rows and the gaps between them
  std::size_t float_rows() const;     // with one place for the add chip
  float chip_width() const;           // (W - 40) / 4
  float float_height() const;
  float height() const;               // the whole map
  // Top left of column i in map coordinates.
  std::array<float, 2> column_at(std::size_t i) const;
  // Top left of floating place i inside the floating area.
  std::array<float, 2> chip_at(std::size_t i) const;
  // A column's workspace, or the floating area; none between and around them.
  std::optional<Place> target_at(float x, float y) const;
};

struct Layout {
  DropGrid grid;
  std::vector<std::vector<Rule>> columns;  // one per workspace of the grid, in rule order
  std::vector<Rule> floats;                // floating, pinned and ignored rules
  std::vector<defaults::DefaultFloat> defaults;

  // `running` are the running default-float bundle ids.
  static Layout with_running(const rules::Doc& doc, const std::vector<std::string>& running, float width);
  // The rule's chip in map coordinates (found by index); slots past the sixth still get one.
  std::optional<Rect> spot(const Rule& rule) const;
};

// What every builder of the pane reads; lives for one build.
struct MapView {
  const Ui& ui;
  const veda_kit::tokens::kit::Kit& kit;
  float hairline = 1;
  Layout layout;
  std::vector<WorkspaceId> active;  // of the engine's snapshot
  std::optional<Place> target;      // of a drag that has moved

  static std::string rule_name(const Ui& ui, const Rule& rule);
  // The floating area's text of a rule: the name, its filter, and what kind of float it is.
  std::string chip_text(const Rule& rule) const;
  veda::el::El chip(const Rule& rule) const;
  veda::el::El app_icon(const Rule& rule, float size) const;
  veda::el::El draggable(const Rule& rule, veda::el::El content, std::vector<veda::el::El>& layers) const;
  veda::el::El add_menu(std::string key, veda::el::El trigger, bool floating, std::optional<WorkspaceId> workspace,
                        std::vector<veda::el::El>& layers) const;
  veda::el::El float_box(std::vector<veda::el::El>& layers) const;
  veda::el::El add_button(WorkspaceId workspace) const;
  veda::el::El add_chip() const;
  veda::el::El default_chip(const defaults::DefaultFloat& chip, std::vector<veda::el::El>& layers) const;
  veda::el::El column(std::size_t i, std::vector<veda::el::El>& layers) const;
  veda::el::El ghost() const;
};

// The Rules pane; open menus go into `layers`.
veda::el::El pane(Ui& ui, const veda_kit::tokens::kit::Kit& kit, std::vector<veda::el::El>& layers, float hairline);

// The playground's two filtered Safari rules, on top of the sample configuration.
void fixture(Ui& ui);

}  // namespace velloran_agent::map
