#pragma once
// Where a managed window lives when no layout tiles it: floating on a workspace, or set
// aside in the scratchpad. Tiled windows are found in the workspaces' layouts instead.
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::workspace::residency {

using model::PhysicalWindowId;

// Why a window floats.
enum class FloatOrigin : std::uint8_t {
  Manual = 0,     // a command, the scratchpad or a pin
  Restored = 1,   // rebuilt from the saved state; the next cycle decides
  Automatic = 2,  // the engine's own decision (rules, float-by-default, the cycle)
};

// A window size remembered for the next time a scratchpad window is shown.
struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Size&) const = default;
};

// Reported for a tiled window; never stored in the table.
struct Tiled {
  WorkspaceId workspace;
  bool operator==(const Tiled&) const = default;
};

struct Floating {
  bool pinned = false;       // by hand
  bool rule_pinned = false;  // by a window rule
  FloatOrigin origin = FloatOrigin::Manual;
  WorkspaceId workspace;
  bool operator==(const Floating&) const = default;
};

struct Stashed {
  std::uint64_t order = 0;  // larger is later
  std::optional<Size> size;
  std::optional<WorkspaceId> shown;  // none while hidden
  bool operator==(const Stashed&) const = default;
};

using Residency = std::variant<Tiled, Floating, Stashed>;

// The workspace a stored entry floats on: a floating window's, or a shown scratchpad window's.
std::optional<WorkspaceId> floats_on(const Residency& residency);

struct WindowTable {
  std::map<PhysicalWindowId, Residency> residency;  // floating and stashed windows only
  std::set<PhysicalWindowId> routed;                // placed by a route rule; always in `residency`
  std::uint64_t stash_counter = 0;

  // Every floating window (and shown scratchpad window) with its workspace, in window order.
  std::vector<std::pair<PhysicalWindowId, WorkspaceId>> floats() const;
  // Windows pinned by hand, in window order.
  std::vector<PhysicalWindowId> hand_pinned() const;

  const Residency* find(const PhysicalWindowId& window) const;
  Residency* find(const PhysicalWindowId& window);
  // Drops the entry and its route mark.
  void remove(const PhysicalWindowId& window);

  bool operator==(const WindowTable&) const = default;
};

}  // namespace velloran::workspace::residency

namespace velloran::workspace {
using residency::FloatOrigin;
using residency::Residency;
using residency::WindowTable;
}  // namespace velloran::workspace
