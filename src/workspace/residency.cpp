#include <velloran/workspace/residency.hpp>

namespace velloran::workspace::residency {

std::optional<WorkspaceId> floats_on(const Residency& r) {
  if (const auto* f = std::get_if<Floating>(&r)) return f->workspace;
  if (const auto* s = std::get_if<Stashed>(&r)) return s->shown;
  return std::nullopt;
}

std::vector<std::pair<PhysicalWindowId, WorkspaceId>> WindowTable::floats() const {
  std::vector<std::pair<PhysicalWindowId, WorkspaceId>> out;
  for (const auto& [window, r] : residency) {
    if (auto w = floats_on(r)) out.emplace_back(window, *w);
  }
  return out;
}

std::vector<PhysicalWindowId> WindowTable::hand_pinned() const {
  std::vector<PhysicalWindowId> out;
  for (const auto& [window, r] : residency) {
    if (const auto* f = std::get_if<Floating>(&r); f != nullptr && f->pinned) out.push_back(window);
  }
  return out;
}

const Residency* WindowTable::find(const PhysicalWindowId& window) const {
  auto it = residency.find(window);
  return it == residency.end() ? nullptr : &it->second;
}

Residency* WindowTable::find(const PhysicalWindowId& window) {
  auto it = residency.find(window);
  return it == residency.end() ? nullptr : &it->second;
}

void WindowTable::remove(const PhysicalWindowId& window) {
  routed.erase(window);
  residency.erase(window);
}

}  // namespace velloran::workspace::residency
