#pragma once
// The simulated UI loop: a virtual clock, injected window events, screens as records, manual
// or paced vsync ticks with injectable error codes, and per-window occlusion and layer
// records. Turns run without waiting for real: a wait jumps the clock to the next thing due.
#include <platform/ui/cursor.hpp>
#include <platform/ui/drag.hpp>
#include <platform/ui/loop.hpp>
#include <platform/ui/materials.hpp>
#include <platform/ui/popup.hpp>
#include <platform/ui/sim_chrome.hpp>
#include <platform/ui/vsync.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::ui::sim {

class SimLoop;

// The process's cursors, each call noted: "system 1", "make 2x2", "image 1", "release 1".
class SimCursors final : public cursor::Cursors {
 public:
  void set_system(cursor::Kind kind) override;
  std::expected<cursor::Handle, std::string> make_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t hot_x,
                                                        std::uint32_t hot_y) override;
  void set_image(cursor::Handle cursor) override;
  void release_image(cursor::Handle cursor) override;

  std::vector<std::string> calls;
  std::optional<std::string> fail_make;  // the next image cursor cannot be made

 private:
  cursor::Handle next_ = 1;
};

// A window's pop-up menus, chosen from as the test scripts it.
class SimPopups final : public popup::Tracker {
 public:
  struct Shown {
    popup::Menu menu;
    std::optional<std::size_t> selected;
    double x = 0;
    double y = 0;
  };
  popup::Tracked track(const popup::Menu& menu, std::optional<std::size_t> selected, double x, double y) override;
  void cancel_tracking() override {
    ++cancels;
    cancelled_ = true;
  }

  // Test controls: the answers of the next tracks in order (none left: the menu is dismissed),
  // and what happens while a menu is open.
  std::deque<popup::Tracked> script;
  std::function<void()> while_tracking;
  std::vector<Shown> shown;
  int cancels = 0;

 private:
  bool cancelled_ = false;
};

// Drawables of a simulated window: presents wait until the test lets them reach the screen.
class SimDrawables final : public Drawables {
 public:
  explicit SimDrawables(const base::Clock& clock) : clock_(&clock) {}
  void set_hook(std::function<std::function<void(double)>()> hook) override { hook_ = std::move(hook); }
  void next_drawable() override;
  // Virtual-clock seconds.
  double media_now() const override { return static_cast<double>(clock_->now().nanos) / 1e9; }

  // Test controls: the drawables handed out so far reach the screen at media time `t` (0:
  // discarded); their handlers run on another thread, which is joined.
  void present_pending(double t);
  bool hooked() const { return static_cast<bool>(hook_); }
  std::size_t pending() const { return pending_.size(); }
  std::uint32_t handed_out = 0;

 private:
  const base::Clock* clock_;
  std::function<std::function<void(double)>()> hook_;
  std::vector<std::function<void(double)>> pending_;
};

// A simulated window's input method: what the host asked of it, in order.
class SimIme final : public WindowIme {
 public:
  void set_allowed(bool allowed) override {
    this->allowed = allowed;
    calls.push_back(allowed ? "allowed" : "not allowed");
  }
  void set_cursor_area(const std::array<float, 4>& area) override {
    this->area = area;
    calls.push_back("area");
  }
  void discard_marked_text() override {
    calls.push_back("discard");
    marked = false;
  }
  void set_option_as_alt(OptionAsAlt mode) override { option_ = mode; }
  OptionAsAlt option_as_alt() const override { return option_; }
  bool has_marked_text() const override { return marked; }
  bool set_text_input_client(std::shared_ptr<TextInputClient> client) override {
    client_ = std::move(client);
    ++client_sets;
    return true;
  }
  TextInputClient* text_input_client() const override { return client_.get(); }

  // Test controls: the view as an input method works in it. `own` is the view's own handling
  // (the events it reports, run by the test); without a client it runs alone.
  void key_down(const ViewKey& key, const std::function<void()>& own) {
    if (client_) client_->key_down(key, own);
    else own();
  }
  // Inserted text ends any composition.
  void insert_text(const InputText& text, const std::function<void()>& own) {
    const bool was_marked = marked;
    marked = false;
    if (client_) client_->insert_text(text, was_marked, own);
    else own();
  }
  void set_marked_text(const InputText& text, TextRange replacement, const std::function<void()>& own) {
    if (client_) client_->marked_text(text, replacement);
    marked = !text.text.empty();
    own();
  }
  TextRange selected_range() const {
    return client_ ? client_->selected_range(marked) : TextRange{TEXT_NOT_FOUND, 0};
  }
  std::optional<std::string> substring(TextRange proposed, TextRange* actual) const {
    return client_ ? client_->substring(proposed, actual) : std::nullopt;
  }

  bool allowed = true;  // as the window server starts a window
  bool marked = false;
  std::array<float, 4> area{};
  std::vector<std::string> calls;
  std::uint32_t client_sets = 0;

 private:
  OptionAsAlt option_{};  // None; X11 defines None as a macro
  std::shared_ptr<TextInputClient> client_;
};

// One simulated window.
class SimWindow final : public Window {
 public:
  SimWindow(SimLoop& loop, WindowId id, const WindowAttributes& attributes, const Monitor& monitor);

  WindowId id() const override { return id_; }
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return size_; }
  double scale_factor() const override { return scale_; }
  screens::AppKitRect frame() const override { return frame_; }
  void set_frame(const screens::AppKitRect& frame) override;
  void set_visible(bool visible) override;
  bool is_visible() const override { return visible_; }
  void focus() override { focused_ = true; }
  bool has_focus() const override { return focused_; }
  bool is_minimized() const override { return minimized_; }
  void set_minimized(bool minimized) override {
    minimized_ = minimized;
    if (on_set_minimized) on_set_minimized(*this);
  }
  void set_title(const std::string& title) override { title_ = title; }
  std::string title() const override { return title_; }
  void request_redraw() override { redraw_ = true; }
  std::uint32_t occlusion() const override;
  std::optional<Monitor> current_monitor() const override { return monitor_; }
  SurfaceHandle surface_handle() const override { return {}; }
  std::uint64_t window_number() const override { return id_.value; }
  Layer* layer() override { return &layer_; }
  Drawables* drawables() override { return reports_presents ? &drawables_ : nullptr; }
  // Test control: false makes the window's surface one that reports no present times.
  bool reports_presents = true;
  WindowIme* ime() override { return &ime_; }
  SimIme& sim_ime() { return ime_; }
  // Test control: material views as the macOS window server has them; none by default, as
  // on the Linux desktop.
  std::unique_ptr<RecordingMaterialViews> material_views;
  MaterialViews* materials() override { return material_views.get(); }
  // Drags out of the window, in order; a test ends one through its source.
  struct Dragging {
    std::vector<drag::SourceItem> items;
    std::shared_ptr<drag::DraggingSource> source;
  };
  std::expected<void, std::string> begin_dragging(const std::vector<drag::SourceItem>& items,
                                                  std::shared_ptr<drag::DraggingSource> source) override {
    if (drag_error) return std::unexpected(*drag_error);
    draggings.push_back({items, std::move(source)});
    return {};
  }
  std::vector<Dragging> draggings;
  std::optional<std::string> drag_error;
  // An in-process view, as on the Linux desktop.
  std::shared_ptr<accessibility_serving::View> accessibility_view() override;
  bool reports_flag_changes() const override { return true; }
  SimDrawables& sim_drawables() { return drawables_; }
  bool in_live_resize() const override { return live_resize; }
  std::uint64_t observe_live_resize_end(std::function<void()> ended) override {
    live_end_observers_[next_observer_] = std::move(ended);
    return next_observer_++;
  }
  void unobserve_live_resize_end(std::uint64_t token) override { live_end_observers_.erase(token); }
  // Test control: the user lets go of the window's edge.
  void end_live_resize() {
    live_resize = false;
    auto observers = live_end_observers_;
    for (auto& [token, ended] : observers) ended();
  }
  std::size_t live_end_observers() const { return live_end_observers_.size(); }
  void set_has_shadow(bool on) override { settings.shadow = on; }
  void set_window_level(std::int32_t level) override { settings.level = level; }
  void set_collection_behavior(std::uint64_t bits) override { settings.collection_behavior = bits; }
  void set_sharing_type(std::uint8_t type) override { settings.sharing_type = type; }
  std::expected<void, std::string> set_cursor_hittest(bool hits) override {
    if (hittest_error) return std::unexpected(*hittest_error);
    cursor_hittest = hits;
    return {};
  }
  chrome::Chrome* chrome() override { return &chrome_; }
  SimChrome& sim_chrome() { return chrome_; }
  popup::Tracker* popup_tracker() override { return &popups; }
  SimPopups popups;
  void set_level(std::uint8_t level) override { this->level = level; }
  bool begin_move() override {
    ++moves_begun;
    return true;
  }
  bool hook_content_view(std::function<void(const std::string&)> command) override {
    ++content_view_hooks;
    content_view_command = std::move(command);
    return true;
  }
  // A standard command the menus send to the content view; false when nothing is hooked.
  bool send_command(const std::string& selector) {
    if (!content_view_command) return false;
    content_view_command(selector);
    return true;
  }
  std::function<void(const std::string&)> content_view_command;
  std::uint32_t content_view_hooks = 0;
  bool is_full_screen() const override { return (chrome_.style & chrome::STYLE_FULL_SCREEN) != 0; }
  // The transition is at once: the style bit flips, the title bar lays out again, observers hear it.
  std::expected<void, std::string> set_full_screen(bool on) override;
  std::uint64_t observe_full_screen(std::function<void(bool)> changed) override {
    full_screen_observers_[next_observer_] = std::move(changed);
    return next_observer_++;
  }
  void unobserve_full_screen(std::uint64_t token) override { full_screen_observers_.erase(token); }
  std::size_t full_screen_observers() const { return full_screen_observers_.size(); }

  // Test controls.
  void set_occluded(bool occluded) { occluded_ = occluded; }
  void set_monitor(std::optional<Monitor> monitor) { monitor_ = std::move(monitor); }
  bool take_redraw() { return std::exchange(redraw_, false); }
  bool redraw_pending() const { return redraw_; }
  const WindowAttributes& attributes() const { return attributes_; }
  std::uint32_t set_frame_calls = 0;
  std::uint8_t level = 1;
  std::uint32_t moves_begun = 0;
  std::function<void(SimWindow&)> on_set_minimized;  // what the app does when its window minimizes
  bool closed = false;  // the app dropped it
  bool live_resize = false;
  WindowSettings settings;  // the last value of each setting the host gave
  bool cursor_hittest = true;
  std::optional<std::string> hittest_error;

 private:
  SimLoop& loop_;
  WindowId id_;
  WindowAttributes attributes_;
  std::optional<Monitor> monitor_;
  std::pair<std::uint32_t, std::uint32_t> size_;
  double scale_ = 1;
  screens::AppKitRect frame_;
  std::string title_;
  bool visible_ = false;
  bool focused_ = false;
  bool minimized_ = false;
  bool occluded_ = false;
  bool redraw_ = false;
  Layer layer_;
  SimDrawables drawables_;
  SimIme ime_;
  std::shared_ptr<accessibility_serving::View> a11y_view_;
  SimChrome chrome_;
  std::map<std::uint64_t, std::function<void(bool)>> full_screen_observers_;
  std::map<std::uint64_t, std::function<void()>> live_end_observers_;
  std::uint64_t next_observer_ = 1;
};

// Simulated display links on the loop's virtual clock; host time is the clock's nanoseconds.
class SimVsync final : public Vsync {
 public:
  explicit SimVsync(const base::Clock& clock) : clock_(clock) {}

  std::unique_ptr<VsyncLink> create(CVReturn& error) override;
  std::uint64_t host_time() const override { return static_cast<std::uint64_t>(clock_.now().nanos); }
  double host_frequency() const override { return 1e9; }
  bool is_builtin(std::uint32_t display) const override { return builtin && *builtin == display; }
  std::optional<bool> low_power_mode() const override { return low_power; }

  // Calls every running link's callback with a stamp for the vsync one period ahead.
  void tick_all();
  // The earliest next paced tick of a running link, when the loop paces them.
  std::optional<base::Instant> next_tick() const;
  void run_due(base::Instant now);

  // Test controls: error codes of the next calls (0: succeed), the period every new link
  // reports, the built-in display and Low Power Mode.
  CVReturn fail_create = CV_SUCCESS;
  CVReturn fail_callback = CV_SUCCESS;
  CVReturn fail_start = CV_SUCCESS;
  CVTime period{1, 60, false};
  std::optional<std::uint32_t> builtin;
  std::optional<bool> low_power;
  bool paced = true;  // the loop ticks running links at their period
  std::uint64_t creates = 0;
  std::uint64_t ticks = 0;

  struct State;

 private:
  friend class SimLink;
  const base::Clock& clock_;
  std::vector<std::weak_ptr<State>> links_;
};

class SimLoop final : public EventLoop {
 public:
  explicit SimLoop(std::vector<Monitor> monitors = {default_monitor()});
  ~SimLoop() override;

  static Monitor default_monitor();

  // Loop.
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  ControlFlow control_flow() const override { return flow_; }
  void exit() override { exit_ = true; }
  bool exiting() const override { return exit_; }
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override;
  std::vector<Monitor> monitors() const override { return monitors_; }
  std::optional<Monitor> primary_monitor() const override;
  std::shared_ptr<Proxy> proxy() override;
  const base::Clock& clock() const override { return clock_; }
  std::expected<void, std::string> run(Handler& handler) override;
  cursor::Cursors* cursors() override { return &cursors_; }
  SimCursors& sim_cursors() { return cursors_; }

  // Controls.
  base::VirtualClock& virtual_clock() { return clock_; }
  SimVsync& vsync() { return vsync_; }
  // Runs `action` on the loop's thread once the clock reaches `at`.
  void at(base::Instant at, std::function<void(SimLoop&)> action);
  // Delivered in the next turn, after the user events posted before it.
  void inject(WindowId window, WindowEvent event);
  // A run that has not exited by then ends there.
  void set_horizon(base::Instant horizon) { horizon_ = horizon; }
  // Runs on every window the loop makes, before the caller sees it.
  std::function<void(SimWindow&)> on_window_created;
  // The next window creation fails with this text.
  std::optional<std::string> fail_next_window;
  std::vector<std::shared_ptr<SimWindow>> windows() const;
  std::uint64_t turns() const { return turns_; }
  std::uint64_t user_events() const { return user_events_; }
  bool reached_horizon() const { return reached_horizon_; }
  void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }

  struct Queue;

 private:
  struct Timed {
    base::Instant at;
    std::uint64_t seq = 0;
    std::function<void(SimLoop&)> action;
  };
  bool deliver(Handler& handler);

  base::VirtualClock clock_;
  SimVsync vsync_{clock_};
  SimCursors cursors_;
  std::vector<Monitor> monitors_;
  ControlFlow flow_;
  bool exit_ = false;
  bool ran_ = false;
  bool reached_horizon_ = false;
  base::Instant horizon_;
  std::uint64_t turns_ = 0;
  std::uint64_t user_events_ = 0;
  std::uint64_t next_window_ = 1;
  std::uint64_t timed_seq_ = 0;
  std::vector<Timed> timed_;
  std::vector<std::weak_ptr<SimWindow>> windows_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace platform::ui::sim
