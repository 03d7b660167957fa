#pragma once
// Connected displays as the Workspaces pane offers them: "Main", "Secondary" and one choice
// per further display, each with the texts the pane shows and the value it writes.
#include <velloran/geometry.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::macos::displays {
struct DisplayOutputs;
}

namespace velloran_agent::panes::workspaces::displays {

struct ConnectedDisplay {
  std::string selector;  // "main", "secondary" or the display's UUID
  std::string uuid;
  std::string name;
  velloran::geometry::Rect frame;  // visible frame, global points, top-left origin
  bool main = false;
  bool secondary = false;

  bool operator==(const ConnectedDisplay&) const = default;
};

// One entry of a workspace's display picker.
struct Choice {
  std::optional<std::size_t> connected_index;  // position in the connected list
  std::string selector;                        // what picking it writes
  std::string label;                           // the picker segment
  std::string title;                           // the section heading
  std::string short_name;                      // after "Default: "
  std::string description;                     // the section caption
  std::optional<std::string> uuid;
  std::optional<std::string> name;
  bool connected = false;

  bool operator==(const Choice&) const = default;
};

// One display per output, in the outputs' order.
std::vector<ConnectedDisplay> connected(const velloran::macos::displays::DisplayOutputs& outputs);
// Always "Main" and "Secondary" first, then every further display in screen order.
std::vector<Choice> choices(std::span<const ConnectedDisplay> displays);
// The choice a configured `monitor` names: a selector, else a UUID or name.
std::optional<std::size_t> index_of(std::span<const Choice> choices, std::string_view text);

Choice built_in(std::string_view selector, std::string_view label, std::string_view title,
                const ConnectedDisplay* display);
// `sorted` is the displays in choice order; namesakes are numbered by their place there.
std::string extra_name(std::size_t n, const ConnectedDisplay& display,
                       std::span<const ConnectedDisplay* const> sorted);
// The name, or "Display {n}" when it would crowd the picker.
std::string extra_label(std::size_t n, std::string_view name, std::size_t count);

// Fixed display sets of the story playground.
std::vector<ConnectedDisplay> fixture_pair();
std::vector<ConnectedDisplay> fixture_three();
std::vector<ConnectedDisplay> fixture_quad();
std::vector<ConnectedDisplay> fixture_long_name();

}  // namespace velloran_agent::panes::workspaces::displays
