#pragma once
// The Workspaces pane: a section per display choice, each workspace row with a picker that
// writes its `monitor` at once, and the refresh of the connected displays while it shows.
#include <velloran_agent/panes/workspaces/displays.hpp>

#include <velloran/macos/displays.hpp>
#include <velloran/workspace/id.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::el {
class El;
}
namespace veda_kit::tokens::kit {
struct Kit;
}
namespace velloran::shortcuts {
struct Shortcuts;
}
namespace velloran_agent {
struct Ui;
}
namespace velloran_agent::rules {
class Doc;
}

namespace velloran_agent::panes::workspaces {

using velloran::workspace::WorkspaceId;

struct Section {
  std::string key;
  std::string title;
  std::string caption;
  std::vector<WorkspaceId> workspaces;

  bool operator==(const Section&) const = default;
};

// "secondary" for 6 to 10, "main" for every other workspace.
std::string_view default_monitor(WorkspaceId ws);
// The entry's `monitor`, else the default.
std::string effective_monitor(const rules::Doc& doc, WorkspaceId ws);
// What picking `selector` writes: none when it is the workspace's default.
std::optional<std::string> override_for(WorkspaceId ws, std::string_view selector);

std::vector<Section> sections(std::span<const displays::Choice> choices, const rules::Doc& doc,
                              std::span<const WorkspaceId> workspaces);
// The segment labels and the selected one; "Not connected" is added when nothing matches.
std::pair<std::vector<std::string>, std::size_t> picker(std::span<const displays::Choice> choices,
                                                         std::string_view effective);
veda::el::El monitor_row(const veda_kit::tokens::kit::Kit& kit, std::span<const displays::Choice> choices,
                         const velloran::shortcuts::Shortcuts& shortcuts, WorkspaceId ws, std::string_view effective);
veda::el::El empty_display_row(const veda_kit::tokens::kit::Kit& kit);
veda::el::El pane(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, float hairline);

// Where the pane reads the displays; the host points it at the live screens, tests at
// their own. Unset, or an error, reads as "cannot be read".
using DisplaySource = std::function<std::expected<velloran::macos::displays::DisplayOutputs, std::string>()>;
DisplaySource& display_source();
// At most once a second while the pane shows outside the playground; true when the
// connected displays changed.
bool poll_displays(Ui& ui, double now);

}  // namespace velloran_agent::panes::workspaces
