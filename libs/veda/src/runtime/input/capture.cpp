#include <veda/runtime/input/capture.hpp>
#include <veda/runtime/types.hpp>
#include <veda/el/handler_set.hpp>

#include <algorithm>
#include <cmath>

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
  bool delay_note = false;
  auto& delays = hover_delays.entries;
  if (const auto it = std::find_if(delays.begin(), delays.end(), [&](const auto& e) { return e.first == node.path; });
      it != delays.end()) {
    delay_note = it->second.phase == 1 || it->second.phase == 2;  // in, or pending out: shown
    delays.erase(it);
  }
  // A delayed element was told by its delay entry (none: never told), any other by the chain.
  const bool delayed =
      node.handlers && (node.handlers->hover_enter_delay != 0 || node.handlers->hover_leave_delay != 0);
  const bool entered = delayed ? delay_note : within_note;
  if (!entered || !node.handlers || !node.handlers->on_hover_change) return false;
  kept_hover_handlers.emplace_back(node.path, node.handlers->on_hover_change);
  return true;
}

}  // namespace veda::runtime::input::capture

namespace veda::runtime::input::capture {

Held* Press::held() const {
  const auto* h = std::get_if<std::unique_ptr<Held>>(&v);
  return h ? h->get() : nullptr;
}

std::unique_ptr<Held> Press::release(State next) {
  auto* h = std::get_if<std::unique_ptr<Held>>(&v);
  if (!h) return nullptr;
  std::unique_ptr<Held> out = std::move(*h);
  v = std::move(next);
  return out;
}

std::unique_ptr<Held> Press::drop_held() { return release(None{}); }

std::optional<std::string> PointerState::take_due_press_repeat(double now) {
  if (!press_repeat.path) return std::nullopt;
  auto effects = press_repeat.step(press_repeat::DueCheck{press_repeat.token, now});
  auto it = std::move(effects).into_iter();
  while (auto e = it.next())
    if (auto* fire = std::get_if<press_repeat::Fire>(&*e)) return std::move(fire->path);
  return std::nullopt;
}

void PointerState::clear_for_stage() {
  press.v = Press::None{};
  secondary.reset();
  hovered.reset();
  within.clear();
  kept_hover_handlers.clear();
  kept_drag_handlers.clear();
  hover_delays.entries.clear();
  file_drag.hover.reset();
  if (file_drag.drag) file_drag.drag->aim.reset();
  press_run.path.reset();
}

void PointerState::rebind_press_path(std::string path) {
  Held* h = press.held();
  if (!h) return;
  if (press_repeat.path && *press_repeat.path == h->path) press_repeat.path = path;
  h->path = std::move(path);
}

void PointerState::scroll_cancels_press(const std::vector<types::Node>& nodes, std::uint64_t scrolled) {
  Held* h = press.held();
  if (!h) return;
  const auto at = std::find_if(nodes.begin(), nodes.end(), [&](const types::Node& n) { return n.path == h->path; });
  if (at == nodes.end()) return;
  for (auto parent = at->parent; parent && *parent < nodes.size(); parent = nodes[*parent].parent) {
    if (nodes[*parent].id != scrolled) continue;
    if (!(at->handlers && at->handlers->on_drag)) {
      h->off_element = 2;
      h->double_ = 0;
    }
    return;
  }
}

}  // namespace veda::runtime::input::capture

namespace veda::runtime::input::press_run {

std::uint32_t PressRun::press(std::string_view at, double t, float px, float py, double interval) {
  const bool goes_on = path && *path == at && t - time <= interval && std::abs(px - x) <= 4.0f &&
                       std::abs(py - y) <= 4.0f;
  time = t;
  x = px;
  y = py;
  if (goes_on) return ++clicks;
  path = std::string(at);
  clicks = 1;
  return 1;
}

}  // namespace veda::runtime::input::press_run

namespace veda::runtime::input::press_repeat {

zevo_zovi::machine::Effects<Effect> PressRepeat::step(Event event) {
  zevo_zovi::machine::Effects<Effect> out;
  if (auto* arm = std::get_if<Arm>(&event)) {
    token = ++counter;
    path = std::move(arm->path);
    due = arm->due;
    out.push(Wake{due});
  } else if (std::holds_alternative<Disarm>(event)) {
    path.reset();
  } else {
    const auto& check = std::get<DueCheck>(event);
    if (path && check.token == token && due <= check.now + 0.000001) out.push(Fire{*std::exchange(path, std::nullopt)});
  }
  return out;
}

}  // namespace veda::runtime::input::press_repeat
