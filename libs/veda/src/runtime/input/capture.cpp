#include <veda/runtime/input/capture.hpp>
#include <veda/runtime/types.hpp>
#include <veda/el/handler_set.hpp>

#include <algorithm>

namespace veda::runtime::input::capture {

bool PointerState::prune_hover(const types::Node& node) {
  bool within_note = false;
  if (const auto it = std::find(within.begin(), within.end(), node.path); it != within.end()) {
    within.erase(it);
    within_note = true;
  }
  // A stale hovered path would name an element that no longer exists.
  if (hovered && *hovered == node.path) {
    hovered.reset();
    within_note = true;
  }
  std::optional<bool> delay_note;
  auto& delays = hover_delays.entries;
  if (const auto it = std::find_if(delays.begin(), delays.end(), [&](const auto& e) { return e.first == node.path; });
      it != delays.end()) {
    delay_note = it->second.phase == 1 || it->second.phase == 2;  // in, or pending out: shown
    delays.erase(it);
  }
  // A delayed element was told by its delay entry, any other by the hover chain.
  const bool entered = delay_note.value_or(within_note);
  if (!entered || !node.handlers || !node.handlers->on_hover_change) return false;
  kept_hover_handlers.emplace_back(node.path, node.handlers->on_hover_change);
  return true;
}

}  // namespace veda::runtime::input::capture
