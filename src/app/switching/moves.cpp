// Moving one window, the focused window or an application's windows to another workspace.
// A hidden target gets the window parked; a shown one gets it brought over and laid out.
// A move that undoes a fresh automatic placement teaches the window memory.
#include <velloran/app/hud_event.hpp>
#include <velloran/app/move_workspace.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/journal/record.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/snapshot.hpp>

#include <algorithm>
#include <chrono>
#include <limits>

namespace velloran::app::switching::moves {
namespace {

using namespace std::chrono_literals;

// A placement undone by hand within this time was a wrong guess.
constexpr base::Duration WRONG_PLACEMENT_WINDOW = 120s;

const char* const NOT_MANAGED = "Window is not managed by Velloran";
const char* const NOT_PARKED = "Window could not be parked in the target workspace";
const char* const NOT_MOVED = "Window could not be moved";
const char* const NO_FOCUS = "Focused window is unavailable";

// How the window moves: as a floating window (with the kind it floats with) or as a tile.
struct MoveKind {
  bool floating = false;
  workspace::FloatOrigin origin = workspace::FloatOrigin::Manual;
  std::optional<workspace::WorkspaceId> scratchpad_shown_on;
};

MoveKind kind_of(const workspace::Workspaces& workspaces, const model::PhysicalWindowId& window) {
  MoveKind kind;
  const auto residency = workspaces.residency(window);
  if (!residency) return kind;
  if (const auto* f = std::get_if<workspace::residency::Floating>(&*residency)) {
    kind.floating = true;
    kind.origin = f->origin;
  } else if (const auto* s = std::get_if<workspace::residency::Stashed>(&*residency); s && s->shown) {
    kind.floating = true;
    kind.scratchpad_shown_on = s->shown;
  }
  return kind;
}

// The first workspace, 1 to 36, with a slot for the window, bound or naming it as previous.
std::optional<workspace::WorkspaceId> slot_workspace(const workspace::Workspaces& workspaces,
                                                            const model::PhysicalWindowId& window) {
  for (std::size_t i = 0; i < workspace::WorkspaceId::COUNT; ++i) {
    for (const auto& slot : workspaces.engines[i].model.slots) {
      if (const auto* bound = std::get_if<model::Bound>(&slot.binding)) {
        if (bound->window == window) return workspace::WorkspaceId::from_index(i);
      } else if (std::get<model::Unresolved>(slot.binding).previous == window) {
        return workspace::WorkspaceId::from_index(i);
      }
    }
  }
  return std::nullopt;
}

std::uint64_t saturating_millis(base::Duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint64_t>(ms);
}

// The move itself stands; only writing the workspace state down failed.
std::string moved_but_unsaved(workspace::WorkspaceId target, const std::string& error) {
  return fmt::format("The window moved to workspace {}, but the workspace state could not be saved: {}", target,
                     error);
}
std::string retired_but_unsaved(const std::string& error) {
  return fmt::format("The closed window was forgotten, but the workspace state could not be saved: {}", error);
}

}  // namespace
}  // namespace velloran::app::switching::moves

namespace velloran::app::runtime {

namespace moves = switching::moves;

std::expected<commands::WindowMove, std::string> WorkspaceRuntime::move_window_outcome(
    const PhysicalWindowId& window, WorkspaceId target, bool hand_off_focus, const DisplayOutputs& outputs,
    const CancelFlag& cancel, std::uint8_t pointer) {
  if (auto managed = ensure_managed_workspace(target); !managed) return std::unexpected(managed.error());

  auto found = workspaces.workspace_of_any(window);
  if (!found) {
    DisplayOutputs copy = outputs;
    if (auto cycled = cycle(copy, cancel); !cycled) return std::unexpected(cycled.error());
    found = workspaces.workspace_of_any(window);
    if (!found) return std::unexpected(std::string(moves::NOT_MANAGED));
  }
  const WorkspaceId source = *found;
  if (source == target) return commands::WindowMove{status(0, outputs), false};

  const auto observed = macos::focused_window(services);
  const bool hand_off = hand_off_focus && focus.effective(clock.now(), observed) == window;
  const auto frontmost = macos::frontmost_application(services);

  const moves::MoveKind kind = moves::kind_of(workspaces, window);
  if (kind.floating) {
    if (auto destination = parked.summon_destination(window)) {
      finish_scratchpad_summon(window, *destination, false);
      if (parked.contains_key(window)) record_recovery(window, restore_target(*destination));
    }
  }

  const DisplayOutput& source_display = display_of(workspaces, source, outputs);
  const DisplayOutput& target_display = display_of(workspaces, target, outputs);
  const Rect source_frame = source_display.visible_frame;
  const Rect target_frame = target_display.visible_frame;
  Rect origin = source_frame;
  if (kind.floating) {
    if (auto shown_on = window_display_output(window, outputs.outputs)) origin = *shown_on;
  }

  const bool target_shown = is_visible(target, outputs);
  if (!target_shown) {
    Rect toward = target_frame;
    const parking::RecoveryMove move = origin != target_frame
                                           ? parking::RecoveryMove{parking::TranslateFrame{origin, target_frame}}
                                           : parking::RecoveryMove{parking::KeepFrame{}};
    const ApplyOutcome parked_outcome = park_window_toward(window, toward, move, outputs);
    if (parked_outcome == ApplyOutcome::Gone && retire_confirmed_gone_window(source, window)) {
      std::uint64_t failed = 0;
      if (!kind.floating && is_visible(source, outputs)) failed = layout_workspace(source, source_frame, cancel).first;
      if (auto persisted = persist_workspace_state_if_changed(); !persisted) {
        return std::unexpected(moves::retired_but_unsaved(persisted.error()));
      }
      return commands::WindowMove{status(failed, outputs), true};
    }
    if (parked_outcome != ApplyOutcome::Applied) return std::unexpected(std::string(moves::NOT_PARKED));
  }

  // The model moves.
  if (kind.floating) {
    if (kind.scratchpad_shown_on != target) workspaces.float_window(window, target, kind.origin);
  } else {
    const Rect take = settings_for(source_frame, 2).canvas();
    const Rect insert = settings_for(target_frame, 2).canvas();
    if (!workspaces.move_window_with(window, target, columns(), take, insert)) {
      return std::unexpected(std::string(moves::NOT_MOVED));
    }
  }
  if (!workspaces.deck[source.index()].is_monocle()) focus.fullscreen_awaiting_focus.erase(source);
  clear_relocation_evidence(source, target, window);

  // A fresh automatic placement undone by hand.
  if (auto placement = memory.recent_placements.extract(window); !placement.empty()) {
    const memory::Placement placed = placement.mapped();
    const base::Duration age = clock.now().saturating_since(placed.at);
    if (age < moves::WRONG_PLACEMENT_WINDOW && placed.workspace == source) {
      const std::string bundle = bundle_id(window.app).value_or(std::string());
      const std::uint64_t after_ms = moves::saturating_millis(age);
      log::info("wrong placement: {} ({}, {}) moved by hand {} -> {} after {}ms", window, bundle,
                velloran::journal::log_name(placed.source), source, target, after_ms);
      backend->journal(velloran::journal::event::WrongPlacement{
          .bundle_id = bundle,
          .window = window.window_id,
          .source = placed.source,
          .placed = source,
          .moved_to = target,
          .after_ms = after_ms,
      });
      if (placed.source == memory::PlacementSource::Active && memory::is_known_bundle(bundle) &&
          memory.window_memory.mark_returning(bundle)) {
        log::info("{} now returns to its remembered workspace on every launch", bundle);
        if (auto written = backend->persist_window_memory(memory.window_memory); !written) {
          log::info("failed to persist window memory: {}", written.error());
        }
      }
    }
  }

  std::uint64_t failed = 0;
  if (!kind.floating && is_visible(source, outputs)) failed = layout_workspace(source, source_frame, cancel).first;

  if (!target_shown) {
    if (hand_off && is_visible(source, outputs)) {
      handoff_focus_after_park(source, window, frontmost, outputs, pointer);
    } else {
      focus.expect(window, window.app);
    }
  } else {
    if (parked.contains_key(window)) {
      if (kind.floating) {
        if (auto saved = parked.get(window)) {
          const auto rects = outputs.visible_frames();
          const Rect holder = display_for_frame(*saved, rects).value_or(source_frame);
          if (holder != target_frame) {
            record_recovery(window, move_workspace::translate_frame_to_output(*saved, holder, target_frame));
          }
        }
      }
      const ApplyOutcome restored = restore_window(window);
      if (restored != ApplyOutcome::Applied && restored != ApplyOutcome::Gone) ++failed;
    } else if (kind.floating && origin != target_frame) {
      if (!carry_floating_window(window, origin, target_frame)) ++failed;
    }
    if (!kind.floating) failed += layout_workspace(target, target_frame, cancel).first;

    if (request_focus(window, {observed})) {
      if (!kind.floating && workspaces.deck[target.index()].is_monocle()) workspaces.remember_focus(target, window);
      const auto lane = workspaces.lanes[target.index()];
      focus.record_workspace(target, [&] { return workspaces.displays.previous_of(lane); });
      const auto frame = focus_window_frame(window, target, target_frame);
      follow_pointer_to(pointer, outputs.resolve(lane).id, target_frame, frame, outputs);
    } else {
      log::info("move focus follow failed for {}", window);
    }
  }

  if (auto persisted = persist_workspace_state_if_changed(); !persisted) {
    return std::unexpected(moves::moved_but_unsaved(target, persisted.error()));
  }
  CycleStatus summary = status(failed, outputs);
  summary.hud = hud_for(target, hud_event::MOVED_WINDOW, false, std::nullopt, outputs);
  return commands::WindowMove{std::move(summary), false};
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::move_window(const PhysicalWindowId& window,
                                                                      WorkspaceId target,
                                                                      const DisplayOutputs& outputs,
                                                                      const CancelFlag& cancel) {
  auto moved = move_window_outcome(window, target, true, outputs, cancel, focus::POINTER_STAYS);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return std::move(moved->status);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::move_window_explicit(const PhysicalWindowId& window,
                                                                               WorkspaceId target,
                                                                               const DisplayOutputs& outputs,
                                                                               const CancelFlag& cancel) {
  auto moved = move_window_outcome(window, target, true, outputs, cancel, focus::POINTER_FOLLOWS);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return std::move(moved->status);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::move_focused(WorkspaceId target,
                                                                       const DisplayOutputs& outputs,
                                                                       const CancelFlag& cancel) {
  auto window = current_focus();
  if (!window) return std::unexpected(std::string(moves::NO_FOCUS));
  auto moved = move_window_outcome(*window, target, true, outputs, cancel, focus::POINTER_FOLLOWS);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return std::move(moved->status);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::move_focused_follow(WorkspaceId target,
                                                                              const DisplayOutputs& outputs,
                                                                              const CancelFlag& cancel) {
  auto window = current_focus();
  if (!window) return std::unexpected(std::string(moves::NO_FOCUS));
  const bool was_shown = is_visible(target, outputs);
  const DisplayOutputs copy = outputs;
  auto moved = move_window_outcome(*window, target, false, copy, cancel, focus::POINTER_FOLLOWS);
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (moved->retired || was_shown) return std::move(moved->status);

  workspaces.remember_focus(target, *window);
  auto switched = switch_with(target, outputs, cancel, false, focus::POINTER_FOLLOWS);
  if (!switched) return std::unexpected(std::move(switched.error()));
  switched->failed += moved->status.failed;
  return switched;
}

std::vector<PhysicalWindowId> WorkspaceRuntime::windows_for_bundle(const std::string& wanted) const {
  std::vector<PhysicalWindowId> found;
  auto keep = [&](const PhysicalWindowId& window) {
    if (bundle_id(window.app) == wanted) found.push_back(window);
  };
  for (const auto& engine : workspaces.engines) {
    for (const auto& window : engine.bound_windows()) keep(window);
  }
  for (const auto& [window, on] : workspaces.window_table.floats()) keep(window);
  return found;
}

bool WorkspaceRuntime::carry_floating_window(const PhysicalWindowId& window, const Rect& from, const Rect& to) {
  auto read = macos::apply::frame(services, window);
  if (!read) return read.error() == macos::apply::WindowAccessError::Gone;
  const Rect frame = backend->window_server_frame(window).value_or(*read);
  if (to.contains_center(frame)) return true;

  const Rect moved = move_workspace::translate_frame_to_output(frame, from, to);
  const ApplyOutcome outcome = macos::apply::set_position_only(services, window, moved);
  log::info("move floating: {} to {} ({})", window, moved, outcome);
  return outcome == ApplyOutcome::Applied || outcome == ApplyOutcome::Gone;
}

void WorkspaceRuntime::handoff_focus_after_park(WorkspaceId source, const PhysicalWindowId& window,
                                                std::optional<AppInstanceId> frontmost,
                                                const DisplayOutputs& outputs, std::uint8_t pointer) {
  const auto remaining = workspaces.windows(source);
  if (remaining.empty()) {
    focus.expect(window, window.app);
    return;
  }
  const auto entry =
      focus_workspace_entry(source, remaining, window, frontmost ? frontmost : std::optional(window.app), false);
  const auto* focused = entry.focused();
  if (focused == nullptr) return;
  if (workspaces.deck[source.index()].is_monocle()) workspaces.remember_focus(source, *focused);
  const DisplayOutput& display = display_of(workspaces, source, outputs);
  follow_pointer_for_workspace(pointer, source, display.visible_frame, entry, outputs);
}

bool WorkspaceRuntime::request_focus(const PhysicalWindowId& window,
                                     const std::vector<std::optional<PhysicalWindowId>>& explained) {
  // The backend asks, waits for the application and asks again; focus it cannot confirm
  // would only mislead the tracker, so it counts as failed.
  if (!backend->focus_window(window)) return false;
  focus.request_items(clock.now(), window, explained);
  if (auto tiled = moves::slot_workspace(workspaces, window)) workspaces.engine(*tiled).remember_insertion_focus(window);
  return true;
}

}  // namespace velloran::app::runtime
