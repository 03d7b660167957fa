// Window actions on the focused window: float, pin, the scratchpad mark and tab detach.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/tabs.hpp>
#include <velloran/macos/window_server.hpp>

#include <platform/services.hpp>


#include <filesystem>
#include <system_error>

namespace velloran::app::runtime {

namespace {

std::string error(std::string_view text) { return std::string(text); }


// The menu titles of other languages sit beside the program; English always matches.
const macos::tabs::LocalizedTitles& tab_titles() {
  static const macos::tabs::LocalizedTitles titles([] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("tab_titles.json") : exe.parent_path() / "tab_titles.json";
  }());
  return titles;
}

}  // namespace

std::expected<CycleStatus, std::string> WorkspaceRuntime::toggle_float(const DisplayOutputs& outputs,
                                                                       const CancelFlag& cancel) {
  auto t = current_focus();
  if (!t) return std::unexpected(error("Focused window is unavailable"));
  // This program never floats or tiles its own windows.
  if (t->app.pid == services.apps.own_pid()) return status(0, outputs);
  if (!workspaces.workspace_of_any(*t)) {
    if (auto cycled = cycle(outputs, cancel); !cycled) return std::unexpected(cycled.error());
  }
  const auto w = workspaces.workspace_of_any(*t);
  if (!w) return std::unexpected(error("Focused window is not managed by Velloran"));
  if (!is_visible(*w, outputs)) return std::unexpected(error("Focused window is not on an active workspace"));
  if (workspaces.workspace_of(*t)) return float_window(*t, *w, outputs, cancel);
  if (auto reason = keeps_floating(*t, outputs)) return std::unexpected(*reason);
  return tile_in_place(*t, *w, outputs, cancel);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::toggle_pin(const DisplayOutputs& outputs,
                                                                     const CancelFlag& cancel) {
  auto t = current_focus();
  if (!t) return std::unexpected(error("Focused window is unavailable"));
  if (!workspaces.workspace_of_any(*t)) {
    if (auto cycled = cycle(outputs, cancel); !cycled) return std::unexpected(cycled.error());
  }
  const auto w = workspaces.workspace_of_any(*t);
  if (!w) return std::unexpected(error("Focused window is not managed by Velloran"));

  if (workspaces.is_pinned_by_hand(*t)) {
    workspaces.unpin(*t);
    if (auto display = window_display_output(*t, outputs.outputs)) {
      for (const auto& shown : visible_workspaces(outputs)) {
        if (shown.visible_frame != *display) continue;
        workspaces.own_floating(*t, shown.workspace);
        break;
      }
    }
    log::info("unpin {}", *t);
    if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
    return status(0, outputs);
  }
  if (workspaces.is_pinned(*t)) return std::unexpected(error("Focused window is pinned by a window rule"));
  if (!is_visible(*w, outputs)) return std::unexpected(error("Focused window is not on an active workspace"));
  if (workspaces.workspace_of(*t)) {
    if (auto floated = float_window(*t, *w, outputs, cancel); !floated) return std::unexpected(floated.error());
  }
  if (!workspaces.pin(*t)) return std::unexpected(error("Focused window could not float, so it cannot be pinned"));
  log::info("pin {} (workspace {})", *t, *w);
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  return status(0, outputs);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::scratchpad_command(ScratchpadCommand command,
                                                                             const DisplayOutputs& outputs,
                                                                             const CancelFlag& cancel) {
  if (!config.labs.scratchpad) return std::unexpected(error("Scratchpad is off (set [labs] scratchpad = true in config.toml)"));
  if (command == ScratchpadCommand::Toggle) return toggle_scratchpad(outputs, cancel);
  return mark_scratchpad(outputs, cancel);
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::mark_scratchpad(const DisplayOutputs& outputs,
                                                                          const CancelFlag& cancel) {
  auto t = current_focus();
  if (!t) return std::unexpected(error("Focused window is unavailable"));
  const auto pad = workspaces.scratchpad();
  if (auto entry = pad.entry(*t)) {
    if (!entry->shown) return std::unexpected(error("Focused window is already hidden in the scratchpad"));
    const auto e = *entry->shown;
    parked.cancel_summon(*t);
    log::info("scratchpad: released {} on workspace {}", *t, e);
    if (keeps_floating(*t, outputs)) {
      workspaces.float_window(*t, e, workspace::FloatOrigin::Automatic);
      if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
      return status(0, outputs);
    }
    return tile_in_place(*t, e, outputs, cancel);
  }

  if (!workspaces.workspace_of_any(*t)) {
    if (auto cycled = cycle(outputs, cancel); !cycled) return std::unexpected(cycled.error());
  }
  const auto w = workspaces.workspace_of_any(*t);
  if (!w) return std::unexpected(error("Focused window is not managed by Velloran"));
  const bool pinned = workspaces.is_pinned(*t);
  WorkspaceId h = *w;
  if (pinned) {
    const auto shown = shown_workspace_for(*t, visible_workspaces(outputs), outputs);
    if (!shown) return std::unexpected(error("Focused window is not on an active workspace"));
    h = shown->workspace;
  }
  if (!is_visible(h, outputs)) return std::unexpected(error("Focused window is not on an active workspace"));
  if (parked.is_exempt(*t)) {
    return std::unexpected(error("Focused window keeps moving itself back on screen, so it cannot be hidden"));
  }

  std::optional<workspace::residency::Size> size;
  if (workspaces.floating_workspace_of(*t)) {
    if (auto frame = macos::apply::frame(services, *t)) size = workspace::residency::Size{frame->width, frame->height};
  }
  Rect output = output_for(workspaces, h, outputs);
  const Rect canvas = settings_for(output, 2).canvas();

  bool was_hand_pinned = false;
  if (pinned) {
    was_hand_pinned = workspaces.unpin(*t);
    workspaces.set_rule_pinned(*t, false);
    workspaces.own_floating(*t, h);
  }
  const auto outcome = park_window_toward(*t, output, parking::KeepFrame{}, outputs);
  if (outcome == ApplyOutcome::Gone) {
    forget_window_on(h, *t, canvas);
    return std::unexpected(error("Focused window has closed"));
  }
  if (outcome == ApplyOutcome::Applied && parked.contains_key(*t)) {
    forget_window_on(h, *t, canvas);
    workspaces.stash(*t, size);
    log::info("scratchpad: hid {} from workspace {}", *t, h);
    const auto [failed, incomplete] = layout_workspace(h, output_for(workspaces, h, outputs), cancel);
    (void)incomplete;
    if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
    focus_after_scratchpad(h, {*t});
    return status(failed, outputs);
  }
  // Put the window back as it was: floating where it was, pinned again when it was.
  if (pinned) {
    workspaces.own_floating(*t, *w);
    if (was_hand_pinned) workspaces.pin(*t);
  }
  return std::unexpected(error("Focused window could not be moved off-screen"));
}

std::expected<CycleStatus, std::string> WorkspaceRuntime::move_tab(bool follow, WorkspaceId workspace,
                                                                   const DisplayOutputs& outputs,
                                                                   const CancelFlag& cancel) {
  using cycle::tabs::PendingDetach;
  if (auto managed = ensure_managed_workspace(workspace); !managed) return std::unexpected(managed.error());
  auto r = current_focus();

  // An earlier detach settles first, or is dropped once its deadline has passed.
  while (pending_detach) {
    if (cancelled(cancel)) {
      log::info("move tab: dropped the detach of {}: {}", pending_detach->source, "cancelled");
      pending_detach.reset();
      break;
    }
    if (auto cycled = cycle(outputs, cancel); !cycled) return std::unexpected(cycled.error());
    if (!pending_detach) break;
    if (clock.now() < pending_detach->deadline) {
      clock.sleep_for(cycle::tabs::PENDING_RERUN);
      continue;
    }
    log::info("move tab: dropped the detach of {}: {}", pending_detach->source,
              cancelled(cancel) ? "cancelled" : "a newer move tab began");
    pending_detach.reset();
    break;
  }

  // A quick second press acts on the window the first one made, while macOS still
  // reports the old focus.
  const auto memo = std::exchange(recent_detach, std::nullopt);
  if (memo && memo->fresh_at(clock.now()) && r == memo->stays) r = memo->claimed;
  if (!r) r = current_focus();
  if (!r) return std::unexpected(error("Focused window is unavailable"));
  const PhysicalWindowId t = *r;

  auto s = workspaces.workspace_of_any(t);
  if (!s) {
    if (auto cycled = cycle(outputs, cancel); !cycled) return std::unexpected(cycled.error());
    s = workspaces.workspace_of_any(t);
  }
  if (!s) return std::unexpected(error("Window is not managed by Velloran"));

  // The menu item acts on the key window.
  cycle::tabs::Refocus refocus = cycle::tabs::Refocus::Stays;
  std::optional<PhysicalWindowId> hand_back;
  bool something_to_hand_back = false;
  const auto observed = macos::focused_window(services);
  if (observed != t) {
    const auto p = focus.effective(clock.now(), observed);
    auto remember_insertion = [&] {
      if (auto tiled = workspaces.workspace_of(t)) workspaces.engine(*tiled).remember_insertion_focus(t);
    };
    if (p == t) {
      if (backend->focus_window(t)) {
        focus.request(clock.now(), t, observed);
        remember_insertion();
      } else {
        log::info("move tab: could not key {} again; pressing anyway", t);
      }
    } else {
      if (!backend->focus_window(t)) return std::unexpected(fmt::format("Could not focus {} to detach its tab", t));
      if (is_visible(*s, outputs)) {
        focus.request(clock.now(), t, observed, p);
        remember_insertion();
      } else {
        focus.expect(t, t.app);
      }
      something_to_hand_back = true;
      hand_back = p;
      refocus = p ? cycle::tabs::Refocus::Window : cycle::tabs::Refocus::None;
    }
  }

  std::optional<std::unordered_set<std::uint32_t>> known;
  if (auto frames = macos::ax::window_server_frame_map(services.window_server, false)) {
    known.emplace();
    for (const auto& [number, frame] : *frames) known->insert(number);
  }
  std::optional<Rect> source_frame;
  if (auto read = macos::apply::frame(services, t)) source_frame = *read;

  const cycle::tabs::KeyedFocus keyed{hand_back, something_to_hand_back};
  auto pressed = macos::tabs::detach_tab(services.ax, t, tab_titles());
  if (!pressed) {
    if (something_to_hand_back) hand_back_keyed(keyed, t);
    return std::unexpected(fmt::format("Move Tab to New Window failed: {}", pressed.error()));
  }
  if (*pressed == macos::tabs::Detach::Pressed) {
    log::info("move tab: detached a tab of {} for workspace {}", t, workspace);
    PendingDetach record;
    record.refocus = refocus;
    if (hand_back) record.refocus_window = *hand_back;
    record.deadline = clock.now() + cycle::tabs::CLAIM_WINDOW;
    record.app = t.app;
    record.source = t;
    record.known_windows = std::move(known);
    record.source_frame = source_frame;
    record.follow = follow;
    record.workspace = workspace;
    pending_detach = std::move(record);
    return cycle(outputs, cancel);
  }

  log::info("move tab: {} has no tab to detach; moving the window", t);
  if (!something_to_hand_back && current_focus() == t) {
    return follow ? actions_move_focused_follow(workspace, outputs, cancel)
                  : actions_move_focused(workspace, outputs, cancel);
  }
  if (something_to_hand_back) hand_back_keyed(keyed, t);
  if (!follow) return actions_move_window_explicit(t, workspace, outputs, cancel);
  const bool shown = is_visible(workspace, outputs);
  auto moved = actions_move_window_explicit(t, workspace, outputs, cancel);
  if (!moved || shown) return moved;
  workspaces.remember_focus(workspace, t);
  auto switched = switch_with(workspace, outputs, cancel, false, focus::POINTER_FOLLOWS);
  if (!switched) return switched;
  switched->failed += moved->failed;
  return switched;
}

}  // namespace velloran::app::runtime
