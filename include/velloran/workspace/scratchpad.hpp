#pragma once
// The scratchpad's view of the stashed windows: computed from the window table when
// asked for, earliest stashed (or last hidden) first.
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>
#include <velloran/workspace/residency.hpp>
#include <velloran/workspace/scratchpad_command.hpp>

#include <optional>
#include <vector>

namespace velloran::scratchpad {

using model::PhysicalWindowId;
using workspace::ScratchpadCommand;
using workspace::WorkspaceId;

struct ScratchpadEntry {
  PhysicalWindowId window;
  std::optional<workspace::residency::Size> size;
  std::optional<WorkspaceId> shown;
  bool operator==(const ScratchpadEntry&) const = default;
};

struct Scratchpad {
  std::vector<ScratchpadEntry> entries;  // in scratchpad order

  // The stashed entries of the table, by stamp.
  static Scratchpad of(const workspace::WindowTable& table);

  std::optional<ScratchpadEntry> entry(const PhysicalWindowId& window) const;
  std::vector<PhysicalWindowId> hidden() const;
  std::vector<PhysicalWindowId> shown_on(WorkspaceId workspace) const;

  bool operator==(const Scratchpad&) const = default;
};

}  // namespace velloran::scratchpad
