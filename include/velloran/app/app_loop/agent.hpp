#pragma once
// The engine's main-thread half: it owns what must live on the AppKit main thread and
// decides what the worker does next. The host calls `tick` when the main loop wakes or
// `next_tick_at` comes, at most every 25 ms for items that are due; a tick never blocks,
// and every wait is a deadline kept in a field and compared on later ticks.
//
// The member functions are defined across several sources of this module, one group per
// file: the tick, the control replies, the actions, and (in their own files) the start,
// automatic tiling with pause and quit, and the live hotkeys.
#include <velloran/app/app_loop/dispatch.hpp>
#include <velloran/app/app_loop/live_shortcuts.hpp>
#include <velloran/app/app_loop/probe.hpp>
#include <velloran/app/app_loop/start.hpp>
#include <velloran/app/bridge.hpp>
#include <velloran/app/input.hpp>
#include <velloran/app/messages.hpp>
#include <velloran/config/config.hpp>
#include <velloran/control.hpp>
#include <velloran/deep_link.hpp>
#include <velloran/macos/event_monitor.hpp>
#include <velloran/macos/hotkeys.hpp>
#include <velloran/macos/taps.hpp>
#include <velloran/shortcuts.hpp>
#include <velloran/updater/updater.hpp>
#include <velloran/workspace/id.hpp>

#include <platform/app_delegate.hpp>
#include <platform/carbon_events.hpp>
#include <platform/event_taps.hpp>
#include <platform/input_sources.hpp>
#include <platform/login_item.hpp>
#include <platform/services.hpp>
#include <platform/user_defaults.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran::app {

// The host's callbacks into the user interface; each returns success or an error text.
// The defaults accept their argument and do nothing.
struct HostCallbacks {
  using Result = std::expected<void, std::string>;
  std::function<Result()> open_settings = [] { return Result{}; };
  std::function<Result(const deep_link::OpenTarget&)> open_target = [](const deep_link::OpenTarget&) {
    return Result{};
  };
  std::function<Result()> open_setup = [] { return Result{}; };
  std::function<Result(bool)> set_hud = [](bool) { return Result{}; };
};

}  // namespace velloran::app

namespace velloran::app::app_loop {

using dispatch::WorkerDispatch;
using workspace::WorkspaceId;

// Why the agent is on its way out; absent while it runs normally.
enum class ExitIntent : std::uint8_t { Quitting = 0, Restarting = 1, Updating = 2, Terminating = 3 };

// What `tick` asks of the host.
inline constexpr std::uint8_t TICK_CONTINUE = 0;
inline constexpr std::uint8_t TICK_QUIT = 1;
// Answer AppKit's pending terminate request with yes.
inline constexpr std::uint8_t TICK_TERMINATE = 2;

// The onboarding tour's pending requests.
struct PendingSetup {
  std::optional<std::vector<ArrangedApp>> arrangement;
  bool inventory_requested = false;
};

// A hotkey index with the instant it was seen.
struct KeyMark {
  std::uint32_t index = 0;
  std::optional<base::Instant> at;
  bool operator==(const KeyMark&) const = default;
};

// How long the quit path waits (in real time) for the worker to end after Stop, so the
// last journal line and state writes are not cut off.
inline constexpr base::Duration WORKER_STOP_WAIT = std::chrono::seconds(5);

// (built-in displays, external displays)
using Topology = std::pair<std::uint32_t, std::uint32_t>;

// The services the agent reaches. Every pointer must outlive the agent; the optional ones
// are needed only by the operations that use them.
struct AgentContext {
  platform::Services* services = nullptr;
  base::Clock* clock = nullptr;
  platform::carbon::EventManager* hotkey_events = nullptr;
  platform::tis::InputSources* input_sources = nullptr;
  platform::cg::EventTaps* event_taps = nullptr;
  platform::defaults::UserDefaults* user_defaults = nullptr;
  // The desktop reports every window and focus change as an event (X11): the retile and the
  // frontmost check run when an event arrives or a retry is due, and keep their cadence only
  // while a reply left work (failures, an action's follow-up) and the last activity is under
  // 5 s old, so a desktop at rest costs the engine nothing.
  bool changes_arrive_as_events = false;
  // With `changes_arrive_as_events`: how many keyboard changes (keymap, layout group, layout
  // names) the keyboard's own events have reported, each waking the main loop. The layout is
  // then checked only after the count moved. Empty: checked once a second.
  std::function<std::uint64_t()> layout_changes;
  platform::login_item::MainAppService* login_service = &platform::login_item::shared();
  platform::appkit::Application* application = &platform::appkit::Application::shared();
  // Locates config.toml and the data folder.
  config::Env env = config::Env::process();
  // Starts "/usr/bin/xdg-open" with the address, without waiting; the error text when it cannot start.
  std::function<std::expected<void, std::string>(const std::string& address)> open_address;
  // --- Main-thread start: the status bar, the updater's and probe's set-up, the relaunch.
  StartServices start;
};

// What the agent is assembled from: the prepared channels and peers.
struct AgentParts {
  ActionReceiver actions;
  ActionSender action_sender;
  Receiver<WorkerResult> results;
  Sender<WorkerCommand> commands;
  CancelFlag cancel;
  Receiver<control::Request> control_requests;
  std::optional<control::Server> control_server;  // none only where no socket is wanted
  bridge::UiBridge bridge;
  probe::Prober prober;
  updater::Updater updater;
  std::unique_ptr<macos::events::WindowEventMonitor> events;  // may be null
  std::vector<WorkspaceId> managed_workspaces;
  shortcuts::Shortcuts shortcuts;
};

class MainThreadAgent {
 public:
  // Fields not taken from `parts` start as a freshly started agent has them; the start
  // sets the rest.
  MainThreadAgent(AgentContext context, AgentParts parts);
  MainThreadAgent(MainThreadAgent&&) = default;
  MainThreadAgent(const MainThreadAgent&) = delete;
  MainThreadAgent& operator=(const MainThreadAgent&) = delete;
  ~MainThreadAgent();

  // --- Main-thread tick.
  // One pass over every channel and deadline: TICK_CONTINUE, TICK_QUIT or TICK_TERMINATE.
  std::uint8_t tick();
  // The earliest instant at which a tick has work that no message announces: a deadline,
  // a periodic read, or a poll that cannot wait (answered as now). Messages on the main
  // thread's channels, raised event flags and input changes wake the main loop
  // (`platform::main_loop`), so between ticks the host sleeps until this instant or a wake.
  base::Instant next_tick_at();
  // Whether work of the main thread waits for the worker's next reply (a queued input, a
  // restore, a settle or quick retile, window changes): the worker's replies that change
  // nothing wake the main thread only then.
  bool awaits_worker_reply() const;
  // Makes every send on the main thread's channels wake the main loop.
  void wake_on_messages();
  void apply_worker_results(std::optional<std::uint8_t>& exit_code, bool& disconnected);
  void handle_worker_gone();
  void run_deferred_work();
  void check_builtin_display();
  void tick_automatic();
  std::int64_t retile_period(base::Instant at) const;
  // Whether the timed checks run: always on a polled desktop; on one of events only while
  // the last activity is under 5 s old and the last reply left work behind, since the
  // events report every change a timed read could find.
  bool polls(base::Instant at) const;
  // Whether the displays alone are read once a second (see `outputs_sent`).
  bool reads_displays(base::Instant at) const;
  // Whether the layout and the probe channel are looked at on a timer; where the desktop
  // reports them, only once something was reported.
  bool layout_reported() const;
  bool layout_moved() const;
  bool probes_polled() const;
  bool periodic_due(base::Instant at) const;
  bool check_due(base::Instant at, base::Instant checked, std::int64_t period_s) const;
  void show_updater_status();
  void apply_probes_and_publish();
  // The status text of a paused agent.
  std::string paused_text() const;
  // After "restart": schedules the new copy that starts once this process has exited.
  void relaunch_after_restart();
  // Plans the shortcut table for the managed workspaces and registers it (with its log lines).
  std::expected<hotkeys::Hotkeys, std::string> install_current_hotkeys();
  // The status line of the status item.
  void set_status(const std::string& text) const;
  void hide_status() const;
  // Whether this runs on the main thread (status-item menu and permission guide calls).
  bool on_main_thread() const;
  // The event monitor's flags, and its window-changes bit taken with its 500 ms title rule.
  macos::events::EventFlags& event_flags();
  bool take_window_changes();
  // Retile with fresh display outputs.
  bool send_retile();
  // The bounded wait for the worker to finish after Stop.
  void stop_worker_and_wait();

  // --- Control requests.
  void answer_control_requests();
  control::Reply control_reply(const control::Command& command);
  std::string status_json() const;

  // --- Main-thread actions.
  void drain_actions();
  void apply_action(Action action);

  // --- Automatic tiling, pause, restore and quit.
  void start_automatic(bool manual);
  void stop_automatic_and_restore(bool undo);
  void cancel_unavailable_exit();
  void clear_update_failed_error();
  void poll_return_from_settings();
  bridge::UiAgentSnapshot snapshot() const;
  control::Reply queue_action(Action action, std::string reply);
  void install_update_on_quit();

  // --- Live hotkeys and shortcut changes.
  void listen_for_input();
  // False when the input queue is full and the input was dropped.
  bool queue_worker_input(input::QueuedInput input);
  std::optional<std::pair<WorkerAction, std::string>> hotkey_binding(std::uint32_t index) const;
  void reinstall_hotkeys(hotkeys::HotkeyPlan plan);
  void hold_hotkeys(bool recording, bool practising);
  void apply_shortcuts(shortcuts::Shortcuts shortcuts);
  void reinstall_changed_shortcuts(shortcuts::Shortcuts shortcuts);
  void shortcuts_not_applied(const std::string& detail);
  void release_hotkey_hold_on_stop();

  AgentContext context;

  // Channels and peers.
  ActionReceiver actions;
  ActionSender action_sender;
  Receiver<WorkerResult> results;
  WorkerDispatch dispatch;
  CancelFlag cancel;
  Receiver<control::Request> control_requests;
  std::optional<control::Server> control_server;
  probe::Prober prober;
  bridge::UiBridge bridge;
  HostCallbacks callbacks;
  std::unique_ptr<macos::events::WindowEventMonitor> events;
  // Without a monitor (a headless agent) the event flags are the agent's own.
  std::shared_ptr<macos::events::EventFlags> own_event_flags = std::make_shared<macos::events::EventFlags>();
  std::optional<base::Instant> own_dirty_taken_at;
  // Raised on the main thread by the screens' own change notices, where the desktop sends them.
  std::shared_ptr<std::atomic<bool>> displays_moved = std::make_shared<std::atomic<bool>>(false);
  updater::Updater updater;
  std::optional<macos::swipes::SwipeMonitor> swipe_monitor;
  std::optional<macos::keys::KeyMonitor> key_monitor;

  // Hotkeys and shortcuts.
  std::optional<hotkeys::Hotkeys> hotkeys;
  shortcuts::Shortcuts shortcuts;
  std::vector<WorkspaceId> managed_workspaces;
  live_shortcuts::HotkeyHold hotkey_hold = live_shortcuts::NotHeld{};
  std::optional<base::Instant> hold_started_at;
  std::optional<KeyMark> pending_key_press;
  std::optional<KeyMark> delivered_hotkey;
  // Deliveries a newer one displaced while their key report could still follow: the key
  // monitor may report a press after the next hotkey already came.
  std::vector<KeyMark> displaced_hotkeys;
  std::optional<base::Instant> hotkeys_reregistered_at;
  base::Instant layout_checked_at;
  std::optional<std::uint64_t> layout_changes_seen;  // `AgentContext::layout_changes` at the last check

  // Status shown to the user and the interface.
  std::optional<std::string> last_error;
  std::vector<WorkspaceId> active_workspaces;
  std::optional<RuntimeDebug> runtime_debug;
  bridge::UiLaunchAtLogin launch_at_login;
  std::uint64_t updater_generation = 0;
  bool dirty = true;

  // Modes and settings.
  bool automatic = false;
  bool accessibility = false;
  bool accessibility_prompted = false;
  base::Instant guide_shown_at;
  std::optional<base::Instant> accessibility_granted_at;
  bool hud = true;
  bool hover_focus = false;
  bool four_finger_swipe = false;
  bool pause_on_builtin_display = false;
  bool setup_in_progress = false;
  PendingSetup setup;
  bool resume_pending = false;
  std::uint8_t managed_displays = 0;  // 0 both, 1 main, 2 secondary
  std::optional<ExitIntent> exit;
  bool resume_after_exit = false;
  bool resume_requested = false;

  // Built-in display pause.
  bool paused_for_builtin_display = false;
  std::uint8_t builtin_only_checks = 0;
  std::optional<Topology> manual_resume_topology;
  bool recheck_displays = false;
  base::Instant displays_checked_at;

  // Automatic-tiling timers.
  std::optional<base::Instant> retile_at;
  base::Instant retile_sent_at;
  base::Instant last_activity_at;
  // The last reply left work behind: failed operations, an error, or an action whose effects
  // (a window memory taken by hand, say) the next retile completes. On a desktop of events
  // only such a reply keeps the cadence; a retile or a switch answered without failures ends
  // it (a switch asks for the cycle by its reply's retry time when it left work to it).
  bool work_left = true;
  // The command the worker runs is a retile or a switch to a numbered workspace: a reply
  // without failures leaves no work behind.
  bool complete_in_itself = false;
  // Monitors set by hand change without a notice: while the activity is fresh and no cadence
  // runs, the displays are read once a second against those the last command was sent with.
  std::optional<DisplayOutputs> outputs_sent;
  base::Instant outputs_read_at;
  std::optional<base::Instant> focus_settle_until;
  std::optional<base::Instant> quick_retile_until;
  std::optional<base::Instant> pointer_check_at;
  std::optional<model::AppInstanceId> frontmost;
  base::Instant frontmost_checked_at;
  std::optional<base::Instant> restore_retry_at;
  base::Instant probes_checked_at;
  // A periodic check is due in this tick: the others due within 500 ms run with it, so checks
  // armed at different moments fall into step and share their wakes.
  bool periodic_round = false;
  std::optional<probe::FileTime> config_stamp;

  // Input tracking.
  input::InputQueue input_queue;
  input::GestureTracker gesture;
  input::HoverTracker hover;
  bool button_was_down = false;

  base::Duration worker_stop_wait = WORKER_STOP_WAIT;

  platform::Services& services() const { return *context.services; }
  base::Clock& clock() const { return *context.clock; }
  base::Instant now() const { return context.clock->now(); }
};

// The shortest time between two ticks: an item that is due but cannot run yet (the worker
// is busy, the button is held) is looked at again after this long.
inline constexpr base::Duration TICK_PERIOD = std::chrono::milliseconds(25);

// The log text of a deep link: control characters and backslashes escaped, so that a
// link cannot start a line of its own in the log.
std::string escape_for_log(std::string_view text);

}  // namespace velloran::app::app_loop
