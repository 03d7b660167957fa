// Moving the focused workspace to another display, undone step by step when any window
// refuses.
#include <velloran/app/move_workspace.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/app/hud_event.hpp>
#include <velloran/config/configure_workspaces.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/pass.hpp>
#include <velloran/macos/snapshot.hpp>

#include <algorithm>
#include <chrono>

namespace velloran::app::move_workspace {

Rect translate_frame_to_output(const Rect& frame, const Rect& from, const Rect& to) {
  auto place = [](std::int32_t offset, std::int32_t origin, std::int32_t room, std::int32_t size) {
    const std::int32_t hi = origin + std::max(0, room - size);
    return std::clamp(origin + offset, origin, hi);
  };
  return Rect{place(frame.x - from.x, to.x, to.width, frame.width), place(frame.y - from.y, to.y, to.height, frame.height),
              frame.width, frame.height};
}

}  // namespace velloran::app::move_workspace

namespace velloran::app::runtime {

namespace {

std::string selector_text(const DisplayTarget& target) {
  using T = DisplayTarget;
  if (std::holds_alternative<T::Main>(target.value)) return "main";
  if (std::holds_alternative<T::Secondary>(target.value)) return "secondary";
  if (const auto* named = std::get_if<T::Named>(&target.value)) return named->name;
  return {};
}

bool contains(const Rect& r, std::int32_t x, std::int32_t y) {
  return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

}  // namespace

std::optional<ResolvedWorkspace> WorkspaceRuntime::visible_workspace_under(
    const PhysicalWindowId& window, const std::vector<ResolvedWorkspace>& resolved) {
  std::optional<Rect> frame = backend->window_server_frame(window);
  if (!frame) {
    if (auto read = macos::apply::frame(services, window)) frame = *read;
  }
  if (!frame) return std::nullopt;
  const std::int32_t cx = frame->x + frame->width / 2;
  const std::int32_t cy = frame->y + frame->height / 2;
  for (const auto& r : resolved) {
    if (contains(r.visible_frame, cx, cy)) return r;
  }
  for (const auto& r : resolved) {
    if (contains(r.frame, cx, cy)) return r;
  }
  return std::nullopt;
}

std::expected<std::pair<ResolvedWorkspace, std::optional<PhysicalWindowId>>, std::string>
WorkspaceRuntime::focused_visible_workspace(const std::vector<ResolvedWorkspace>& resolved,
                                            const DisplayOutputs& outputs) {
  const auto observed = macos::focused_window(services);
  std::optional<PhysicalWindowId> window;
  if (!empty_choice_stands(observed)) {
    focus.choice.reset();
    window = focus.resolve(clock.now(), observed);
  }
  if (window) {
    const auto* residency = workspaces.window_table.find(*window);
    const bool floating = residency != nullptr && std::holds_alternative<workspace::residency::Floating>(*residency);
    if (floating && !parked.contains_key(*window) && !workspaces.workspace_of(*window)) {
      if (auto under = visible_workspace_under(*window, resolved)) return std::pair{*under, window};
    }
    if (auto shown = shown_workspace_for(*window, resolved, outputs)) return std::pair{*shown, window};
  }
  if (resolved.empty()) return std::unexpected(std::string("No active workspace is available"));
  for (const auto& r : resolved) {
    if (r.workspace == focus.current_workspace) return std::pair{r, window};
  }
  for (const auto& r : resolved) {
    if (r.name == outputs.main_output().id) return std::pair{r, window};
  }
  return std::pair{resolved.front(), window};
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::move_workspace_to_display(const DisplayTarget& target,
                                                                                    DisplayOutputs outputs,
                                                                                    const CancelFlag& cancel) {
  using move_workspace::translate_frame_to_output;
  if (outputs.outputs.size() < 2) return std::unexpected(std::string("Only one display is connected"));
  macos::apply::Pass pass;

  const auto resolved = visible_workspaces(outputs);
  auto found = focused_visible_workspace(resolved, outputs);
  if (!found) return std::unexpected(found.error());
  ResolvedWorkspace source = found->first;
  const auto focused = found->second;
  if (focused) {
    if (const auto* residency = workspaces.window_table.find(*focused)) {
      if (auto owner = workspace::residency::floats_on(*residency)) {
        for (const auto& r : resolved) {
          if (r.workspace == *owner) source = r;
        }
      }
    }
  }
  const WorkspaceId workspace = source.workspace;
  auto managed = ensure_managed_workspace(workspace);
  if (!managed) return std::unexpected(managed.error());
  const DisplaySelector lane = *managed;
  focus.record_workspace(workspace, [&] { return workspaces.displays.previous_of(lane); });

  const auto ordered = outputs.ordered();
  auto at = std::ranges::find_if(ordered, [&](const DisplayOutput* d) { return d->id == source.name; });
  if (at == ordered.end()) return std::unexpected(std::string("Focused display is unavailable"));
  const DisplayOutput& source_display = **at;

  const DisplayOutput* to = nullptr;
  if (std::holds_alternative<DisplayTarget::Next>(target.value)) {
    to = std::next(at) == ordered.end() ? ordered.front() : *std::next(at);
  } else if (std::holds_alternative<DisplayTarget::Prev>(target.value)) {
    to = at == ordered.begin() ? ordered.back() : *std::prev(at);
  } else {
    DisplaySelector wanted = DisplaySelector::main();
    if (std::holds_alternative<DisplayTarget::Secondary>(target.value)) wanted = DisplaySelector::secondary();
    if (const auto* named = std::get_if<DisplayTarget::Named>(&target.value)) {
      wanted = DisplaySelector::preferred(named->name);
    }
    to = outputs.resolve_exact(wanted);
    if (to == nullptr) return std::unexpected(fmt::format("Display \"{}\" is not connected", selector_text(target)));
  }
  if (to->id == source_display.id) return status(0, outputs);
  const DisplayOutput target_display = *to;

  const DisplaySelector target_selector = outputs.selector_for(target_display);
  if ((managed_displays == ManagedDisplays::Main && !target_selector.is_main()) ||
      (managed_displays == ManagedDisplays::Secondary && !target_selector.is_secondary())) {
    return std::unexpected(fmt::format("Display {} is outside the managed display scope", target_display.name));
  }

  std::optional<WorkspaceId> displaced;
  for (const auto& r : resolved) {
    if (r.name == target_display.id) displaced = r.workspace;
  }

  auto qualifies = [&](WorkspaceId c) {
    return c != workspace && workspaces.is_enabled(c) && in_managed_scope(c) &&
           outputs.resolve(workspaces.lanes[c.index()]).id == source_display.id;
  };
  std::optional<WorkspaceId> replacement;
  if (auto previous = workspaces.displays.previous_of(lane); previous && qualifies(*previous)) replacement = previous;
  if (!replacement) {
    const auto own = outputs.selector_for(source_display);
    if (own != lane) {
      if (auto front = workspaces.displays.lane(own); front && qualifies(*front)) replacement = front;
    }
  }
  for (std::size_t i = 0; !replacement && i < WorkspaceId::COUNT; ++i) {
    const auto c = WorkspaceId::from_index(i);
    if (workspaces.lanes[i] == lane && qualifies(c)) replacement = c;
  }
  for (std::size_t i = 0; !replacement && i < WorkspaceId::COUNT; ++i) {
    if (qualifies(WorkspaceId::from_index(i))) replacement = WorkspaceId::from_index(i);
  }

  const auto frontmost = macos::frontmost_application(services);
  if (focused) {
    const auto mine = workspaces.windows(workspace);
    if (std::ranges::find(mine, *focused) != mine.end()) workspaces.remember_focus(workspace, *focused);
  }
  const auto started = clock.now();

  std::vector<PhysicalWindowId> incoming = replacement ? workspaces.windows(*replacement) : std::vector<PhysicalWindowId>{};
  move_workspace::MoveRollback rollback;
  for (const auto& w : incoming) {
    if (auto frame = parked.get(w)) rollback.revealed_frames.emplace(w, *frame);
  }
  std::vector<PhysicalWindowId> floats;
  for (const auto& [w, on] : workspaces.window_table.floats()) {
    if (on == workspace) floats.push_back(w);
  }
  std::vector<PhysicalWindowId> outgoing = displaced ? workspaces.windows(*displaced) : std::vector<PhysicalWindowId>{};
  if (outgoing.size() >= 2) outgoing = order_back_to_front(std::move(outgoing));

  log::info("move-workspace: workspace {} ({} -> {}, source replacement {}, displaced {})", workspace,
            source_display.name, target_display.name, base::debug(replacement), base::debug(displaced));

  rollback.outputs = outputs;
  rollback.source_frame = source_display.visible_frame;
  const auto stayed = [&](std::string_view because) {
    rollback_move_workspace(std::move(rollback));
    if (cancelled(cancel)) return std::unexpected(std::string("workspace move cancelled"));
    return std::unexpected(fmt::format("Workspace {} stayed on {} because {}", workspace, source_display.name, because));
  };
  const auto cancel_now = [&] {
    rollback_move_workspace(std::move(rollback));
    return std::unexpected(std::string("workspace move cancelled"));
  };
  using Failure = std::unexpected<std::string>;

  // Reveal the replacement. A window whose application did not answer in time stays parked
  // for the cycle to restore; it holds neither the move nor the reveal wait up.
  DeferredParkWrites park_writes(*this);
  std::vector<PhysicalWindowId> arriving;
  for (const auto& w : incoming) {
    if (cancelled(cancel)) return Failure(cancel_now());
    if (!parked.contains_key(w)) {
      arriving.push_back(w);
      continue;
    }
    rollback.revealed.push_back(w);
    const auto outcome = restore_window(w);
    if (outcome == ApplyOutcome::Gone) {
      forget_window(*replacement, w);
    } else if (outcome == ApplyOutcome::Unavailable && macos::apply::timed_out(w.app)) {
      log::info("move-workspace: {} stays parked; its application did not answer in time", w);
    } else if (outcome != ApplyOutcome::Applied) {
      log::info("move-workspace rollback: could not restore {} ({})", w, outcome);
      return Failure(stayed("the replacement workspace could not restore all of its windows"));
    } else {
      arriving.push_back(w);
    }
  }
  if (!wait_for_reveal(arriving, cancel)) return Failure(stayed("replacement windows did not finish restoring"));
  std::uint64_t failed = 0;
  if (replacement) {
    release_set_aside(*replacement, incoming);
    const auto [count, incomplete] = layout_workspace(*replacement, source_display.visible_frame, cancel);
    if (incomplete || cancelled(cancel)) return Failure(stayed("replacement windows could not be laid out"));
    failed += count;
  }

  // The workspace on its new display.
  {
    const auto [count, incomplete] = layout_workspace(workspace, target_display.visible_frame, cancel);
    rollback.relayout = workspace;
    if (incomplete || cancelled(cancel)) {
      return Failure(stayed(fmt::format("its windows could not be laid out on {}", target_display.name)));
    }
    failed += count;
  }

  const auto rects = outputs.visible_frames();
  for (const auto& w : floats) {
    if (parked.contains_key(w)) continue;
    if (cancelled(cancel)) return Failure(cancel_now());
    auto read = macos::apply::frame(services, w);
    if (!read) {
      if (read.error() == macos::apply::WindowAccessError::Gone) {
        forget_window(workspace, w);
        continue;
      }
      return Failure(stayed("a floating window could not be moved"));
    }
    const Rect frame = backend->window_server_frame(w).value_or(*read);
    if (display_for_frame(frame, rects) != source_display.visible_frame) continue;
    const Rect moved = translate_frame_to_output(frame, source_display.visible_frame, target_display.visible_frame);
    rollback.moved_floats.emplace_back(w, frame);
    const auto outcome = macos::apply::set_position_only(services, w, moved);
    if (outcome == ApplyOutcome::Gone) {
      rollback.moved_floats.pop_back();
      forget_window(workspace, w);
    } else if (outcome != ApplyOutcome::Applied) {
      return Failure(stayed("a floating window could not be moved"));
    }
  }

  for (const auto& w : outgoing) {
    if (cancelled(cancel)) return Failure(cancel_now());
    Rect toward = target_display.visible_frame;
    const auto outcome = park_window_toward(w, toward, parking::KeepFrame{}, outputs);
    if (outcome == ApplyOutcome::Applied) {
      rollback.parked.push_back(w);
    } else if (outcome == ApplyOutcome::Gone) {
      forget_window(*displaced, w);
    } else if (outcome == ApplyOutcome::Unavailable && macos::apply::timed_out(w.app)) {
      log::info("move-workspace: {} stays where it is; its application did not answer in time", w);
    } else {
      log::info("move-workspace rollback: could not park {} ({})", w, outcome);
      return Failure(stayed("a window could not be parked"));
    }
  }

  if (auto saved = backend->persist_workspace_monitor(workspace, target_selector); !saved) {
    log::info("move-workspace rollback: could not persist config for workspace {}: {}", workspace, saved.error());
    return Failure(stayed(fmt::format("config could not be saved: {}", saved.error())));
  }

  // Commit: nothing below is undone.
  config::set_workspace_monitor(config, workspace, target_selector);
  workspaces.move_to_display(workspace, target_selector, replacement);
  if (displaced && workspaces.lanes[displaced->index()] != target_selector) {
    workspaces.displays.previous[target_selector] = *displaced;
  }
  workspaces.displays.bring_forward(target_display.id, target_selector);
  if (replacement) {
    workspaces.show_on(source_display.id, *replacement);
    if (workspaces.deck[replacement->index()].is_monocle()) {
      if (auto preferred = workspaces.preferred_focus(*replacement)) {
        macos::apply::raise_window_with_focus(services, *preferred, true);
      }
    }
  } else {
    workspaces.displays.forget_front(source_display.id);
  }
  for (const auto& w : floats) {
    auto start = parked.get(w);
    if (!start) continue;
    if (auto destination = parked.summon_destination(w)) start = restore_target(*destination);
    if (display_for_frame(*start, rects) == source_display.visible_frame) {
      const Rect moved = translate_frame_to_output(*start, source_display.visible_frame, target_display.visible_frame);
      record_recovery(w, moved);
      parked.move_summon(w, moved);
    }
    const auto outcome = restore_window(w);
    if (outcome != ApplyOutcome::Applied && outcome != ApplyOutcome::Gone) ++failed;
  }
  const auto entry = focus_workspace_entry(workspace, workspaces.windows(workspace), focused, frontmost, false);
  follow_pointer_for_workspace(focus::POINTER_FOLLOWS, workspace, target_display.visible_frame, entry, outputs);
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().saturating_since(started));
  log::info("move-workspace complete: workspace {} -> {} in {}ms", workspace, target_display.name, elapsed.count());
  auto result = status(failed, outputs);
  result.hud = hud_for(workspace, hud_event::SHOWN_WORKSPACE, false, displaced, outputs);
  return result;
}

void WorkspaceRuntime::rollback_move_workspace(move_workspace::MoveRollback r) {
  focus.expect(macos::focused_window(services), macos::frontmost_application(services));
  for (const auto& w : r.parked) restore_window(w);
  if (r.relayout) {
    const CancelFlag fresh = std::make_shared<std::atomic<bool>>(false);
    layout_workspace(*r.relayout, r.source_frame, fresh);
    for (const auto& [w, frame] : r.moved_floats) macos::apply::set_position_only(services, w, frame);
  }
  for (const auto& w : r.revealed) {
    if (auto it = r.revealed_frames.find(w); it != r.revealed_frames.end() && !parked.contains_key(w)) {
      if (!record_recovery(w, it->second)) log::info("rollback mark_parked failed for {}", w);
    }
    Rect toward = r.source_frame;
    park_window_toward(w, toward, parking::KeepFrame{}, r.outputs);
  }
}

}  // namespace velloran::app::runtime
