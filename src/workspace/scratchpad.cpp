#include <velloran/workspace/scratchpad.hpp>
#include <velloran/workspace/workspaces.hpp>

#include <algorithm>

namespace velloran::scratchpad {

using workspace::residency::Stashed;

Scratchpad Scratchpad::of(const workspace::WindowTable& table) {
  std::vector<std::pair<std::uint64_t, ScratchpadEntry>> stamped;
  for (const auto& [window, r] : table.residency) {
    if (const auto* s = std::get_if<Stashed>(&r)) stamped.push_back({s->order, ScratchpadEntry{window, s->size, s->shown}});
  }
  std::ranges::stable_sort(stamped, {}, [](const auto& e) { return e.first; });
  Scratchpad out;
  out.entries.reserve(stamped.size());
  for (auto& [order, entry] : stamped) out.entries.push_back(std::move(entry));
  return out;
}

std::optional<ScratchpadEntry> Scratchpad::entry(const PhysicalWindowId& window) const {
  for (const auto& e : entries) {
    if (e.window == window) return e;
  }
  return std::nullopt;
}

std::vector<PhysicalWindowId> Scratchpad::hidden() const {
  std::vector<PhysicalWindowId> out;
  for (const auto& e : entries) {
    if (!e.shown) out.push_back(e.window);
  }
  return out;
}

std::vector<PhysicalWindowId> Scratchpad::shown_on(WorkspaceId workspace) const {
  std::vector<PhysicalWindowId> out;
  for (const auto& e : entries) {
    if (e.shown == workspace) out.push_back(e.window);
  }
  return out;
}

}  // namespace velloran::scratchpad

namespace velloran::workspace {

using residency::Stashed;

scratchpad::Scratchpad Workspaces::scratchpad() const { return scratchpad::Scratchpad::of(window_table); }

bool Workspaces::stash(const PhysicalWindowId& window, std::optional<residency::Size> size) {
  // A tiled window must leave its layout first, or it would be both tiled and stashed.
  if (workspace_of(window)) return false;
  const Residency* r = window_table.find(window);
  if (r != nullptr && std::holds_alternative<Stashed>(*r)) return false;
  forget_floating(window);
  window_table.stash_counter += 1;
  window_table.residency.insert_or_assign(window, Residency{Stashed{window_table.stash_counter, size, std::nullopt}});
  return true;
}

void Workspaces::hide_scratchpad(const PhysicalWindowId& window, std::optional<residency::Size> size) {
  Residency* r = window_table.find(window);
  Stashed* s = r == nullptr ? nullptr : std::get_if<Stashed>(r);
  if (s == nullptr) return;
  if (s->shown) clear_float_focus(*s->shown, window);
  window_table.stash_counter += 1;
  s->order = window_table.stash_counter;
  if (size) s->size = size;
  s->shown.reset();
}

bool Workspaces::show_scratchpad(const PhysicalWindowId& window, WorkspaceId workspace) {
  Residency* r = window_table.find(window);
  Stashed* s = r == nullptr ? nullptr : std::get_if<Stashed>(r);
  if (s == nullptr) return false;
  s->shown = workspace;
  return true;
}

std::vector<PhysicalWindowId> Workspaces::clear_scratchpad() {
  std::vector<PhysicalWindowId> out;
  for (const auto& entry : scratchpad().entries) {
    out.push_back(entry.window);
    const Residency* r = window_table.find(entry.window);
    const Stashed* s = r == nullptr ? nullptr : std::get_if<Stashed>(r);
    if (s == nullptr) continue;
    // A shown window stays where it is, floating; a stale entry of a window some layout
    // has since taken over goes like a hidden one.
    if (!s->shown || !float_window(entry.window, *s->shown, FloatOrigin::Manual)) window_table.remove(entry.window);
  }
  return out;
}

}  // namespace velloran::workspace
