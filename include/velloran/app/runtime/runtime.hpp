#pragma once
// The worker-side owner of every workspace and window the engine knows: the 36 layout
// engines, focus bookkeeping, parked windows, window memory, the configuration in force
// and the backend through which it reaches files and the window system. Only the worker
// thread touches it; its operations live in the app modules, one section each below.
#include <velloran/app/arrange.hpp>
#include <velloran/app/backend.hpp>
#include <velloran/app/carried.hpp>
#include <velloran/app/commands/gesture.hpp>
#include <velloran/app/commands/window_move.hpp>
#include <velloran/app/move_workspace.hpp>
#include <velloran/app/cycle/affinity.hpp>
#include <velloran/app/cycle/deck.hpp>
#include <velloran/app/cycle/omission.hpp>
#include <velloran/app/cycle/readback.hpp>
#include <velloran/app/cycle/tab_detach.hpp>
#include <velloran/app/focus/tracker.hpp>
#include <velloran/app/journal/state.hpp>
#include <velloran/app/memory.hpp>
#include <velloran/app/messages.hpp>
#include <velloran/app/parking/stale.hpp>
#include <velloran/app/parking/table.hpp>
#include <velloran/config/config.hpp>
#include <velloran/geometry.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/window_server.hpp>
#include <velloran/model.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/settings.hpp>
#include <velloran/workspace/state.hpp>
#include <velloran/workspace/workspaces.hpp>

#include <base/clock.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {
struct Services;
}

namespace velloran::app::parking {
class LogLines;
}

namespace velloran::app::runtime {

using geometry::Rect;
using macos::apply::ApplyOutcome;
using macos::apply::ApplyResult;
using macos::displays::DisplayOutput;
using macos::displays::DisplayOutputs;
using model::AppInstanceId;
using model::PhysicalWindowId;
using model::SlotId;
using workspace::DisplaySelector;
using workspace::WorkspaceId;

template <class T>
using PerWorkspace = std::array<T, WorkspaceId::COUNT>;

// The workspace a display shows.
struct ResolvedWorkspace {
  std::string name;  // the display's identifier in the display list
  DisplaySelector selector;  // of the lane that produced the answer
  Rect visible_frame;
  Rect frame;  // the display's full frame
  WorkspaceId workspace;
  bool operator==(const ResolvedWorkspace&) const = default;
};

struct LayoutOutcome {
  std::uint64_t failed = 0;  // applied windows whose outcome was not Applied
  bool incomplete = false;   // cancelled early, or a window was gone or unavailable
  std::vector<ApplyResult> results;
};

// The display list now and before the last change, and the frames of displays that left.
struct DisplayWatch {
  std::vector<Rect> departed_frames;
  std::optional<DisplayOutputs> current;
  std::optional<DisplayOutputs> previous;
  // A change the focus follow has not seen yet, and then the window that kept the focus through
  // it: its workspace went off screen with its display, which is no request to show it.
  bool changed_unseen = false;
  std::optional<PhysicalWindowId> focus_kept;
  // The tiles that the windows of a workspace shown on a departed display had there. A window
  // manager moves such windows onto the displays left while the set changes; what it chose is
  // no frame to bring them back to. Dropped once a window is parked or shown.
  std::unordered_map<PhysicalWindowId, Rect> left_behind;
};

struct PointerWarp {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PointerWarp&) const = default;
};

// The managed-display scope from VELLORAN_MANAGED_DISPLAY.
enum class ManagedDisplays : std::uint8_t { Both = 0, Main = 1, Secondary = 2 };

class WorkspaceRuntime {
 public:
  // Builds the runtime around its backend (the worker passes the real one, tests a recording one).
  static std::unique_ptr<WorkspaceRuntime> with_backend_config_state(
      platform::Services& services, base::Clock& clock, std::unique_ptr<backend::WorkspaceBackend> backend,
      ManagedDisplays scope, const std::unordered_map<PhysicalWindowId, Rect>& parked_frames, config::Config config,
      std::optional<workspace::WorkspaceState> saved);

  WorkspaceRuntime(platform::Services& services, base::Clock& clock, std::unique_ptr<backend::WorkspaceBackend> backend);
  WorkspaceRuntime(const WorkspaceRuntime&) = delete;
  WorkspaceRuntime& operator=(const WorkspaceRuntime&) = delete;

  // Core state and layout application.
  bool is_visible(WorkspaceId workspace, const DisplayOutputs& outputs) const;
  std::vector<ResolvedWorkspace> visible_workspaces(const DisplayOutputs& outputs) const;
  // Workspaces resolve against `outputs` when given, else against the runtime's display list.
  std::vector<WorkspaceId> listed_workspaces(const DisplayOutput& display, std::optional<WorkspaceId> current,
                                             const DisplayOutputs* outputs = nullptr) const;
  static Rect output_for(const workspace::Workspaces& workspaces, WorkspaceId workspace, const DisplayOutputs& outputs);
  // The display that shows the workspace's lane: resolved exactly, else the main display.
  static const DisplayOutput& display_of(const workspace::Workspaces& workspaces, WorkspaceId workspace,
                                         const DisplayOutputs& outputs);
  bool in_managed_scope(WorkspaceId workspace) const;
  bool in_managed_scope(const DisplaySelector& lane) const;
  std::expected<DisplaySelector, std::string> ensure_managed_workspace(WorkspaceId workspace) const;
  // The layout settings every layout path uses for a workspace's display.
  reconcile::Settings settings_for(const Rect& visible_frame, std::int32_t tolerance) const;
  LayoutOutcome apply_layout(WorkspaceId workspace, const Rect& display_frame,
                             std::optional<PhysicalWindowId> dragged, const CancelFlag& cancel);
  std::pair<std::uint64_t, bool> layout_workspace(WorkspaceId workspace, const Rect& display_frame,
                                                  const CancelFlag& cancel);
  std::uint64_t layout_workspace_during_drag(WorkspaceId workspace, const Rect& display_frame,
                                             const PhysicalWindowId& dragged, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> relayout_persist(WorkspaceId workspace, const DisplayOutputs& outputs,
                                                           const CancelFlag& cancel);
  void forget_window(WorkspaceId workspace, const PhysicalWindowId& window);
  void forget_window_on(WorkspaceId workspace, const PhysicalWindowId& window, const Rect& canvas);
  std::expected<void, std::string> persist_workspace_state_if_changed();
  void flush_workspace_state();
  void restore_window_memory(window_memory::WindowMemory memory);
  std::optional<std::string> bundle_id(const AppInstanceId& app) const;
  WorkerResult restored(std::uint64_t failed) const;
  // Whether the configured layout splits into columns.
  bool columns() const;
  // Windows the engine manages: bound to a slot (or the previous window of an unresolved
  // one) or parked. Observed whatever their size, since the engine may have sized them.
  std::unordered_set<PhysicalWindowId> held_windows() const;

  // Parking, readback, minimum sizes and display following.
  void record_results(WorkspaceId workspace, const std::vector<ApplyResult>& results);
  std::optional<std::pair<std::uint64_t, bool>> refit_minimum_sizes(WorkspaceId workspace, const Rect& display_frame,
                                                                     std::vector<ApplyResult> results,
                                                                     const CancelFlag& cancel);
  void persist_removals_or_rollback(std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removed);
  void persist_removals_or_rollback(std::optional<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removed);
  // Writes the removals a switch held back (deferred_removals), once.
  void flush_deferred_removals();
  void note_set_aside_tiles(WorkspaceId workspace, std::vector<PhysicalWindowId> windows);
  // What the settling before accepting saw; the noting step after accepting compares with it.
  struct SetAsideBefore {
    bool deck = false;
    std::vector<PhysicalWindowId> bound;
  };
  // Before accepting: a set-aside window routed back resumes the fullscreen layout.
  SetAsideBefore settle_fullscreen_set_aside(WorkspaceId workspace);
  // After accepting: `arrived` are the windows of the Bound decisions.
  void settle_fullscreen_set_aside(WorkspaceId workspace, const SetAsideBefore& before,
                                   const std::vector<PhysicalWindowId>& arrived);
  void note_outputs(const DisplayOutputs& outputs);
  // Keeps the tiles of the workspaces that lost their display in a change (`left_behind`).
  void note_left_behind(const std::vector<ResolvedWorkspace>& before, const std::vector<ResolvedWorkspace>& after);
  // Where an unparked window left on a departed display was tiled there, if it was.
  std::optional<Rect> left_behind_frame(const PhysicalWindowId& window) const;
  void follow_displays(const DisplayOutputs& outputs);
  static std::optional<Rect> display_for_frame(const Rect& frame, std::span<const Rect> displays);
  std::optional<Rect> window_display_output(const PhysicalWindowId& window, std::span<const DisplayOutput> outputs);
  Rect restore_target(const Rect& frame) const;
  // Where a parked window goes back to: its saved frame, clamped onto the main display when
  // the display it was parked from is gone.
  Rect restore_target_of(const parking::table::ParkRecord& record) const;
  std::optional<std::string> recovery_display(const Rect& frame) const;
  // `fresh`: on-screen window-server frames; `all`: every window's, which must pass more tests.
  std::optional<Rect> stranded_visible_frame(const PhysicalWindowId& window, std::span<const Rect> display_frames,
                                             const std::unordered_map<std::uint32_t, Rect>& fresh,
                                             const std::unordered_map<std::uint32_t, Rect>& all);
  bool record_recovery(const PhysicalWindowId& window, const Rect& frame);
  ApplyOutcome restore_window(const PhysicalWindowId& window);
  ApplyOutcome restore_window_uncommitted(const PhysicalWindowId& window);
  // The restore's write alone: the record stays until a later read of the window server
  // confirms the window arrived, so a switch sends every write before it reads once.
  ApplyOutcome restore_window_unconfirmed(const PhysicalWindowId& window);
  // The same for many windows, their writes sent together: one outcome each, in order.
  std::vector<ApplyOutcome> restore_windows_unconfirmed(std::span<const PhysicalWindowId> windows);
  // `lines`: where the restore's log line goes; written at once when none.
  ApplyOutcome settle_restore_write(const PhysicalWindowId& window, const Rect& target, ApplyOutcome outcome,
                                    parking::LogLines* lines = nullptr);
  // How many of the windows are still parked afterwards; the file is written once.
  std::uint64_t restore_windows(const std::vector<PhysicalWindowId>& windows);
  // As restore_windows for parked windows no workspace owns, each failure backing off
  // (2 s doubling to 32 s): the count still parked is a retry, never a reason to stop.
  std::uint64_t restore_unowned_windows(const std::vector<PhysicalWindowId>& windows);
  bool confirm_gone(const PhysicalWindowId& window);
  bool retire_confirmed_gone_window(WorkspaceId workspace, const PhysicalWindowId& window);
  ApplyOutcome park_window_toward(const PhysicalWindowId& window, Rect& toward, const parking::RecoveryMove& move,
                                  const DisplayOutputs& outputs);
  // park_window_toward in two steps, so that a switch records all its recovery frames in
  // one write before the first window moves.
  struct PreparedPark {
    PhysicalWindowId window;
    std::optional<ApplyOutcome> done;  // answered without a move: exempt, pinned or unreadable
    std::optional<Rect> off_screen;    // already off-screen: "park skip", logged at its turn
    Rect current;                      // where the window is
    Rect ax;                           // its Accessibility frame
    Rect candidate;                    // the recovery frame before the move's adjustment
    Rect adjusted;                     // the recovery frame to record
    bool had_record = false;
    bool moves() const { return !done && !off_screen; }
  };
  // `listed`: the window server's full list as read for a batch of parks; read anew when absent.
  PreparedPark prepare_park(const PhysicalWindowId& window, const Rect& toward, const parking::RecoveryMove& move,
                            const DisplayOutputs& outputs,
                            const std::vector<macos::ax::WindowServerWindow>* listed = nullptr);
  // Records the recovery frames of the windows that move in one write; false (and nothing
  // recorded) when it failed.
  bool record_recoveries(std::span<const PreparedPark> prepared);
  // Moves a prepared window whose recovery frame is recorded, undoing the record on failure.
  ApplyOutcome finish_park(const PreparedPark& prepared, Rect& toward, const DisplayOutputs& outputs);
  // finish_park for many prepared windows, their moves sent together: one outcome each, in order.
  std::vector<ApplyOutcome> finish_parks(std::span<const PreparedPark* const> prepared, const Rect& toward,
                                         const DisplayOutputs& outputs);
  // Where a prepared window parks: the corner of the display it shows on (`toward` becomes it).
  Rect park_target(const PreparedPark& prepared, Rect& toward, const DisplayOutputs& outputs) const;
  // What a park's write leaves: the window parked, or its record undone.
  ApplyOutcome settle_park(const PreparedPark& prepared, ApplyOutcome outcome);
  // What the cycle hands the re-park of a drifted window.
  struct DriftView {
    std::span<const Rect> visible_frames;
    std::span<const Rect> screens;
    std::optional<AppInstanceId> frontmost;
    const std::unordered_map<std::uint32_t, Rect>& frames;  // window-server frames by window number
    std::span<const ResolvedWorkspace> visible;
  };
  std::optional<WorkspaceId> repark_drifted_window(const PhysicalWindowId& window, const Rect& recovery, Rect& toward,
                                                   const DriftView& view);
  std::optional<WorkspaceId> honor_reappearance(const PhysicalWindowId& window, const Rect& reappeared_at,
                                                const Rect& recovery, const ResolvedWorkspace& shown);
  void clear_relocation_evidence(WorkspaceId from, WorkspaceId to, const PhysicalWindowId& window);
  void recover_stale_parked_windows(const std::unordered_map<std::uint32_t, Rect>& all_frames);
  // 0 recover, 1 ignored by a rule, 2 retry: a title rule cannot be decided yet.
  std::uint8_t stale_window_ignored(const PhysicalWindowId& window, const Rect& frame);
  void pin_parked_windows_by_rule();
  void restore_visible(const std::vector<ResolvedWorkspace>& visible, const CancelFlag& cancel, std::uint64_t& retries);

  // Window affinities, recall, omissions and detached tabs.
  std::expected<cycle::affinity::FrozenAffinityPolicy, std::string> freeze_window_affinities(
      const std::vector<observation::AppObservation>& observation, const std::vector<ResolvedWorkspace>& visible,
      const live::FrameMap& all_frames);
  // Drops placements 120 s old, then records this one.
  void note_placement(const PhysicalWindowId& window, memory::PlacementSource source, WorkspaceId workspace);
  // The canvas a workspace's layout is refitted to when a slot leaves; empty without displays.
  Rect tiling_canvas(WorkspaceId workspace) const;
  void forget_exited_floating_apps();
  void forget_exited_apps_on_hidden_workspaces(const std::vector<ResolvedWorkspace>& visible);
  void note_absent_departures(const std::unordered_set<AppInstanceId>& present);
  void forget_omitted_floating_windows(const observation::Observed& entry, cycle::affinity::OnscreenOnce& onscreen);
  void record_window_memory(const live::FrameMap& all_frames, const std::vector<observation::AppObservation>& apps);
  void close_recalls();
  // `observation` is the cycle's: the windows other instances of the application show now.
  void open_recall(const observation::Observed& entry, std::span<const observation::AppObservation> observation = {});
  void prepare_recall(const observation::Observed& entry);
  // Takes out of `offered` the entries that windows of other instances of the bundle stand for.
  void drop_placements_in_use(const std::string& bundle, const AppInstanceId& launched,
                              std::span<const observation::AppObservation> observation,
                              std::vector<window_memory::RememberedWindow>& offered) const;
  void guard_omitted_windows(WorkspaceId workspace, observation::NativeObservation& working,
                             const std::optional<live::FrameMap>& onscreen_frames,
                             std::optional<base::Instant>& next_wake);
  std::unordered_set<AppInstanceId> apps_with_window_server_evidence(
      WorkspaceId workspace, const observation::NativeObservation& working,
      const std::optional<live::FrameMap>& onscreen_frames, const std::optional<live::FrameMap>& all_frames,
      std::optional<base::Instant>& next_wake);
  // live::add_absent_applications_with over the workspace's known applications.
  void add_absent_applications(WorkspaceId workspace, observation::NativeObservation& working,
                               const std::optional<live::FrameMap>& all_frames,
                               const std::unordered_set<AppInstanceId>& evidence);
  std::optional<cycle::tabs::DetachClaim> claim_detached_tab(const observation::Observed& entry);
  bool replaces_native_tab(const observation::Observed& entry, const PhysicalWindowId& focused,
                           const ResolvedWorkspace& display) const;
  bool hand_slot_to(const PhysicalWindowId& window, const PhysicalWindowId& new_window);
  bool release_slot(const PhysicalWindowId& window);
  void hand_back_keyed(const cycle::tabs::KeyedFocus& keyed, const PhysicalWindowId& source);
  std::expected<CycleStatus, std::string> settle_tab_detach(CycleStatus status, const DisplayOutputs& outputs,
                                                            const CancelFlag& cancel);
  // Route-rule workspaces already reported as outside the managed displays.
  std::unordered_set<WorkspaceId> unmanaged_route_warned;

  // Focus, Space transitions, switching and moving.
  // When the last Space change or swipe settles; until: only while that lies ahead.
  std::optional<base::Instant> space_transition_settled_at() const;
  std::optional<base::Instant> space_transition_until() const;
  // Whether the window's recent move is explained by a Space slide.
  bool returned_by_space_slide(const PhysicalWindowId& window);
  // The status to answer instead of a cycle while a transition settles.
  CycleStatus defer_for_space_transition(base::Instant until, const DisplayOutputs& outputs) const;
  // A focus follow that a Space change interrupted is due again; the tracker goes Idle.
  bool retry_follow_after_space_change();
  // What the rules make of the window; none without a bundle id for its application.
  std::optional<space_transition::WindowDisposition> disposition_with_title(const PhysicalWindowId& window,
                                                                            const Rect& frame,
                                                                            const observation::SharedText& title) const;
  // Focuses the window and records the request; `hint` may show up focused meanwhile.
  std::expected<void, std::string> focus_tile(std::optional<PhysicalWindowId> hint, const PhysicalWindowId& window,
                                              const DisplayOutputs& outputs, std::uint8_t pointer);
  std::optional<PhysicalWindowId> current_focus();
  bool empty_choice_stands(const std::optional<PhysicalWindowId>& observed) const;
  // The choice's own conditions, without the lab switch that lets focus commands honour it.
  bool choice_stands(const std::optional<PhysicalWindowId>& observed) const;
  // Focus follow leaves a standing choice alone until the user's focus really changes (the
  // observation or a click); one that no longer stands is dropped.
  bool choice_holds_in_follow(const std::optional<PhysicalWindowId>& observed);
  void note_workspace_choice(WorkspaceId workspace, const DisplayOutputs& outputs);
  std::optional<Rect> focus_window_frame(const PhysicalWindowId& window, WorkspaceId workspace,
                                         const Rect& display_frame) const;
  // Mouse follows focus: the pointer to the target frame, else to the display.
  void follow_pointer_to(std::uint8_t pointer, const std::string& display_id, const Rect& display_frame,
                         const std::optional<Rect>& target, const DisplayOutputs& outputs);
  void follow_pointer_for_workspace(std::uint8_t pointer, WorkspaceId workspace, const Rect& display_frame,
                                    const focus::EntryFocus& focused, const DisplayOutputs& outputs);
  // The window a directional focus command from the source goes to.
  std::optional<PhysicalWindowId> focus_target(const std::optional<PhysicalWindowId>& source,
                                               navigation::Direction direction, const DisplayOutputs& outputs) const;
  // The focused window and the visible workspace that holds it (tiled or floating), adopting
  // an unmanaged one with a reconcile cycle first.
  std::expected<std::pair<PhysicalWindowId, WorkspaceId>, std::string> focused_owner_workspace(
      const DisplayOutputs& outputs, const CancelFlag& cancel);
  // The same for tiles only; the cycle runs only when `adopt` is set.
  std::expected<std::pair<PhysicalWindowId, WorkspaceId>, std::string> focused_active_workspace(
      const DisplayOutputs& outputs, const CancelFlag& cancel, bool adopt);
  // Focus next (or previous) within the focused window's workspace.
  std::expected<CycleStatus, std::string> cycle_focus_by(const DisplayOutputs& outputs, const CancelFlag& cancel,
                                                         bool backward);
  // The visible workspace that shows the window; none for a parked one.
  std::optional<ResolvedWorkspace> shown_workspace_for(const PhysicalWindowId& window,
                                                       const std::vector<ResolvedWorkspace>& visible,
                                                       const DisplayOutputs& outputs);
  // Shows the workspace on its display; until the model switches, any failure or cancel
  // puts the outgoing workspace back as it was.
  std::expected<CycleStatus, std::string> switch_with(WorkspaceId target, const DisplayOutputs& outputs,
                                                      const CancelFlag& cancel, bool repeat_cycles,
                                                      std::uint8_t pointer);
  void rollback_switch(std::vector<PhysicalWindowId> parked_windows, const std::vector<PhysicalWindowId>& restore,
                       const std::unordered_map<PhysicalWindowId, Rect>& saved_frames, const Rect& display_frame,
                       const DisplayOutputs& outputs);
  // True once every revealed window arrived (within 300 ms) and nothing cancelled.
  bool wait_for_reveal(const std::vector<PhysicalWindowId>& incoming, const CancelFlag& cancel);
  // Incoming windows the user minimised or hid meanwhile: tiles leave the layout, others
  // are answered.
  std::vector<PhysicalWindowId> release_set_aside(WorkspaceId target, std::vector<PhysicalWindowId>& incoming);
  focus::EntryFocus focus_workspace_entry(WorkspaceId workspace, const std::vector<PhysicalWindowId>& candidates,
                                          std::optional<PhysicalWindowId> observed,
                                          std::optional<AppInstanceId> frontmost, bool prefer_observed);
  std::vector<PhysicalWindowId> shown_focus_candidates(WorkspaceId workspace) const;
  void remember_departing_visible_focus(std::optional<PhysicalWindowId> departing, WorkspaceId target,
                                        WorkspaceId outgoing, const DisplayOutputs& outputs);
  // Back-most first, so the front-most window is parked last; unlisted windows lead.
  std::vector<PhysicalWindowId> order_back_to_front(std::vector<PhysicalWindowId> windows);
  // Moves the window to the target workspace: parked when the target is hidden, brought
  // over and laid out when it is shown. `hand_off_focus`: a focused window parked away
  // leaves focus to another window of its source workspace.
  std::expected<commands::WindowMove, std::string> move_window_outcome(const PhysicalWindowId& window,
                                                                       WorkspaceId target, bool hand_off_focus,
                                                                       const DisplayOutputs& outputs,
                                                                       const CancelFlag& cancel,
                                                                       std::uint8_t pointer);
  // move_window_outcome handing focus off; the pointer stays (move_window) or follows (explicit).
  std::expected<CycleStatus, std::string> move_window(const PhysicalWindowId& window, WorkspaceId target,
                                                      const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> move_window_explicit(const PhysicalWindowId& window, WorkspaceId target,
                                                               const DisplayOutputs& outputs,
                                                               const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> move_focused(WorkspaceId target, const DisplayOutputs& outputs,
                                                       const CancelFlag& cancel);
  // Moves the focused window, then shows the target workspace when it was hidden.
  std::expected<CycleStatus, std::string> move_focused_follow(WorkspaceId target, const DisplayOutputs& outputs,
                                                              const CancelFlag& cancel);
  // Every managed window of the application: tiles of workspaces 1 to 36 in layout order,
  // then floating windows in window order.
  std::vector<PhysicalWindowId> windows_for_bundle(const std::string& bundle_id) const;
  // Moves a floating window from one display area to the same place on another, keeping
  // its size; true when it is there, was moved, or is gone.
  bool carry_floating_window(const PhysicalWindowId& window, const Rect& from, const Rect& to);
  // Focus to another window of the source workspace after its focused window was parked.
  void handoff_focus_after_park(WorkspaceId source, const PhysicalWindowId& window,
                                std::optional<AppInstanceId> frontmost, const DisplayOutputs& outputs,
                                std::uint8_t pointer);
  // Focuses the window and records the request; false when its application could not be
  // confirmed frontmost.
  bool request_focus(const PhysicalWindowId& window, const std::vector<std::optional<PhysicalWindowId>>& explained);

  // Status summaries, HUD events and debug state.
  // The summary of an action or command: status_for_visible over visible_workspaces.
  CycleStatus status(std::uint64_t failed, const DisplayOutputs& outputs) const;
  // The summary for a visible-workspace list the caller already has.
  CycleStatus status_for_visible(std::uint64_t failed, const std::vector<ResolvedWorkspace>& visible,
                                 const DisplayOutputs& outputs) const;
  // The menu-bar button's miniatures of the shown workspaces.
  std::vector<status_item::WorkspaceLayout> status_layouts(const std::vector<ResolvedWorkspace>& shown,
                                                           const std::vector<const DisplayOutput*>& ordered,
                                                           bool physical, const DisplayOutputs& outputs) const;
  // The workspace's tiles on the canvas; none in fullscreen layout.
  std::optional<std::vector<Rect>> workspace_preview(WorkspaceId workspace, const Rect& canvas) const;
  // The status item's workspace menu, one section per display that lists any workspace.
  std::vector<status_item::DisplayWorkspaces> workspace_menu(const std::vector<ResolvedWorkspace>& visible,
                                                             const std::vector<const DisplayOutput*>& ordered,
                                                             bool physical, const DisplayOutputs& outputs) const;
  // A HUD event about the workspace; kinds in hud_event.hpp. The origin only sets `previous`.
  UiHudEvent hud_for(WorkspaceId workspace, std::uint8_t kind, bool kind_flag, std::optional<WorkspaceId> origin,
                     const DisplayOutputs& outputs) const;
  UiHudWorkspace hud_workspace(WorkspaceId workspace, const Rect& canvas) const;
  // The picture for the control command "debug".
  RuntimeDebug debug_state(const DisplayOutputs& outputs) const;
  // The workspace's layout placed into the area; every tile is the whole area in fullscreen layout.
  std::vector<Rect> preview_layout(WorkspaceId workspace, const Rect& area) const;
  // The tiles of the shown workspaces, as placed on their displays.
  std::vector<navigation::NavigationTile> navigation_tiles_for(const std::vector<ResolvedWorkspace>& shown) const;

  // The reconcile cycle.
  // One retile: parking passes, one observation, affinities, routing, every managed display.
  std::expected<CycleStatus, std::string> cycle(const DisplayOutputs& outputs, const CancelFlag& cancel);
  // Logs each application the observation could not read, once per reason, and each that
  // reads again.
  void note_unreadable_apps(const observation::NativeObservation& observation);
  // What a cycle lends each display it reconciles; the maps are absent when empty.
  struct DisplayCycle {
    const observation::NativeObservation& observation;
    const cycle::affinity::FrozenAffinityPolicy& affinities;
    const CancelFlag& cancel;
    std::uint64_t& retries;
    std::optional<base::Instant>& next_wake;
    std::optional<WorkspaceId>& hud_workspace;
    const std::optional<live::FrameMap>& all_frames;
    const std::optional<live::FrameMap>& onscreen_frames;
  };
  std::expected<void, std::string> reconcile_display(const ResolvedWorkspace& display, DisplayCycle& context);
  // Moves the windows the frozen affinities send to another workspace than where they stand.
  void route_before_reconcile(cycle::affinity::FrozenAffinityPolicy& policy,
                              const std::vector<observation::AppObservation>& observation,
                              const std::vector<ResolvedWorkspace>& visible, const DisplayOutputs& outputs,
                              std::uint64_t& retries);
  // Parks the windows of hidden workspaces; the workspace of an honoured reappearance.
  std::optional<WorkspaceId> park_inactive(const std::vector<ResolvedWorkspace>& visible,
                                           const DisplayOutputs& outputs, std::optional<AppInstanceId> frontmost,
                                           const live::FrameMap& all_frames, const CancelFlag& cancel,
                                           std::uint64_t& retries);
  // Brings windows of managed shown workspaces back from where no display shows them.
  void recover_stranded_visible(const std::vector<ResolvedWorkspace>& visible, const DisplayOutputs& outputs,
                                const live::FrameMap& all_frames, const CancelFlag& cancel, std::uint64_t& retries);
  // The focus a cycle read before observing.
  struct CycleFocus {
    std::optional<AppInstanceId> frontmost;
    std::optional<PhysicalWindowId> focused;
    bool on_frontmost = false;  // the focused window is known and its application is frontmost
  };
  // The workspace that holds the focus, when exactly one does.
  std::optional<WorkspaceId> record_focused_workspace(const CycleFocus& focus, const live::FrameMap& all_frames) const;
  // Focus follow: a result ends the cycle (a switch's status, a deferral or an error).
  std::optional<std::expected<CycleStatus, std::string>> follow_focus(const std::vector<ResolvedWorkspace>& visible,
                                                                      const CycleFocus& focus,
                                                                      const live::FrameMap& all_frames,
                                                                      const DisplayOutputs& outputs,
                                                                      const CancelFlag& cancel,
                                                                      std::optional<WorkspaceId>& focused_workspace);
  // Focus settling, then the insertion focus and focus memory of the focused window.
  void settle_focus(const std::vector<ResolvedWorkspace>& visible, const CycleFocus& focus,
                    std::optional<WorkspaceId> focused_workspace, std::uint64_t& retries);

  // Layout, window, workspace, focus and display actions, scratchpad, floating and dragging.
  // Layout actions on the focused window's workspace.
  std::expected<CycleStatus, std::string> toggle_layout(const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> toggle_fullscreen_layout(const DisplayOutputs& outputs,
                                                                   const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> resize_focused(bool grow, const DisplayOutputs& outputs,
                                                         const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> resize_focused_to(bool height, std::uint32_t points,
                                                            const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> balance_focused(const DisplayOutputs& outputs, const CancelFlag& cancel);
  // Swap with the neighbour, split beside it, or move to the workspace in that direction.
  std::expected<CycleStatus, std::string> reorder_focused(navigation::Direction direction,
                                                          const DisplayOutputs& outputs, const CancelFlag& cancel);
  // The tiles of every shown workspace, as laid out on their displays.
  std::vector<navigation::NavigationTile> navigation_tiles(const DisplayOutputs& outputs) const;
  // One window-less tile per shown, managed workspace without tiles (its window is a zero id).
  std::vector<navigation::NavigationTile> empty_display_targets(
      const std::vector<ResolvedWorkspace>& shown, const std::vector<navigation::NavigationTile>& tiles) const;

  // Window actions.
  std::expected<CycleStatus, std::string> toggle_float(const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> toggle_pin(const DisplayOutputs& outputs, const CancelFlag& cancel);
  // The scratchpad lab check, then the toggle or the mark.
  std::expected<CycleStatus, std::string> scratchpad_command(ScratchpadCommand command, const DisplayOutputs& outputs,
                                                             const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> mark_scratchpad(const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> move_tab(bool follow, WorkspaceId workspace, const DisplayOutputs& outputs,
                                                   const CancelFlag& cancel);

  // Workspace and display actions.
  std::expected<CycleStatus, std::string> back_and_forth(const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> swipe(std::int32_t x, std::int32_t y, bool backward, bool four_fingers,
                                                const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> switch_step(WorkspaceStep step, const DisplayOutputs& outputs,
                                                      const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> move_step(WorkspaceStep step, bool follow, const DisplayOutputs& outputs,
                                                    const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> move_app(const std::string& bundle_id, WorkspaceId workspace,
                                                   const DisplayOutputs& outputs, const CancelFlag& cancel);
  // The enabled, managed workspaces on the display, in the configured order, empty ones too.
  std::vector<WorkspaceId> display_workspaces(const DisplayOutput& display, const DisplayOutputs& outputs) const;

  // Focus actions.
  std::expected<CycleStatus, std::string> focus_direction(navigation::Direction direction,
                                                          const DisplayOutputs& outputs, const CancelFlag& cancel);
  // Never fails: every refusal is the plain status.
  std::expected<CycleStatus, std::string> hover_focus(std::int32_t x, std::int32_t y, std::uint32_t window_number,
                                                      const DisplayOutputs& outputs, const CancelFlag& cancel);
  // The first tile of a shown, managed workspace with that window number.
  std::optional<PhysicalWindowId> visible_tile(std::uint32_t window_number, const DisplayOutputs& outputs) const;

  // Moving a workspace to another display.
  std::expected<CycleStatus, std::string> move_workspace_to_display(const DisplayTarget& target,
                                                                    DisplayOutputs outputs, const CancelFlag& cancel);
  void rollback_move_workspace(move_workspace::MoveRollback rollback);
  std::expected<std::pair<ResolvedWorkspace, std::optional<PhysicalWindowId>>, std::string> focused_visible_workspace(
      const std::vector<ResolvedWorkspace>& resolved, const DisplayOutputs& outputs);
  // The visible workspace whose display holds the window's centre.
  std::optional<ResolvedWorkspace> visible_workspace_under(const PhysicalWindowId& window,
                                                           const std::vector<ResolvedWorkspace>& resolved);

  // Scratchpad.
  std::expected<CycleStatus, std::string> toggle_scratchpad(const DisplayOutputs& outputs, const CancelFlag& cancel);
  ApplyOutcome park_scratchpad_window(const PhysicalWindowId& window, const Rect& toward,
                                      const DisplayOutputs& outputs);
  void focus_after_scratchpad(WorkspaceId workspace, const std::vector<PhysicalWindowId>& explained);
  bool focus_scratchpad_target(const PhysicalWindowId& window, const std::vector<PhysicalWindowId>& explained);
  ApplyOutcome finish_scratchpad_summon(const PhysicalWindowId& window, const Rect& destination, bool check_only);
  void clear_scratchpad();

  // Floating, dragging and gesture previews.
  commands::drag::DropTarget resolve_drop_target(const PhysicalWindowId& window, WorkspaceId workspace,
                                                 std::int32_t px, std::int32_t py, const Rect& visible,
                                                 const Rect& usable, const std::optional<PointerExtent>& extent,
                                                 const DisplayOutputs& outputs) const;
  // The workspace shown on the display under the point.
  std::optional<WorkspaceId> shown_at(std::int32_t px, std::int32_t py, const DisplayOutputs& outputs) const;
  std::expected<CycleStatus, std::string> finish_local_drop(WorkspaceId workspace, const PhysicalWindowId& window,
                                                            const std::optional<layout_tree::LayoutTree>& tree,
                                                            bool preview, const Rect& frame,
                                                            const reconcile::Settings& settings,
                                                            const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::uint64_t preview_saved_layout(WorkspaceId workspace, const reconcile::Settings& settings,
                                     const PhysicalWindowId& window, const CancelFlag& cancel);
  std::uint64_t apply_gesture_preview(WorkspaceId workspace, std::vector<reconcile::Placement> placements,
                                      const reconcile::Settings& settings, const PhysicalWindowId& window,
                                      const CancelFlag& cancel);
  void abandon_gesture(const DisplayOutputs* outputs, const CancelFlag& cancel);
  // Floats the workspace's tile whose learnt minimum size is largest; false when none can go.
  bool set_aside_largest_minimum(WorkspaceId workspace, const Rect& display_frame);
  // Asks the next window-memory pass to record the window's application at once.
  void remember_state_by_hand(const PhysicalWindowId& window);
  std::expected<CycleStatus, std::string> float_window(const PhysicalWindowId& window, WorkspaceId workspace,
                                                       const DisplayOutputs& outputs, const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> tile_in_place(const PhysicalWindowId& window, WorkspaceId workspace,
                                                        const DisplayOutputs& outputs, const CancelFlag& cancel);
  // The message to show when the window must stay floating.
  std::optional<std::string> keeps_floating(const PhysicalWindowId& window, const DisplayOutputs& outputs);

  // Stand-ins for the moving module's operations until it provides them; each becomes a
  // call of the operation without the prefix (src/app/actions/pending.cpp).
  std::expected<CycleStatus, std::string> actions_move_focused(WorkspaceId target, const DisplayOutputs& outputs,
                                                               const CancelFlag& cancel);
  std::expected<CycleStatus, std::string> actions_move_focused_follow(WorkspaceId target,
                                                                      const DisplayOutputs& outputs,
                                                                      const CancelFlag& cancel);
  std::expected<commands::WindowMove, std::string> actions_move_window_outcome(const PhysicalWindowId& window,
                                                                               WorkspaceId target, bool hand_off_focus,
                                                                               const DisplayOutputs& outputs,
                                                                               const CancelFlag& cancel,
                                                                               std::uint8_t pointer);
  std::expected<CycleStatus, std::string> actions_move_window_explicit(const PhysicalWindowId& window,
                                                                       WorkspaceId target,
                                                                       const DisplayOutputs& outputs,
                                                                       const CancelFlag& cancel);
  std::vector<PhysicalWindowId> actions_windows_for_bundle(const std::string& bundle_id) const;
  void actions_handoff_focus_after_park(WorkspaceId source, const PhysicalWindowId& window,
                                        std::optional<AppInstanceId> frontmost, const DisplayOutputs& outputs,
                                        std::uint8_t pointer);

  // Commands and user actions.
  // One worker command; nothing for Stop.
  std::optional<WorkerResult> execute(const WorkerCommand& command, const CancelFlag& cancel);
  // One user action, chosen by its number; a status or the user-facing error.
  std::expected<CycleStatus, std::string> execute_action(WorkerAction action, DisplayOutputs outputs,
                                                         const CancelFlag& cancel);
  // Every parked window back, the scratchpad emptied, the state written.
  WorkerResult restore_all(const std::optional<DisplayOutputs>& outputs, const CancelFlag& cancel);
  // restore_all, then the windows of the last setup arrangement back at their prior frames.
  WorkerResult undo_arrangement(const std::optional<DisplayOutputs>& outputs, const CancelFlag& cancel);
  // The open applications and the display lanes, for the setup tour.
  Inventory inventory(const DisplayOutputs& outputs);
  void replace_config(config::Config next);
  void journal_start(bool restored_state);
  void journal_restore(std::string_view reason, std::uint64_t parked, std::uint64_t failed);
  void journal_stop();
  // Every managed or observed window the window server lists, by window number.
  std::vector<std::pair<PhysicalWindowId, velloran::journal::ArrangedWindow>> arranged_windows(
      const std::unordered_map<std::uint32_t, Rect>& frames) const;
  // Journals the arrangement (snapshot or diff) and its halvorns; at most once a second.
  void check_arrangement(const DisplayOutputs& outputs);

  // Fields, in the order the runtime is described.
  platform::Services& services;
  base::Clock& clock;
  workspace::Workspaces workspaces;
  focus::FocusTracker focus;
  std::optional<PointerWarp> pointer_warp;
  std::optional<cycle::tabs::PendingDetach> pending_detach;
  stale_parked::UnmovableStale unmovable_stale;
  config::Config config;
  workspace::WorkspaceState saved_state;
  DisplayWatch displays;
  journal::JournalState journal_state;
  std::optional<commands::gesture::GestureOverlay> gesture;
  std::optional<cycle::tabs::RecentDetach> recent_detach;
  memory::MemoryState memory;
  std::unique_ptr<backend::WorkspaceBackend> backend;
  PerWorkspace<std::unordered_map<AppInstanceId, std::string>> app_bundles;
  PerWorkspace<std::unordered_map<PhysicalWindowId, cycle::readback::AppliedFrame>> applied_frames;
  PerWorkspace<std::unordered_map<PhysicalWindowId, cycle::readback::RefusedFrame>> refused_frames;
  PerWorkspace<std::unordered_map<PhysicalWindowId, cycle::readback::ApplyAttempt>> apply_attempts;
  parking::table::ParkTable parked;
  std::unordered_map<PhysicalWindowId, Rect> settled;
  std::unordered_map<PhysicalWindowId, base::Instant> recent_moves;
  std::unordered_map<PhysicalWindowId, std::pair<std::int32_t, std::int32_t>> min_sizes;
  // The frame each window had when it was last tiled from floating; floated again, it goes back there.
  std::unordered_map<PhysicalWindowId, Rect> float_frames;
  // The windows the last observation found full screen: members of their workspaces that no
  // layout moves.
  std::unordered_set<PhysicalWindowId> full_screen_windows;
  std::unordered_map<WorkspaceId, base::Instant> fullscreen_left_at;
  std::unordered_map<WorkspaceId, cycle::deck::SetAsideTiles> set_aside;
  std::unordered_set<WorkspaceId> refit_pending;
  arrange::ArrangeState arrange;
  ManagedDisplays managed_displays = ManagedDisplays::Both;
  // While set (a switch or a workspace move runs), removed park records are written with the
  // next write of the table or at the end, never one write each: a crash in between leaves
  // records of windows already shown, which recovery restores in place, never a parked
  // window without one.
  std::optional<std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>>> deferred_removals;
  // Kept by the reconcile cycle.
  std::unordered_map<PhysicalWindowId, base::Instant> inaccessible_since;
  // Applications the last observations could not read, with the reason last logged: a new
  // reason is logged once, not every cycle.
  std::unordered_map<AppInstanceId, std::string> unreadable_apps;
  std::unordered_map<PhysicalWindowId, cycle::omission::Omission> omissions;
  PerWorkspace<std::optional<SlotId>> focus_slots;
  std::unordered_map<PhysicalWindowId, WorkspaceId> explicit_routes;
  std::unordered_set<PhysicalWindowId> arranged_floats;
  std::optional<observation::NativeObservation> last_observation;
  std::unordered_map<PhysicalWindowId, std::optional<std::string>> window_titles;
};

// The first workspace whose layout holds a slot for the window.
std::optional<WorkspaceId> bound_workspace(const workspace::Workspaces& workspaces, const PhysicalWindowId& window);
// Whether the left mouse button is down now.
bool left_button_down(platform::Services& services);

// Holds the park table's removals back for the life of a switch or a workspace move and
// writes them once at its end; a nested one joins the outer.
class DeferredParkWrites {
 public:
  explicit DeferredParkWrites(WorkspaceRuntime& rt) : rt_(rt), owner_(!rt.deferred_removals) {
    if (owner_) rt_.deferred_removals.emplace();
  }
  ~DeferredParkWrites() {
    if (owner_) rt_.flush_deferred_removals();
  }
  DeferredParkWrites(const DeferredParkWrites&) = delete;
  DeferredParkWrites& operator=(const DeferredParkWrites&) = delete;

 private:
  WorkspaceRuntime& rt_;
  bool owner_;
};

}  // namespace velloran::app::runtime
