#pragma once
// Per lane its front and previous workspace, and per physical display the lane it shows.
#include <velloran/workspace/display_selector.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velloran::workspace {

// Which lane a display shows, stamped when it was last brought forward.
struct Front {
  DisplaySelector lane;
  std::uint64_t order = 0;
  bool operator==(const Front&) const = default;
};

using LanePair = std::pair<DisplaySelector, WorkspaceId>;
using FrontPair = std::pair<std::string, DisplaySelector>;

struct DisplayMap {
  std::unordered_map<DisplaySelector, WorkspaceId> active;
  std::unordered_map<DisplaySelector, WorkspaceId> previous;
  std::map<std::string, Front> fronts;  // keyed by display identifier
  std::uint64_t counter = 0;

  // A map whose lanes show these workspaces, with nothing else.
  static DisplayMap with_lanes(const std::vector<LanePair>& pairs);

  std::optional<WorkspaceId> lane(const DisplaySelector& lane) const;
  std::optional<WorkspaceId> previous_of(const DisplaySelector& lane) const;
  void bring_forward(const std::string& display, const DisplaySelector& lane);
  void forget_front(const std::string& display);
  // Re-applies saved fronts in order, dropping those whose lane has no front workspace.
  void restore_fronts(const std::vector<FrontPair>& pairs);
  // Oldest stamp first.
  std::vector<FrontPair> fronts_in_order() const;
  void rename_front_lanes(const DisplaySelector& old_lane, const DisplaySelector& new_lane);
  // The front workspaces of the lanes, sorted by lane.
  std::vector<LanePair> lanes() const;
  // The previous workspaces of the lanes, sorted by lane.
  std::vector<LanePair> previous_lanes() const;

  bool operator==(const DisplayMap&) const = default;
};

}  // namespace velloran::workspace
