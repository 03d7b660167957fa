#pragma once
// Binding one workspace's slots to the windows of a fresh observation.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/settings.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace velloran::reconcile {

using geometry::Rect;
using model::AppInstanceId;
using model::Model;
using model::PhysicalWindowId;
using model::SlotId;

// This terminal closes a tab's window and opens the next one before focusing it, so
// the tab-replacement test fails on the switch; its lost slots wait for a successor.
inline constexpr std::string_view SPECIAL_TERMINAL_BUNDLE_ID = "com.mitchellh.ghostty";

// An unresolved slot gives up once every pending slot of its application is this old.
inline constexpr std::uint64_t UNRESOLVED_EXPIRY_CYCLES = 3;

// Where one slot goes, as the layout engine applied it.
struct Placement {
  std::optional<PhysicalWindowId> window;  // none for an unresolved slot
  SlotId slot = 0;
  Rect frame;

  bool operator==(const Placement&) const = default;
};

// A new slot for a new window.
struct Inserted {
  SlotId slot = 0;
  PhysicalWindowId window;
  bool operator==(const Inserted&) const = default;
};
// A removed slot: its bound window, or an expired slot's previous one.
struct Removed {
  SlotId slot = 0;
  PhysicalWindowId window;
  bool operator==(const Removed&) const = default;
};
// The slot now shows another window.
struct Rebound {
  SlotId slot = 0;
  PhysicalWindowId previous;
  PhysicalWindowId window;
  bool operator==(const Rebound&) const = default;
};
// The application's unresolved slots keep waiting, or were just made unresolved.
struct Pending {
  AppInstanceId app;
  bool operator==(const Pending&) const = default;
};
// Reading the application failed; its unresolved slots were held open.
struct Unreadable {
  AppInstanceId app;
  std::string reason;
  bool operator==(const Unreadable&) const = default;
};
// The application quit and its slots were removed.
struct AppGone {
  AppInstanceId app;
  bool operator==(const AppGone&) const = default;
};
// The left button was held; nothing changed.
struct Deferred {
  bool operator==(const Deferred&) const = default;
};

using Decision = std::variant<Inserted, Removed, Rebound, Pending, Unreadable, AppGone, Deferred>;

struct Reconciliation;

// What later cycles use to recognise a window that replaced another in place.
struct ReconciliationEvidence {
  std::unordered_map<SlotId, Rect> placed;    // the frame each slot was last placed at
  std::unordered_map<SlotId, Rect> observed;  // where each slot's window was last seen

  // After a cycle: the frames just applied, and where the bound windows were observed.
  void record(const observation::NativeObservation& observation, const Model& reconciled,
              std::span<const Placement> placements);
  // The same, from a reconciliation whose placements the layout engine has filled.
  void record(const observation::NativeObservation& observation, const Reconciliation& reconciliation);

  bool operator==(const ReconciliationEvidence&) const = default;
};

struct Reconciliation {
  Model model;
  // Left empty by reconcile; the layout engine puts the placements it applies here.
  std::vector<Placement> placements;
  std::vector<Decision> decisions;  // in the order they were taken

  bool operator==(const Reconciliation&) const = default;
};

// What the window-matching tests look at for one application.
struct MatchContext {
  std::span<const observation::ObservedWindow> windows;  // the application's observed windows
  const ReconciliationEvidence& evidence;
  const Settings& settings;
  std::optional<PhysicalWindowId> focused;
};

// Brings the model in line with the observation. Never fails.
Reconciliation reconcile(const Model& model, const observation::NativeObservation& observation,
                         const ReconciliationEvidence& evidence, const Settings& settings);

// Appends one bound slot per window, in ascending window-number order.
void insert_windows(Model& model, std::span<const PhysicalWindowId> windows, std::vector<Decision>& decisions);

// The window was observed within tolerance of where the slot was last placed or seen.
bool candidate_matches_target(SlotId slot, const PhysicalWindowId& window, const MatchContext& context);

// One lost window that had the focus, one new focused window in its place.
bool replacement_candidate(const Model& model, std::span<const PhysicalWindowId> lost,
                           std::span<const PhysicalWindowId> new_windows, const MatchContext& context);

// The new windows of the focused window's application replace one of its tiled windows
// as a native tab switch would.
bool replaces_native_tab(const Model& model, const ReconciliationEvidence& evidence, const Settings& settings,
                         std::span<const observation::ObservedWindow> windows,
                         std::span<const PhysicalWindowId> new_windows, std::optional<PhysicalWindowId> focused);

}  // namespace velloran::reconcile
