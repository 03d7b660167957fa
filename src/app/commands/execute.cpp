// The worker's single entry: one command in, one result out. Besides dispatching, every
// action and drag step ends here with the scratchpad's upkeep, the arrangement check and
// a fresh debug picture.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/pass.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/workspace/residency.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <variant>

namespace velloran::app::runtime {

namespace {

namespace gs = app::commands::gesture;
namespace drag = app::commands::drag;
using Outcome = std::expected<CycleStatus, std::string>;

// The first workspace whose layout stands for the window: bound to it, or waiting for it back.
std::optional<WorkspaceId> tiling_workspace(const workspace::Workspaces& workspaces, const PhysicalWindowId& window) {
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    for (const auto& slot : workspaces.engines[i].model.slots) {
      const bool holds = std::visit(
          [&](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, model::Bound>) {
              return b.window == window;
            } else {
              return b.previous == window;
            }
          },
          slot.binding);
      if (holds) return WorkspaceId::from_index(i);
    }
  }
  return std::nullopt;
}

std::optional<PointerExtent> extent_of(const PointerExtent& extent) {
  if (!extent.present) return std::nullopt;
  return extent;
}

std::optional<PointerExtent> merge(const std::optional<PointerExtent>& a, const std::optional<PointerExtent>& b) {
  if (!a) return b;
  if (!b) return a;
  PointerExtent merged = *a;
  merged.min_x = std::min(a->min_x, b->min_x);
  merged.max_x = std::max(a->max_x, b->max_x);
  merged.min_y = std::min(a->min_y, b->min_y);
  merged.max_y = std::max(a->max_y, b->max_y);
  return merged;
}

// Whether the merged box is still the one recorded: also when neither step had one, or
// only the recorded one exists.
bool not_grown(const std::optional<PointerExtent>& recorded, const std::optional<PointerExtent>& step) {
  if (!step) return true;
  if (!recorded) return false;
  return merge(recorded, step) == recorded;
}

bool contains_point(const Rect& r, std::int64_t x, std::int64_t y) {
  return x >= r.x && x < std::int64_t{r.x} + r.width && y >= r.y && y < std::int64_t{r.y} + r.height;
}

navigation::Direction direction_of(std::uint8_t code) {
  return navigation::Direction(static_cast<navigation::Direction::Value>(code & 3));
}

class DragStep {
 public:
  DragStep(WorkspaceRuntime& rt, const DisplayOutputs& outputs, const CancelFlag& cancel, bool preview)
      : rt_(rt), outputs_(outputs), cancel_(cancel), preview_(preview) {}

  Outcome move(const gesture::Move& drag) {
    const auto& window = drag.window;
    const auto tiled = tiling_workspace(rt_.workspaces, window);
    if (!tiled) {
      rt_.gesture.reset();
      if (!preview_ && rt_.config.labs.float_follows_display) {
        if (auto dropped = floating_drop(window)) return std::move(*dropped);
      }
      return rt_.cycle(outputs_, cancel_);
    }
    const auto w = *tiled;
    if (!rt_.is_visible(w, outputs_) || rt_.parked.contains_key(window)) {
      rt_.gesture.reset();
      return rt_.status(0, outputs_);
    }
    const Rect frame = WorkspaceRuntime::display_of(rt_.workspaces, w, outputs_).visible_frame;
    auto& engine = rt_.workspaces.engine(w);

    const auto* recorded = rt_.gesture ? std::get_if<gs::MovePreview>(&rt_.gesture->value) : nullptr;
    if (recorded != nullptr && recorded->window != window) recorded = nullptr;
    if (recorded != nullptr && std::holds_alternative<gs::Frozen>(recorded->last)) {
      if (preview_) return rt_.status(0, outputs_);
      return refit(w, window, frame);
    }

    const bool fullscreen = rt_.workspaces.deck[w.index()].is_monocle();
    bool left_fullscreen_during_drag = false;
    if (auto left = rt_.fullscreen_left_at.find(w); left != rt_.fullscreen_left_at.end() && drag.pressed_at) {
      left_fullscreen_during_drag = left->second >= *drag.pressed_at;
    }
    if (fullscreen || left_fullscreen_during_drag) {
      if (!preview_) return refit(w, window, frame);
      // The layout stays as it is until the button comes up.
      rt_.gesture = gs::GestureOverlay{gs::MovePreview{engine.tree, drag.x, drag.y, gs::Frozen{},
                                                       extent_of(drag.extent), window, w}};
      return rt_.status(0, outputs_);
    }

    rt_.applied_frames[w.index()].erase(window);
    rt_.refused_frames[w.index()].erase(window);

    const auto step_extent = extent_of(drag.extent);
    if (recorded != nullptr && recorded->workspace != w && recorded->x == drag.x && recorded->y == drag.y &&
        not_grown(recorded->extent, step_extent)) {
      // The window changed workspace during the drag and the pointer has not moved since.
      if (preview_) return rt_.status(0, outputs_);
      const auto before = recorded->workspace;
      rt_.gesture.reset();
      std::uint64_t failed = 0;
      if (rt_.is_visible(before, outputs_)) {
        failed += rt_.layout_workspace(before, WorkspaceRuntime::output_for(rt_.workspaces, before, outputs_), cancel_)
                      .first;
      }
      failed += rt_.layout_workspace(w, frame, cancel_).first;
      if (auto persisted = rt_.persist_workspace_state_if_changed(); !persisted) {
        return std::unexpected(persisted.error());
      }
      return rt_.status(failed, outputs_);
    }

    std::optional<gs::MovePreview> previous;
    if (rt_.gesture) {
      if (auto* p = std::get_if<gs::MovePreview>(&rt_.gesture->value); p && p->window == window && p->workspace == w) {
        previous = std::move(*p);
      }
      rt_.gesture.reset();
    }
    const auto merged = previous ? merge(previous->extent, step_extent) : step_extent;
    std::optional<drag::DropTarget> target;
    if (previous) {
      const auto* last = std::get_if<drag::DropTarget>(&previous->last);
      if (last != nullptr && not_grown(previous->extent, step_extent) && previous->x == drag.x &&
          previous->y == drag.y && previous->tree && *previous->tree == engine.tree) {
        target = *last;
        // A workspace under the pointer counts only while that display still shows it.
        if (const auto* other = std::get_if<drag::DropTarget::Workspace>(&target->value);
            other != nullptr && rt_.shown_at(drag.x, drag.y, outputs_) != other->workspace) {
          target.reset();
        }
      }
    }
    if (!target) {
      target = rt_.resolve_drop_target(window, w, drag.x, drag.y, frame, rt_.config.spacing.usable(frame), merged,
                                       outputs_);
    }

    const auto settings = rt_.settings_for(frame, 2);
    if (preview_) {
      rt_.gesture = gs::GestureOverlay{gs::MovePreview{engine.tree, drag.x, drag.y, *target, merged, window, w}};
    }
    std::optional<layout_tree::LayoutTree> tree;
    if (const auto* edge = std::get_if<drag::DropTarget::Edge>(&target->value)) {
      auto copy = engine.tree;
      if (auto slot = engine.slot_for_window(window); slot && copy.create_implicit_split(*slot, direction_of(edge->side))) {
        tree = std::move(copy);
      }
    } else if (const auto* tile = std::get_if<drag::DropTarget::Tile>(&target->value)) {
      auto copy = engine.tree;
      auto mine = engine.slot_for_window(window);
      auto theirs = engine.slot_for_window(tile->window);
      if (mine && theirs) {
        const bool edited = tile->side ? copy.move_relative(*mine, *theirs, direction_of(*tile->side))
                                       : copy.swap(*mine, *theirs);
        if (edited) tree = std::move(copy);
      }
    } else if (const auto* other = std::get_if<drag::DropTarget::Workspace>(&target->value)) {
      if (preview_) return rt_.status(rt_.preview_saved_layout(w, settings, window, cancel_), outputs_);
      return rt_.move_window(window, other->workspace, outputs_, cancel_);
    }
    return rt_.finish_local_drop(w, window, tree, preview_, frame, settings, outputs_, cancel_);
  }

  Outcome resize(const gesture::Resize& drag) {
    const auto& window = drag.window;
    const auto tiled = tiling_workspace(rt_.workspaces, window);
    if (!tiled) {
      rt_.gesture.reset();
      return rt_.cycle(outputs_, cancel_);
    }
    const auto w = *tiled;
    if (!rt_.is_visible(w, outputs_) || rt_.parked.contains_key(window)) {
      rt_.gesture.reset();
      return rt_.status(0, outputs_);
    }
    const Rect frame = WorkspaceRuntime::display_of(rt_.workspaces, w, outputs_).visible_frame;
    const auto settings = rt_.settings_for(frame, 2);
    if (rt_.workspaces.deck[w.index()].is_monocle()) {
      rt_.gesture.reset();
      if (preview_) return rt_.status(0, outputs_);
      return refit(w, window, frame);
    }
    auto& engine = rt_.workspaces.engine(w);
    if (preview_) {
      rt_.gesture = gs::GestureOverlay{gs::ResizePreview{window, w}};
      // Only a copy follows the pointer; the real layout changes on the drop.
      auto copy = engine;
      copy.resize_window(window, drag.frame, settings, rt_.min_sizes);
      copy.fit_minimums(settings, rt_.min_sizes);
      return rt_.status(rt_.apply_gesture_preview(w, copy.placements(settings), settings, window, cancel_), outputs_);
    }
    rt_.gesture.reset();
    rt_.applied_frames[w.index()].erase(window);
    rt_.refused_frames[w.index()].erase(window);
    rt_.refit_pending.insert(w);
    std::uint64_t moved = 0;
    if (engine.resize_window(window, drag.frame, settings, rt_.min_sizes)) {
      moved = rt_.layout_workspace_during_drag(w, frame, window, cancel_);
    }
    if (auto persisted = rt_.persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
    return rt_.status(moved, outputs_);
  }

 private:
  Outcome refit(WorkspaceId w, const PhysicalWindowId& window, const Rect& frame) {
    rt_.gesture.reset();
    rt_.applied_frames[w.index()].erase(window);
    rt_.refused_frames[w.index()].erase(window);
    rt_.refit_pending.insert(w);
    return rt_.status(rt_.layout_workspace(w, frame, cancel_).first, outputs_);
  }

  // A floating window dropped on another display joins the workspace shown there.
  std::optional<Outcome> floating_drop(const PhysicalWindowId& window) {
    const auto* residency = rt_.workspaces.window_table.find(window);
    const auto* floating = residency ? std::get_if<workspace::residency::Floating>(residency) : nullptr;
    if (floating == nullptr || floating->pinned || floating->rule_pinned || rt_.parked.contains_key(window)) {
      return std::nullopt;
    }
    const auto shown = rt_.visible_workspaces(outputs_);
    auto own = std::ranges::find(shown, floating->workspace, &ResolvedWorkspace::workspace);
    if (own == shown.end()) return std::nullopt;
    auto frame = rt_.backend->window_server_frame(window);
    if (!frame) {
      if (auto read = macos::apply::frame(rt_.services, window)) frame = *read;
    }
    if (!frame) return std::nullopt;
    const std::int64_t cx = std::int64_t{frame->x} + frame->width / 2;
    const std::int64_t cy = std::int64_t{frame->y} + frame->height / 2;
    auto under = std::ranges::find_if(shown, [&](const ResolvedWorkspace& r) { return contains_point(r.frame, cx, cy); });
    if (under == shown.end() || under->name == own->name) return std::nullopt;
    log::info("drop: float {} joins workspace {} on its new display (was {})", window, under->workspace,
              floating->workspace);
    return rt_.move_window(window, under->workspace, outputs_, cancel_);
  }

  WorkspaceRuntime& rt_;
  const DisplayOutputs& outputs_;
  const CancelFlag& cancel_;
  bool preview_;
};

// A hidden scratchpad window still exists when its application runs and either the window
// server lists it or Accessibility does not call it gone.
bool hidden_window_alive(WorkspaceRuntime& rt, const PhysicalWindowId& window) {
  if (!macos::is_process_incarnation_running(rt.services, window.app)) return false;
  if (auto listed = macos::ax::window_server_windows(rt.services.window_server, false)) {
    if (std::ranges::any_of(*listed, [&](const macos::ax::WindowServerWindow& w) {
          return w.pid == window.app.pid && w.window_id == window.window_id;
        })) {
      return true;
    }
  }
  auto read = macos::apply::frame(rt.services, window);
  return read || read.error() != macos::apply::WindowAccessError::Gone;
}

void scratchpad_upkeep(WorkspaceRuntime& rt, const DisplayOutputs& outputs) {
  const auto entries = rt.workspaces.scratchpad().entries;
  if (entries.empty()) return;
  if (!rt.config.labs.scratchpad) {
    std::vector<PhysicalWindowId> windows;
    for (const auto& e : entries) windows.push_back(e.window);
    rt.clear_scratchpad();
    log::info("scratchpad: Lab off; restoring {} window(s)", windows.size());
    rt.restore_windows(windows);
    return;
  }

  std::vector<WorkspaceId> shown;
  for (const auto& r : rt.visible_workspaces(outputs)) shown.push_back(r.workspace);
  bool state_changed = false;
  std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removed;
  auto leave = [&](const PhysicalWindowId& window) {
    const auto* residency = rt.workspaces.window_table.find(window);
    const auto* stashed = residency ? std::get_if<workspace::residency::Stashed>(residency) : nullptr;
    if (stashed == nullptr) return;
    if (auto back_to = workspace::residency::floats_on(*residency)) {
      rt.workspaces.float_window(window, *back_to, workspace::FloatOrigin::Manual);
    } else {
      rt.workspaces.window_table.remove(window);
    }
  };

  for (const auto& entry : entries) {
    const auto& window = entry.window;
    if (entry.shown) {
      if (std::ranges::find(shown, *entry.shown) != shown.end()) continue;
      const auto& display = WorkspaceRuntime::display_of(rt.workspaces, *entry.shown, outputs);
      std::optional<Rect> remembered;
      if (auto read = macos::apply::frame(rt.services, window)) {
        remembered = *read;
      } else if (auto destination = rt.parked.summon_destination(window)) {
        remembered = *destination;
      } else {
        remembered = rt.parked.get(window);
      }
      if (rt.park_scratchpad_window(window, display.visible_frame, outputs) == ApplyOutcome::Applied) {
        std::optional<workspace::residency::Size> size;
        if (remembered) size = workspace::residency::Size{remembered->width, remembered->height};
        rt.workspaces.hide_scratchpad(window, size);
        state_changed = true;
      }
      continue;
    }
    if (rt.parked.contains_key(window)) {
      if (hidden_window_alive(rt, window)) continue;
      log::info("scratchpad: {} closed while hidden", window);
      rt.recent_moves.erase(window);
      if (auto record = rt.parked.remove(window)) removed.emplace_back(window, std::move(*record));
    }
    leave(window);
  }
  if (!removed.empty()) rt.persist_removals_or_rollback(std::move(removed));
  if (state_changed) {
    if (auto persisted = rt.persist_workspace_state_if_changed(); !persisted) {
      log::info("scratchpad: could not persist workspace state: {}", persisted.error());
    }
  }
}

// Follows the displays and drops a workspace choice the new displays no longer show.
void follow_command_displays(WorkspaceRuntime& rt, const DisplayOutputs& outputs) {
  rt.follow_displays(outputs);
  if (rt.focus.choice && !rt.is_visible(rt.focus.choice->workspace, outputs)) rt.focus.choice.reset();
}

WorkerResult finish(WorkspaceRuntime& rt, Outcome outcome, const DisplayOutputs& outputs) {
  scratchpad_upkeep(rt, outputs);
  rt.check_arrangement(outputs);
  return WorkerResult::Executed{std::move(outcome), rt.debug_state(outputs)};
}

}  // namespace

std::optional<WorkerResult> WorkspaceRuntime::execute(const WorkerCommand& command, const CancelFlag& cancel) {
  using C = WorkerCommand;
  // One command is one pass: an application that timed out is not asked again within it.
  macos::apply::Pass pass;
  return std::visit(
      [&](const auto& c) -> std::optional<WorkerResult> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::Run>) {
          follow_command_displays(*this, c.outputs);
          // A preview the button no longer holds is left over from a drag that ended unseen.
          if (!left_button_down(services)) abandon_gesture(&c.outputs, cancel);
          auto outcome = execute_action(c.action, c.outputs, cancel);
          return finish(*this, std::move(outcome), c.outputs);
        } else if constexpr (std::is_same_v<T, C::Gesture>) {
          follow_command_displays(*this, c.outputs);
          const auto& dragged = std::visit([](const auto& d) -> const PhysicalWindowId& { return d.window; },
                                           c.drag.value);
          for (auto& attempts : apply_attempts) attempts.erase(dragged);
          DragStep step(*this, c.outputs, cancel, c.preview);
          auto outcome = std::visit(
              [&](const auto& d) -> Outcome {
                using D = std::decay_t<decltype(d)>;
                if constexpr (std::is_same_v<D, gesture::Move>) {
                  return step.move(d);
                } else {
                  return step.resize(d);
                }
              },
              c.drag.value);
          return finish(*this, std::move(outcome), c.outputs);
        } else if constexpr (std::is_same_v<T, C::RestoreAll>) {
          return restore_all(c.outputs, cancel);
        } else if constexpr (std::is_same_v<T, C::UndoArrangement>) {
          return undo_arrangement(c.outputs, cancel);
        } else if constexpr (std::is_same_v<T, C::Inventory>) {
          return WorkerResult::Inventory{inventory(c.outputs)};
        } else {
          static_assert(std::is_same_v<T, C::Stop>);
          journal_stop();
          flush_workspace_state();
          return std::nullopt;
        }
      },
      command.value());
}

}  // namespace velloran::app::runtime
