#pragma once
// How the engine names things: application incarnations, windows, tiled slots and
// their bindings, and the per-workspace slot model.
#include <base/json_fwd.hpp>
#include <base/debug_format.hpp>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace velloran::model {

// One running incarnation of an application; a reused pid never aliases an old one.
struct AppInstanceId {
  std::int32_t pid = 0;
  std::uint64_t launched_at = 0;  // ms since 1970

  auto operator<=>(const AppInstanceId&) const = default;
};

// One window: its application and its window-server number.
struct PhysicalWindowId {
  AppInstanceId app;
  std::uint32_t window_id = 0;

  auto operator<=>(const PhysicalWindowId&) const = default;
};

// One tiled position of a workspace; never reused within a model.
using SlotId = std::uint64_t;

// The slot shows this window.
struct Bound {
  PhysicalWindowId window;
  bool operator==(const Bound&) const = default;
};

// The slot lost its window and waits to be taken over.
struct Unresolved {
  PhysicalWindowId previous;
  std::vector<PhysicalWindowId> candidates;
  std::uint64_t since = 0;  // observation cycle
  bool operator==(const Unresolved&) const = default;
};

using BindingState = std::variant<Bound, Unresolved>;

struct Slot {
  SlotId id = 0;
  BindingState binding;

  // The window of a bound slot.
  std::optional<PhysicalWindowId> bound_window() const;
  bool operator==(const Slot&) const = default;
};

// Per application: the window that had its focus at the latest readable observation.
struct AppContinuity {
  std::optional<PhysicalWindowId> focused;
  bool operator==(const AppContinuity&) const = default;
};

}  // namespace velloran::model

template <>
struct std::hash<velloran::model::AppInstanceId> {
  std::size_t operator()(const velloran::model::AppInstanceId& a) const noexcept {
    std::size_t h = std::hash<std::int32_t>()(a.pid);
    return h ^ (std::hash<std::uint64_t>()(a.launched_at) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

template <>
struct std::hash<velloran::model::PhysicalWindowId> {
  std::size_t operator()(const velloran::model::PhysicalWindowId& w) const noexcept {
    std::size_t h = std::hash<velloran::model::AppInstanceId>()(w.app);
    return h ^ (std::hash<std::uint32_t>()(w.window_id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

namespace velloran::model {

// One workspace's slots in insertion order.
struct Model {
  std::vector<Slot> slots;
  std::unordered_map<AppInstanceId, AppContinuity> continuity;
  SlotId next_slot_id = 0;

  // Checks the model's invariants; the first failure's message.
  std::optional<std::string> validate() const;
  // Raises next_slot_id past an id added from elsewhere.
  void note_slot_id(SlotId id) {
    if (next_slot_id <= id) next_slot_id = id + 1;
  }
  bool operator==(const Model&) const = default;
};

base::json::Json write_json(const AppInstanceId& v);
void read_json(const base::json::Json& j, AppInstanceId& out);
base::json::Json write_json(const PhysicalWindowId& v);
void read_json(const base::json::Json& j, PhysicalWindowId& out);
base::json::Json write_json(const BindingState& v);
void read_json(const base::json::Json& j, BindingState& out);

}  // namespace velloran::model

template <>
struct fmt::formatter<velloran::model::AppInstanceId> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::model::AppInstanceId& v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velloran::model::PhysicalWindowId> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::model::PhysicalWindowId& v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velloran::model::BindingState> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::model::BindingState& v, fmt::format_context& ctx) const;
};
