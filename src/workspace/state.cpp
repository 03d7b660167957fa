#include <base/json.hpp>
#include <velloran/workspace/state.hpp>

#include <algorithm>
#include <limits>
#include <set>

namespace velloran::workspace {

using base::json::Json;
using model::PhysicalWindowId;
using model::SlotId;

namespace {

constexpr std::size_t MAX_WORKSPACES = WorkspaceId::COUNT;

PhysicalWindowId slot_window(const model::BindingState& binding) {
  if (const auto* b = std::get_if<model::Bound>(&binding)) return b->window;
  return std::get<model::Unresolved>(binding).previous;
}

std::vector<model::Slot> as_slots(const std::vector<SavedSlot>& saved) {
  std::vector<model::Slot> slots;
  slots.reserve(saved.size());
  for (const auto& s : saved) slots.push_back(model::Slot{s.id, s.binding});
  return slots;
}

std::expected<void, std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

bool too_long(const WorkspaceState& s) {
  return s.slots.size() > MAX_WORKSPACES || s.layouts.size() > MAX_WORKSPACES || s.axes.size() > MAX_WORKSPACES ||
         s.last_focused.size() > MAX_WORKSPACES || s.fullscreen_layout.size() > MAX_WORKSPACES ||
         s.maximized.size() > MAX_WORKSPACES;
}

std::expected<void, std::string> check_workspace(const WorkspaceState& s, std::size_t i) {
  const auto& saved = s.slots[i];
  const std::size_t n = i + 1;
  SlotId next = 1;
  if (!saved.empty()) {
    SlotId largest = std::max_element(saved.begin(), saved.end(), [](const auto& a, const auto& b) {
                       return a.id < b.id;
                     })->id;
    if (largest == std::numeric_limits<SlotId>::max()) return fail("workspace slot ID cannot be incremented");
    next = largest + 1;
  }
  for (const auto& slot : saved) {
    if (slot.weight == 0) return fail(fmt::format("workspace {}: slot {} has zero weight", n, slot.id));
  }
  model::Model m;
  m.slots = as_slots(saved);
  m.next_slot_id = next;
  if (auto e = m.validate()) return fail(fmt::format("workspace {}: {}", n, *e));
  if (i < s.layouts.size()) {
    if (auto r = s.layouts[i].validate(m.slots); !r) return fail(fmt::format("workspace {}: {}", n, r.error()));
  }
  return {};
}

std::expected<void, std::string> check_remembered(const WorkspaceState& s,
                                                  const std::vector<std::optional<SlotId>>& list,
                                                  std::string_view label) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i]) continue;
    bool found = i < s.slots.size() && std::any_of(s.slots[i].begin(), s.slots[i].end(),
                                                   [&](const SavedSlot& slot) { return slot.id == *list[i]; });
    if (!found) return fail(fmt::format("workspace {} {} slot {} does not exist", i + 1, label, *list[i]));
  }
  return {};
}

std::expected<void, std::string> check_windows(const WorkspaceState& s) {
  std::set<PhysicalWindowId> tiled;
  for (const auto& saved : s.slots)
    for (const auto& slot : saved)
      if (!tiled.insert(slot_window(slot.binding)).second) return fail("tiled window is owned by multiple workspaces");
  std::set<PhysicalWindowId> floating;
  for (const auto& [window, ws] : s.floating) {
    if (tiled.contains(window)) return fail("window is both tiled and floating");
    if (!floating.insert(window).second) return fail("floating window is owned by multiple workspaces");
  }
  std::set<PhysicalWindowId> pinned;
  for (const auto& window : s.pinned) {
    if (!floating.contains(window)) return fail("pinned window is not floating");
    if (!pinned.insert(window).second) return fail("pinned window is listed more than once");
  }
  return {};
}

}  // namespace

SavedSlot SavedSlot::make(const model::Slot& slot, const layout_tree::LayoutTree& tree) {
  return SavedSlot{slot.id, layout_tree::leaf_weight(tree.root, slot.id).value_or(1), slot.binding};
}

std::expected<void, std::string> WorkspaceState::validate() const {
  if (too_long(*this)) return fail("workspace state contains more than 36 workspaces");
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (auto r = check_workspace(*this, i); !r) return r;
  }
  if (layouts.size() > slots.size()) return fail("workspace layouts have no matching slot state");
  if (auto r = check_remembered(*this, last_focused, "last-focused"); !r) return r;
  if (auto r = check_remembered(*this, maximized, "maximized"); !r) return r;
  return check_windows(*this);
}

std::unordered_set<WorkspaceId> WorkspaceState::named_workspaces_in_use() const {
  std::unordered_set<WorkspaceId> used;
  auto note = [&](WorkspaceId w) {
    if (!w.is_numbered()) used.insert(w);
  };
  for (const auto& [lane, w] : active) note(w);
  for (const auto& [lane, w] : previous) note(w);
  for (const auto& [window, w] : floating) note(w);
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (!slots[i].empty()) note(WorkspaceId::from_index(i));
  return used;
}

Json write_json(const SavedSlot& v) {
  Json j = Json::object();
  j["id"] = v.id;
  j["weight"] = v.weight;
  j["binding"] = base::json::write(v.binding);
  return j;
}

void read_json(const Json& j, SavedSlot& out) {
  out.id = base::json::field<SlotId>(j, "id");
  out.weight = base::json::field<std::uint32_t>(j, "weight");
  out.binding = base::json::field<model::BindingState>(j, "binding");
}

Json write_json(const WorkspaceState& v) {
  Json j = Json::object();
  auto put = [&](const char* key, const auto& list, bool always) {
    if (always || !list.empty()) j[key] = base::json::write(list);
  };
  put("active", v.active, true);
  put("previous", v.previous, false);
  put("fronts", v.fronts, false);
  put("axes", v.axes, false);
  put("layouts", v.layouts, false);
  put("slots", v.slots, true);
  put("floating", v.floating, false);
  put("pinned", v.pinned, false);
  put("last_focused", v.last_focused, false);
  put("fullscreen_layout", v.fullscreen_layout, false);
  put("maximized", v.maximized, false);
  return j;
}

void read_json(const Json& j, WorkspaceState& out) {
  using base::json::field;
  using base::json::field_or;
  base::json::expect_object(j, "struct WorkspaceState");
  out.active = field<decltype(out.active)>(j, "active");
  out.previous = field_or<decltype(out.previous)>(j, "previous", {});
  out.fronts = field_or<decltype(out.fronts)>(j, "fronts", {});
  out.axes = field_or<decltype(out.axes)>(j, "axes", {});
  out.layouts = field_or<decltype(out.layouts)>(j, "layouts", {});
  out.slots = field<decltype(out.slots)>(j, "slots");
  out.floating = field_or<decltype(out.floating)>(j, "floating", {});
  out.pinned = field_or<decltype(out.pinned)>(j, "pinned", {});
  out.last_focused = field_or<decltype(out.last_focused)>(j, "last_focused", {});
  out.fullscreen_layout = field_or<decltype(out.fullscreen_layout)>(j, "fullscreen_layout", {});
  out.maximized = field_or<decltype(out.maximized)>(j, "maximized", {});
}

}  // namespace velloran::workspace
