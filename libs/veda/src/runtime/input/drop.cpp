// Files dragged in from other applications: the drop target under the pointer, hover begin
// and end calls, coalesced moves, the drop itself, and file actions held back one frame while
// the tree is rebuilt.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/drop.hpp>

#include <veda/el/drop.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/tx.hpp>

#include <fmt/format.h>

#include <algorithm>

#include "paste_route.hpp"

namespace veda::runtime {
namespace {

namespace act = input::action;
using input::drop::FileEvent;
using input::drop::Position;
using Paths = std::vector<std::filesystem::path>;

const el::drop::DropSpec* dr_spec(const Node& n) {
  return n.handlers && n.handlers->drop ? &*n.handlers->drop : nullptr;
}

bool dr_in_modal(const RuntimeCore& core, std::size_t i) {
  return !core.keyboard.modal || (i < core.keyboard.modal->mask.size() && core.keyboard.modal->mask[i]);
}

std::optional<std::size_t> dr_eligible(const RuntimeCore& core, NodeId id) {
  const auto i = core.tree.index.get(id);
  if (!i || *i >= core.tree.nodes.size() || core.tree.nodes[*i].id != id) return std::nullopt;
  if (core.subtree_exiting(*i) || core.tree.nodes[*i].hidden != 0 || !dr_in_modal(core, *i)) return std::nullopt;
  return i;
}

bool dr_under(const RuntimeCore& core, NodeId id, const std::array<float, 4>& box, float x, float y) {
  return core.hit.turns.empty() ? input::hit::box_contains(box, x, y) : core.hit_contains_turned(id, box, x, y);
}

// A node that would take a drop of the paths, and their split.
std::optional<std::pair<Paths, Paths>> dr_qualifies(const RuntimeCore& core, std::size_t i, const Paths& paths) {
  const Node& n = core.tree.nodes[i];
  const auto* spec = dr_spec(n);
  if (!spec || n.hidden != 0 || !dr_in_modal(core, i) || core.subtree_exiting(i)) return std::nullopt;
  auto split = spec->split(paths);
  if (!split.first.empty()) return split;
  if (!split.second.empty() && (spec->on_drop_rejected || spec->on_hover_rejected)) return split;
  return std::nullopt;
}

}  // namespace

std::optional<input::drop::Target> RuntimeCore::drop_target(const Paths& paths, Position position) const {
  std::optional<std::size_t> start;
  if (position) {
    const auto [x, y] = *position;
    // 1a. Outside the window nothing takes the drop.
    if (x < 0 || y < 0 || x >= viewport[0] || y >= viewport[1]) return std::nullopt;
    // 1b.
    std::optional<std::size_t> place;
    for (std::size_t k = hit.targets.size(); k-- > 0 && !start;) {
      const auto& r = hit.targets[k];
      if (!dr_under(*this, r.node, r.box, x, y)) continue;
      if (const auto i = dr_eligible(*this, r.node)) {
        start = i;
        place = k;
      }
    }
    // 1c. A drop zone painted above the hit wins.
    for (std::size_t k = hit.drop_zones.size(); k-- > 0;) {
      const auto& z = hit.drop_zones[k];
      if (!dr_under(*this, z.node, z.box, x, y)) continue;
      const auto i = dr_eligible(*this, z.node);
      if (!i) continue;
      if (!(place && *place >= z.mark)) start = i;
      break;
    }
    // 1d.
    if (!start && keyboard.modal) return std::nullopt;
  }
  // 2.
  const auto result = [&](std::size_t i, std::pair<Paths, Paths> split) {
    return input::drop::Target{std::move(split.first), std::move(split.second), i};
  };
  for (std::optional<std::size_t> at = start; at; at = tree.nodes[*at].parent)
    if (auto split = dr_qualifies(*this, *at, paths)) return result(*at, std::move(*split));
  // 3. The fallback root.
  const auto root = input::paste_route::app_root(*this);
  if (root && *root < tree.nodes.size())
    if (auto split = dr_qualifies(*this, *root, paths)) return result(*root, std::move(*split));
  return std::nullopt;
}

std::optional<std::pair<std::string, bool>> RuntimeCore::drop_aim(const Paths& paths, Position position) const {
  const auto target = drop_target(paths, position);
  if (!target) return std::nullopt;
  return std::pair{tree.nodes[target->node].path, !target->accepted.empty()};
}

std::optional<std::array<float, 4>> RuntimeCore::drop_point(std::string_view path, Position position) const {
  if (!position) return std::nullopt;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.nodes[i].path != path || subtree_exiting(i)) continue;
    const auto e = pointer_event(i, (*position)[0], (*position)[1]);
    return std::array<float, 4>{e.values[0], e.values[1], (*position)[0], (*position)[1]};
  }
  return std::nullopt;
}

void RuntimeCore::drag_files(Paths paths, Position position) {
  auto aim = drop_aim(paths, position);
  pointer.file_drag.drag = input::drop::DragRecord{paths, std::move(aim), position, false};
  frame.actions.push(act::Action{act::Files{FileEvent{FileEvent::Enter{std::move(paths), position}}}});
}

bool RuntimeCore::drag_files_to(Position position) {
  auto& record = pointer.file_drag.drag;
  // 1.
  if (!record) return false;
  // 2.
  const bool moved = record->position != position;
  // 3.
  auto aim = drop_aim(record->paths, position);
  // 4. Over the same target at most one move waits; later moves only leave their position.
  if (aim && record->aim && *aim == *record->aim) {
    record->position = position;
    if (!aim->second || !moved || record->move_pending) return false;
    const auto i = node_index(aim->first);
    const auto* spec = i ? dr_spec(tree.nodes[*i]) : nullptr;
    if (!spec || !spec->on_move) return false;
    record->move_pending = true;
    frame.actions.push(act::Action{act::Files{FileEvent{FileEvent::Move{}}}});
    return true;
  }
  // 5.
  record->position = position;
  if (!aim && !record->aim) return false;
  // 6. A new target always gets an enter, so no begin or end call is lost.
  record->aim = std::move(aim);
  frame.actions.push(act::Action{act::Files{FileEvent{FileEvent::Enter{record->paths, position}}}});
  return true;
}

void RuntimeCore::drop_files(Paths paths, Position position) {
  pointer.file_drag.drag.reset();
  frame.actions.push(act::Action{act::Files{FileEvent{FileEvent::Drop{std::move(paths), position}}}});
}

void RuntimeCore::drag_files_leave() {
  if (!pointer.file_drag.drag) return;
  pointer.file_drag.drag.reset();
  frame.actions.push(act::Action{act::Files{FileEvent{FileEvent::Leave{}}}});
}

bool RuntimeCore::hover_files(driver::AppDriver& driver, const Paths& paths, Position position, el::Tx& tx) {
  auto aim = drop_aim(paths, position);
  if (auto& record = pointer.file_drag.drag) record->aim = aim;
  const bool changed = set_drop_hover(driver, aim, position, tx);
  // 4. An accepting target hears every enter and move while the drag is over it.
  if (!aim || !aim->second) return changed;
  const auto i = node_index(aim->first);
  const auto* spec = i ? dr_spec(tree.nodes[*i]) : nullptr;
  if (!spec || !spec->on_move) return changed;
  const auto point = drop_point(aim->first, position);
  if (!point) return changed;
  const auto handler = spec->on_move;
  trace_event_dyn(event_log::TextEvent(fmt::format("drop-move:{}", aim->first)));
  tx.drop_point = point;
  (*handler)(driver.states(), *point, tx);
  tx.drop_point.reset();
  return true;
}

bool RuntimeCore::set_drop_hover(driver::AppDriver& driver, std::optional<std::pair<std::string, bool>> aim,
                                 Position position, el::Tx& tx) {
  auto& hover = pointer.file_drag.hover;
  // 1.-2.
  if (!hover && !aim) return false;
  if (hover && aim && hover->path == aim->first && hover->accepted == aim->second) return false;
  // 3.
  auto leaving = std::exchange(hover, std::nullopt);
  const auto callback_of = [&](std::string_view path, bool accepted) -> input::capture::HoverHandler {
    const auto i = node_index(path);
    const auto* spec = i ? dr_spec(tree.nodes[*i]) : nullptr;
    if (!spec) return {};
    return accepted ? spec->on_hover : spec->on_hover_rejected;
  };
  // 4.
  if (aim) hover = input::drop::HoverRecord{aim->first, aim->second, callback_of(aim->first, aim->second)};
  // 5. The leaving target first, then the new one.
  bool ran = false;
  const auto transition = [&](const input::drop::HoverRecord& record, bool on) {
    auto callback = callback_of(record.path, record.accepted);
    if (!callback) callback = record.callback;  // a removed element still hears its end
    if (!callback) return;
    trace_event_dyn(event_log::TextEvent(fmt::format("{}:{}:{}", record.accepted ? "drop-hover" : "drop-rejected-hover",
                                                     on ? "true" : "false", record.path)));
    tx.drop_point = on ? drop_point(record.path, position) : std::nullopt;
    (*callback)(driver.states(), on, tx);
    tx.drop_point.reset();
    ran = true;
  };
  if (leaving) transition(*leaving, false);
  if (hover) transition(*hover, true);
  return ran;
}

bool RuntimeCore::run_files(driver::AppDriver& driver, act::Files& files, el::Tx& tx) {
  auto& e = files.event.v;
  if (auto* enter = std::get_if<FileEvent::Enter>(&e)) return hover_files(driver, enter->paths, enter->position, tx);
  if (std::holds_alternative<FileEvent::Move>(e)) {
    auto& record = pointer.file_drag.drag;
    if (!record) return false;
    record->move_pending = false;
    const Paths paths = record->paths;
    return hover_files(driver, paths, record->position, tx);
  }
  if (auto* drop = std::get_if<FileEvent::Drop>(&e)) {
    // 1.-2.
    auto target = drop_target(drop->paths, drop->position);
    const bool changed = set_drop_hover(driver, std::nullopt, drop->position, tx);
    if (!target) return changed;
    // 3.
    const Node& n = tree.nodes[target->node];
    const std::string path = n.path;
    const auto* spec = dr_spec(n);
    if (!spec) return changed;
    const auto on_drop = spec->on_drop;
    const auto on_rejected = spec->on_drop_rejected;
    tx.drop_point = drop_point(path, drop->position);
    // 4.-5.
    if (!target->accepted.empty() && on_drop) {
      trace_event_dyn(event_log::TextEvent(fmt::format("drop-files:{}:{}", target->accepted.size(), path)));
      (*on_drop)(driver.states(), target->accepted, tx);
    }
    if (!target->rejected.empty() && on_rejected) {
      trace_event_dyn(event_log::TextEvent(fmt::format("drop-rejected:{}:{}", target->rejected.size(), path)));
      (*on_rejected)(driver.states(), target->rejected, tx);
    }
    tx.drop_point.reset();
    // 6.
    return changed;
  }
  return set_drop_hover(driver, std::nullopt, std::nullopt, tx);
}

}  // namespace veda::runtime

namespace veda::runtime::input::capture {

std::vector<action::Queued> PointerState::hold_files(std::vector<action::Queued> taken, bool rebuild) {
  // 1.
  const bool released = std::exchange(file_drag.release, false);
  // 2. A frame that rebuilds keeps its file actions for the rebuilt tree; a lone leave runs.
  const bool holds = rebuild && !released && std::any_of(taken.begin(), taken.end(), [](const action::Queued& q) {
    const auto* f = std::get_if<action::Files>(&q.action.v);
    return f && !std::holds_alternative<drop::FileEvent::Leave>(f->event.v);
  });
  if (!holds) return taken;
  auto [files, others] = action::partition_files(std::move(taken));
  file_drag.held = std::move(files);
  return std::move(others);
}

}  // namespace veda::runtime::input::capture
