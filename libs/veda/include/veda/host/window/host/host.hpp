#pragma once
// The host of one framework window: the runtime behind its app bridge, the native window
// with its GPU surface, renderer and display link once created, the frame clock, and the
// host's answers to the event loop.
#include <veda/runtime/frame/clock.hpp>
#include <veda/runtime/frame/encoded.hpp>
#include <veda/runtime/frame/surface_stats.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host.hpp>
#include <veda/host/window/host/app.hpp>
#include <veda/host/window/host/window_script.hpp>
#include <veda/host/platform/macos/drop.hpp>
#include <veda/tooling/window/file_drop.hpp>
#include <veda/host/window/spec.hpp>
#include <veda/host/window/state/first_frame.hpp>
#include <veda/host/window/state/frame.hpp>
#include <veda/host/window/state/rest.hpp>
#include <veda/host/window/state/reveal.hpp>
#include <veda/host/window/surface/win.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace gpu {
class Instance;
}
namespace rivi_rodu::atlas {
class Atlas;
}
namespace veda::render {
class Gpu;
class Renderer;
}  // namespace veda::render
namespace veda::open_url::incoming {
class Listening;
}
namespace veda::tooling::trace {
class Trace;
}
namespace veda::native_menu::standard_macos {
class CommandView;
}
namespace veda::a11y {
struct Adapter;
}

namespace veda::window::host {
namespace draw {
class WindowFrame;
}
struct HostInput;
struct HostMenus;
struct HostCursor;

enum class ShowState : std::uint8_t { NotShown = 0, Shown = 1, Hidden = 2, Closed = 3 };

// The system's contrast (when asked), accent colours and scroll-bar style into the runtime;
// true when any changed.
bool read_system_preferences(runtime::RuntimeCore& core, bool contrast);
// The system's double-click interval and full keyboard access into the runtime.
void read_input_preferences(runtime::RuntimeCore& core);

// The process-wide counter of hides, so reopen finds the most recently hidden window.
std::uint64_t next_hide();

// What the host is built from besides its app bridge.
struct HostParts {
  std::string key;
  spec::WindowOptions options;
  tooling::args::Args args;
  HostWaker waker;
  std::shared_ptr<veda::app::requests::SharedCore> shared;
  std::function<void(const handle::WindowHandle&)> on_created_once;
  std::function<void(const handle::WindowHandle&)> on_created;
  std::function<void(const handle::WindowHandle&)> on_ready;
  frame::encoded::Sink reports;
  bool primary = true;
  bool open_inactive = false;
  bool show_at_start = true;
  // The app's hold on the incoming-URL inbox; the host drops it with itself.
  std::shared_ptr<open_url::incoming::Listening> listening;
};

// Where a host's pieces come from while their owners have not landed: the painter each new
// runtime gets, the GPU instance of new devices, and the clock of the host's instants.
struct Services {
  std::function<bool(runtime::RuntimeCore&, runtime::driver::AppDriver&)> painter;
  std::function<std::shared_ptr<gpu::Instance>()> instance;
  // Answers each surface creation; a text fails it (tests inject surface faults).
  std::function<std::optional<std::string>()> surface_fault;
  // The frame-report sink of hosts whose app names none.
  frame::encoded::Sink reports;
};
Services& services();

class Host final : public AnyHost {
 public:
  static std::unique_ptr<Host> from_app(std::unique_ptr<app::WindowApp> app, HostParts parts);
  ~Host() override;

  // AnyHost.
  void new_events(event_loop::Loop& loop, const event_loop::StartCause& cause) override;
  std::optional<base::Instant> wake_deadline() const override;
  // The light rest.
  std::optional<base::Instant> lenient_deadline() const override;
  void resumed(event_loop::Loop& loop) override;
  void user_event(event_loop::Loop& loop, WakeEvent event) override;
  bool owns(const event_loop::WindowId& window) const override;
  void window_event(event_loop::Loop& loop, const event_loop::WindowId& window,
                    const event_loop::WindowEvent& event) override;
  bool about_to_wait(event_loop::Loop& loop) override;
  void turn_ends(event_loop::Loop& loop, base::Instant now) override;
  bool finished() const override { return show_ == ShowState::Closed; }
  void terminate() override;
  void quit_hook() override;
  void vanish() override;
  void cancel_menus() override;
  bool keeps_loop() const override { return options_.keeps_loop; }
  std::optional<std::string> key() const override { return key_; }
  platform::reopen::Candidate reopen_candidate() const override;
  bool reopen_hook(event_loop::Loop& loop, bool has_visible_windows) override;
  void apply_pending(event_loop::Loop& loop) override;
  void reopen(event_loop::Loop& loop) override;

  // Creation and lifecycle.
  void create(event_loop::Loop& loop, bool activate);
  std::expected<void, std::string> try_create(event_loop::Loop& loop, bool activate);
  // One frame through the frame steps; forced for the synchronous redraws of a resize.
  void draw(event_loop::Loop& loop, bool forced = false);
  void shell(event_loop::Loop& loop);
  void close(event_loop::Loop& loop);
  void hide();
  void release();
  void give_up_surface(const std::string& error);
  // A frame that did not draw: when to try again, and what the runtime runs meanwhile.
  void missed_frame(event_loop::Loop& loop, frame::host_step::MissKind kind, bool stepped);
  // Steps the window's back-off and stops pacing when it says so.
  void backoff_step(surface::backoff::Event event);
  // The window's occlusion changed: a covered window does not draw; uncovered, it draws again.
  void set_cover(bool covered);
  // A frame of a window that is not shown or is covered: pacing stops, the runtime runs its
  // queued work without painting.
  void covered_frame(event_loop::Loop& loop);
  // Steps the rest state and gives memory back when it says so.
  void rest_step(const state::rest::Event& event);
  // A redraw request of the windowing layer: one frame, then the shell.
  void paint(event_loop::Loop& loop);
  // The native chrome as the spec and the runtime ask for it; true when the buttons sit on
  // the right.
  bool sync_chrome();
  void toggle_zoom();
  const state::rest::RestState& rest_state() const { return rest_; }
  bool settled() const { return settled_; }
  const std::optional<window_script::WindowScript>& script() const { return script_; }
  // Attaches the developer's window script when this window is the one that replays it.
  void attach_script(base::Instant now);
  // Replays what the script has due and prints its lines.
  void replay_script(base::Instant now);
  // The window's dragging destination, and the windowing layer's file events.
  void install_drop_target();
  void file_event(const event_loop::WindowEvent& event);
  // Hands the turn's file steps to the runtime; true when any was applied.
  bool apply_file_steps(event_loop::Loop& loop);
  bool dragging_files() const { return dragging_; }
  // Applies the runtime's window-frame request: animated with its spring, or at once. `now` in
  // runtime seconds.
  void take_frame_request(event_loop::Loop& loop, bool animate, double now);
  // Moves the window along its frame animation at runtime time t.
  void step_frame_anim(event_loop::Loop& loop, double t);
  bool frame_animating() const { return frame_anim_.has_value(); }
  // Ends a frame animation at its target at once, then syncs the origin.
  void land_frame(event_loop::Loop& loop);
  // Tells the runtime where the window's content now is on screen.
  void sync_origin(event_loop::Loop& loop);
  // Pointer moves, leaves, buttons and wheels reach the runtime in points.
  void pointer_event(const event_loop::WindowEvent& event);
  // Starts the platform drag of a drag-out the runtime asked for; its outcome comes back
  // through the runtime's inbox and a wake of this window. True when the runtime asked for one.
  bool begin_drag_out();
  // Shows the runtime's cursor on the window, as a focused window or not.
  void apply_cursor(bool focused);
  // Routes the standard menu commands the window's content view receives to its key handling.
  void hook_commands();
  // A key press or release the window's content view was sent, as the window reports keys.
  void command_key(const event_loop::WindowEvent& event) { key_event(event); }
  // Drag-outs that ended since the last drain go to the runtime; true when there were any.
  bool take_drag_outcomes();
  // Runs the title-bar action a primary press left in the runtime: 0 moves the window, 1 the
  // system's double-click action.
  void titlebar_action(std::uint8_t action);
  // Key presses and releases reach the runtime's key routing.
  void key_event(const event_loop::WindowEvent& event);
  // Hands the Fn-key changes seen since the last turn to the runtime as raw key observations.
  void fn_key();
  // A new modifier state; the runtime observes it before the key that changed it.
  void modifiers_event(std::uint32_t bits);
  // Composing and committed text of the window's input method.
  void ime_event(const ::platform::ui::ImeEvent& event);
  // After a stepped frame: the clipboard's pending work goes out, the input method follows the
  // focused field.
  void sync_platform();
  // Sends the runtime's pending clipboard work to the worker.
  void flush_clipboard();
  // Window focus: the runtime hears it, the input method follows it.
  void focus_event(bool focused);
  // Keeps the window's input method in step with the focused field's caret.
  void sync_ime(::platform::ui::WindowIme& ime, bool wanted);
  const HostInput& input() const { return *input_; }
  // The native window's input method; none without a window or where it has none.
  ::platform::ui::WindowIme* window_ime() const;
  std::optional<std::array<float, 2>> pointer() const { return pointer_; }
  void wind_down();
  // Shows the window as its effect list says; nothing for a closed window.
  void reveal(event_loop::Loop& loop, state::reveal::Kind kind, std::optional<std::string> text);
  // A launcher shows once a fresh frame of it reached the screen.
  void reveal_launcher(event_loop::Loop& loop);
  void window_request(event_loop::Loop& loop, const veda::app::requests::WindowRequest& request);
  // Pop-up menus and file dialogs: the runtime's queued requests open over the shown window,
  // and their answers come back through the drain.
  bool popup_open(bool shown);
  bool popup_answer();
  bool open_file_dialogs();
  bool dialog_answer();
  // Stops the shown menu and answers every pending menu and dialog as cancelled.
  void cancel_popups();
  // The scheduled menu tracks now; true when one ran.
  bool track_popup();
  const HostMenus& menus() const { return *menus_; }
  const a11y::Adapter* a11y() const { return a11y_.get(); }

  ShowState show_state() const { return show_; }
  std::uint64_t hide_seq() const { return hide_seq_; }
  std::uint64_t drawn_frames() const { return drawn_frames_; }
  const surface::Win* win() const { return win_.get(); }
  const std::shared_ptr<render::Gpu>& gpu() const { return gpu_; }
  const render::Renderer* renderer() const { return renderer_.get(); }
  const handle::WindowHandle& handle() const { return waker_.handle; }
  app::WindowApp& app() { return *app_; }
  frame::clock::FrameClock& clock() { return clock_; }
  const frame::surface_stats::SurfaceMeter& meter() const { return *meter_; }
  std::uint8_t replace_count() const { return replace_count_; }
  std::uint32_t shell_passes() const { return shell_passes_; }
  const state::first_frame::FirstFrame& gate() const { return gate_; }
  const std::shared_ptr<veda::app::requests::SharedCore>& shared() const { return shared_; }
  bool launcher() const { return options_.launcher; }
  std::optional<std::pair<float, float>> traffic_lights() const { return traffic_lights_; }

 private:
  friend class draw::WindowFrame;
  Host() = default;
  std::expected<void, std::string> attach_gpu(::platform::ui::Window& window);
  // Replaces the surface side in place; false when the frame cannot go on.
  bool replace_surface(event_loop::Loop& loop);
  // Applies the app's news; `from_wake` when an app wake started it.
  void drain(event_loop::Loop& loop, bool from_wake = false);
  // The pacing timer of a turn that woke for it: a timer frame, or the covered or hidden path.
  void timer_turn(event_loop::Loop& loop, base::Instant now);
  void set_live_visible(bool visible);
  // One idle text turn when one is owed; true while more is owed.
  bool idle_text();
  // The queued actions a window that is not shown must still run.
  void run_hidden_actions(event_loop::Loop& loop);
  void publish_shown();
  // The app's build ahead of a show; once built, its clipboard work goes out and its frame
  // request is taken. True when it built.
  bool build_for_show(event_loop::Loop& loop);
  // The place request, when there is one and a native window, and the origin after it.
  void place(event_loop::Loop& loop);
  void run_reveal_effect(event_loop::Loop& loop, const state::reveal::RevealEffect& effect,
                         std::optional<std::string>& text, state::reveal::Kind kind, bool& built);

  // The loop's clock once resumed; the epoch before.
  base::Instant clock_now() const { return clock_source_ ? clock_source_->now() : base::Instant{}; }

  // Owning fields, in the order a dropped host releases them.
  std::shared_ptr<open_url::incoming::Listening> listening_;
  // The frame trace of --trace with --native, from the first prepared frame until the close.
  std::unique_ptr<tooling::trace::Trace> trace_;
  // The present log a trace pairs its lines with: kept across re-creations of the window, whose
  // present clock it reads through the shared slot.
  std::shared_ptr<frame::present_time::Log> trace_log_;
  std::shared_ptr<std::weak_ptr<::platform::ui::Window>> present_window_ =
      std::make_shared<std::weak_ptr<::platform::ui::Window>>();
  std::shared_ptr<std::atomic<bool>> wake_pending_;
  std::optional<spec::PlaceRequest> placement_;
  HostWaker waker_;
  std::function<void(const handle::WindowHandle&)> on_created_once_;
  std::function<void(const handle::WindowHandle&)> on_created_;
  std::function<void(const handle::WindowHandle&)> on_ready_;
  std::optional<frame::encoded::FrameReports> reports_;
  tooling::args::Args args_;
  std::shared_ptr<veda::app::requests::SharedCore> shared_;
  std::unique_ptr<app::WindowApp> app_;
  std::shared_ptr<frame::surface_stats::SharedStats> stats_;
  std::unique_ptr<surface::Win> win_;
  std::shared_ptr<render::Gpu> gpu_;
  std::unique_ptr<render::Renderer> renderer_;
  std::shared_ptr<GpuCell> cell_;
  frame::clock::FrameClock clock_{base::Instant{}};
  std::unique_ptr<rivi_rodu::atlas::Atlas> spare_atlas_;
  Waker frame_waker_;
  std::unique_ptr<HostInput> input_;
  std::unique_ptr<HostMenus> menus_;
  std::unique_ptr<HostCursor> cursor_;
  // The window's content view as the standard menu commands reach it.
  std::shared_ptr<native_menu::standard_macos::CommandView> command_view_;
  std::unique_ptr<a11y::Adapter> a11y_;  // over the native window's view, while it exists

  // Plain state.
  std::unique_ptr<frame::surface_stats::SurfaceMeter> meter_;
  std::string key_;
  spec::WindowOptions options_;
  ShowState show_ = ShowState::NotShown;
  std::uint64_t hide_seq_ = 0;
  std::uint64_t drawn_frames_ = 0;
  std::uint64_t traced_frames_ = 0;
  base::Instant trace_start_{};
  bool trace_done_ = false;  // --frames N were traced: the window stops
  std::uint8_t replace_count_ = 0;
  std::uint32_t shell_passes_ = 0;
  state::first_frame::FirstFrame gate_;
  std::optional<std::array<float, 2>> pointer_;
  std::optional<std::pair<float, float>> traffic_lights_;  // where the chrome puts them, points
  std::uint8_t cover_ = 0;  // bit 0 covered, bit 1 occluded after being shown
  state::rest::RestState rest_;
  std::optional<window_script::WindowScript> script_;
  std::optional<platform::macos::drop::DropTarget> drop_target_;
  file_drop::FileDrop file_drop_;
  std::optional<std::array<float, 2>> drag_at_;
  bool dragging_ = false;
  std::optional<state::frame::FrameAnim> frame_anim_;
  bool timer_mark_ = false;  // a due pacing timer asked for the next redraw
  bool app_mark_ = false;    // this turn's app wake asked for it: a frame that may change no pixel
  std::uint8_t level_ = 0;   // 0 normal, 1 always on top
  bool started_ = false;
  bool primary_ = true;
  bool open_inactive_ = false;
  bool show_at_start_ = true;
  bool created_before_ = false;
  bool in_turn_ = false;
  bool settled_ = false;
  bool first_presented_ = false;
  const base::Clock* clock_source_ = nullptr;
};

}  // namespace veda::window::host
