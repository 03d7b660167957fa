#pragma once
// What each workspace applied, what windows refused, and how often an application
// bounced the same frame: the memory that stops the cycle fighting windows that will
// not move without giving up on windows that were merely slow.
#include <velloran/geometry.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/model.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/workspace/id.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>

namespace velloran::app::cycle::readback {

using geometry::Rect;
using model::PhysicalWindowId;

// The frame last applied with outcome Applied, and when.
struct AppliedFrame {
  geometry::Rect frame;
  base::Instant at;
  bool operator==(const AppliedFrame&) const = default;
};

// Requested and settled frames of a refusal.
using RefusedFrame = std::pair<geometry::Rect, geometry::Rect>;

// Consecutive bounced or rejected applications of one target.
struct ApplyAttempt {
  geometry::Rect target;
  std::uint8_t count = 0;  // saturates at 255
  bool operator==(const ApplyAttempt&) const = default;
};

using AppliedFrames = std::unordered_map<PhysicalWindowId, AppliedFrame>;
using RefusedFrames = std::unordered_map<PhysicalWindowId, RefusedFrame>;
using ApplyAttempts = std::unordered_map<PhysicalWindowId, ApplyAttempt>;

// A window is frozen for a target after this many bounced applications of it.
inline constexpr std::uint8_t FREEZE_AFTER = 3;

// Counts one bounced or rejected application of `target` for the result's window.
void record_apply_attempt(ApplyAttempts& attempts, workspace::WorkspaceId workspace,
                          const macos::apply::ApplyResult& result, const Rect& target);

// One workspace's three readback maps.
struct ReadbackMaps {
  AppliedFrames& applied;
  RefusedFrames& refused;
  ApplyAttempts& attempts;
};

// Before an apply: forgets placements that held, and books the ones the window refused
// after they had been applied. `screen_frame` is the display's full frame.
void read_back_before_apply(ReadbackMaps maps, workspace::WorkspaceId workspace,
                            std::span<const reconcile::Placement> placements,
                            const std::unordered_map<PhysicalWindowId, Rect>& observed, const Rect& screen_frame,
                            base::Instant now, std::int32_t tolerance);

// The window is frozen for the placement's frame, or still sits where it settled after
// refusing it.
bool withheld(const RefusedFrames& refused, const ApplyAttempts& attempts, const reconcile::Placement& placement,
              const std::unordered_map<PhysicalWindowId, Rect>& observed, std::int32_t tolerance);

}  // namespace velloran::app::cycle::readback
