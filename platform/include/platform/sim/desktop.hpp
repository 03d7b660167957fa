#pragma once
// The simulated desktop: an in-process, thread-safe model of the macOS window system
// that implements every platform interface. Time comes from a base::Clock, so tests
// drive delays and time-outs on virtual time.
#include <base/clock.hpp>
#include <platform/apps.hpp>
#include <platform/ax.hpp>
#include <platform/input.hpp>
#include <platform/screens.hpp>
#include <platform/services.hpp>
#include <platform/window_server.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sim {

// A window frame in global points, top-left origin, as Accessibility and the window
// server report it.
struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Frame&) const = default;
};

// How an application answers a batch attribute read.
enum class BatchMode {
  Normal,     // every attribute in its slot, failures as error values
  TimedOut,   // the call fails with CANNOT_COMPLETE
  Failure,    // the call fails with FAILURE
  NullArray,  // the call succeeds without an array
  Short,      // one value too few
  Long,       // one value too many
};

// Scripted answers of a window to writes.
struct WindowBehaviour {
  std::optional<ax::Size> min_size;          // sizes below it are clamped up
  bool refuse_size = false;                  // size writes leave the size as it is
  std::uint32_t ignored_size_writes = 0;     // this many size writes succeed without effect
  ax::AXError refuse_error = ax::SUCCESS;    // what a refused size write answers
  std::optional<base::Duration> bounce_after;  // a write is undone this long after it
  std::optional<base::Duration> settle_after;  // the window server sees a write this long after it
  bool position_settable = true;
  bool size_settable = true;
};

struct WindowSpec {
  std::optional<std::uint32_t> number;  // absent: a sheet or another window without a number
  std::string role = "AXWindow";
  std::string subrole = "AXStandardWindow";
  std::optional<std::string> title;
  std::optional<std::string> document;
  std::optional<std::string> identifier;
  Frame frame;
  std::int64_t layer = 0;
  double alpha = 1.0;
  bool minimized = false;
  bool full_screen = false;
  bool other_desktop = false;  // on another desktop: neither on screen nor in the app's window list
  bool modal = false;
  bool accessible = true;      // false: only the window server knows it (menus, panels of the system)
  bool close_button = true;
  std::optional<bool> full_screen_button = true;  // absent: no button; else whether enabled
  std::optional<bool> zoom_button = true;
  std::optional<bool> minimize_button = true;
  bool cancel_button = false;
  bool default_button = false;
  std::vector<std::string> tabs;  // native tabs, the shown one first
  WindowBehaviour behaviour;
  // Single attributes answered as given; an ErrorValue makes the read fail with its code.
  std::map<std::string, ax::Value> attributes;
};

struct MenuItemSpec {
  std::optional<std::string> identifier;
  std::optional<std::string> title;
  std::optional<bool> enabled = true;  // absent: the item has no "AXEnabled"
  bool splits_tab = false;             // pressing it moves the focused window's tab to a new window
};

struct MenuSpec {
  std::string title;
  std::vector<MenuItemSpec> items;
  bool unreadable = false;  // its children cannot be read
};

enum class Policy { Regular, Accessory, Prohibited };

struct AppSpec {
  std::int32_t pid = 0;
  std::optional<double> launch_date;  // seconds since 1970; absent: only the process start time
  std::optional<cg::ProcessStartTime> process_start;
  std::optional<std::string> bundle_id;
  std::string name;
  apps::ActivationPolicy policy = apps::ActivationPolicy::Regular;
  bool hidden = false;
  bool hangs = false;  // every Accessibility call costs the time-out and fails CANNOT_COMPLETE
  bool refuses_observers = false;
  bool enhanced_user_interface = false;
  bool unlisted = false;  // left out of the running-applications list, found by pid only
  BatchMode batch = BatchMode::Normal;
  std::vector<WindowSpec> windows;  // front to back
  std::optional<std::uint32_t> focused;  // window number
  std::vector<MenuSpec> menus;
  std::map<std::string, ax::Value> attributes;  // overrides on the application element
};

struct DisplaySpec {
  std::uint32_t number = 1;
  bool has_number = true;  // false: the screen carries no display number
  std::optional<std::string> uuid;
  std::string name;
  screens::AppKitRect frame;
  screens::AppKitRect visible_frame;
  double backing_scale = 2.0;
  bool built_in = false;
};

// A whole desktop: displays in the system's order, applications in launch order.
struct Scenario {
  std::vector<DisplaySpec> displays;
  std::vector<AppSpec> apps;
  std::int32_t own_pid = 1;
  bool trusted = true;
  std::optional<std::int32_t> frontmost;
};

// Reads a scenario from JSON text; the error names the offending field. The form:
//   {"displays": [{"number", "uuid"?, "name", "frame": {x, y, width, height},
//                  "visible_frame"?, "backing_scale"?, "built_in"?, "has_number"?}],   AppKit coordinates
//    "apps": [{"pid", "launch_date"? (seconds), "process_start"? {seconds, microseconds},
//              "bundle_id"?, "name"?, "policy"? ("regular" | "accessory" | "prohibited"),
//              "hidden"?, "hangs"?, "refuses_observers"?, "enhanced_user_interface"?,
//              "batch"? ("normal" | "timed_out" | "failure" | "null_array" | "short" | "long"),
//              "focused"? (window number), "attributes"?,
//              "menus"?: [{"title", "unreadable"?, "items": [{"identifier"?, "title"?, "enabled"?
//                          (null: no such attribute), "splits_tab"?}]}],
//              "windows"?: [{"number"?, "frame" (top-left points), "title"?, "document"?, "identifier"?,
//                            "role"?, "subrole"?, "layer"?, "alpha"?, "minimized"?, "full_screen"?,
//                            "other_desktop"?, "modal"?, "accessible"?, "close_button"?,
//                            "full_screen_button"?, "zoom_button"?, "minimize_button"? (null: none,
//                            else enabled), "cancel_button"?, "default_button"?, "tabs"?,
//                            "behaviour"? {"min_size"? {width, height}, "refuse_size"?, "refuse_error"?,
//                            "bounce_after_ms"?, "settle_after_ms"?, "position_settable"?,
//                            "size_settable"?}, "attributes"?}]}],                  front to back
//    "own_pid"?, "trusted"?, "frontmost"?}
// "attributes" map attribute names to a text, boolean, number, null or {"error": code}.
std::expected<Scenario, std::string> parse_scenario(std::string_view json_text);
std::expected<Scenario, std::string> load_scenario(const std::filesystem::path& path);

// A window's identity inside the desktop (windows need not have a number).
using WindowKey = std::uint64_t;

// What the desktop knows of one window right now.
struct WindowState {
  WindowKey key = 0;
  std::int32_t pid = 0;
  std::optional<std::uint32_t> number;
  std::optional<std::string> title;
  Frame ax_frame;      // what Accessibility reports
  Frame server_frame;  // what the window server reports (may lag)
  bool minimized = false;
  bool full_screen = false;
  bool other_desktop = false;
  std::vector<std::string> tabs;
};

// One action performed through Accessibility.
struct ActionRecord {
  std::int32_t pid = 0;
  std::string element;  // "window 12", "menu item Window/2"...
  std::string action;
};

class Desktop final : public ax::Accessibility,
                      public cg::WindowServer,
                      public apps::Registry,
                      public screens::Screens,
                      public cg::InputState {
 public:
  explicit Desktop(base::Clock& clock, std::int32_t own_pid = 1);
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Builds the scenario's displays and applications (on an empty desktop).
  void load(const Scenario& scenario);
  Services services() { return Services{*this, *this, *this, *this, *this}; }
  base::Clock& clock() const { return clock_; }

  // --- applications
  void launch(const AppSpec& app);
  // The application quits: its windows go, its elements become invalid.
  void quit(std::int32_t pid);
  // The pid is taken by a new process: the old application quits, the new one launches.
  void reuse_pid(const AppSpec& replacement);
  void set_hidden(std::int32_t pid, bool hidden);
  void set_hangs(std::int32_t pid, bool hangs);
  void set_batch_mode(std::int32_t pid, BatchMode mode);
  void set_policy(std::int32_t pid, apps::ActivationPolicy policy);
  void set_app_attribute(std::int32_t pid, const std::string& attribute, ax::Value value);
  bool enhanced_user_interface(std::int32_t pid) const;
  // The user moves to another desktop.
  void change_space();

  // --- windows
  WindowKey open_window(std::int32_t pid, const WindowSpec& window);
  void close_window(WindowKey key);
  std::optional<WindowKey> window_key(std::uint32_t number) const;
  std::optional<WindowState> window(WindowKey key) const;
  std::vector<WindowState> windows_of(std::int32_t pid) const;
  // The application moves its own window (both frames at once).
  void set_window_frame(WindowKey key, Frame frame);
  void set_minimized(WindowKey key, bool minimized);
  void set_other_desktop(WindowKey key, bool other);
  void set_title(WindowKey key, std::optional<std::string> title);
  void set_focused_window(std::int32_t pid, std::optional<WindowKey> key);
  void set_window_behaviour(WindowKey key, const WindowBehaviour& behaviour);
  void set_window_attribute(WindowKey key, const std::string& attribute, ax::Value value);
  void clear_window_attribute(WindowKey key, const std::string& attribute);
  // The element of the window, as the application's window list hands it out.
  ax::Element window_element(WindowKey key) const;

  // --- screens
  void plug_display(const DisplaySpec& display);
  void unplug_display(std::uint32_t number);
  // Moves or resizes a display (AppKit coordinates).
  void set_display_frames(std::uint32_t number, screens::AppKitRect frame, screens::AppKitRect visible_frame);
  // Overrides the main-thread test (absent: the real test).
  void set_main_thread_override(std::optional<bool> on_main);
  void set_online_display_error(std::optional<screens::CGError> error);

  // --- input (both event-source states see the same input)
  void move_pointer(cg::Location location);
  // No event can be made: the pointer location is unknown.
  void set_pointer_unavailable(bool unavailable);
  // A button goes down or up; a press stamps the button's last mouse-down.
  void set_button(cg::MouseButton button, bool down);
  // Warps fail (the pointer stays) while this is set.
  void set_warp_fails(bool fails);
  // A key press stamps the last key-down.
  void press_key();
  // New modifier flags stamp the last flags change.
  void set_flags(std::uint64_t flags);

  // --- switches of the services
  void set_trusted(bool trusted);
  void set_get_window_available(bool available);
  void set_value_boxing_fails(bool fails);
  void set_window_list_available(bool available);
  // An entry placed in front of every window list as given, malformed or not.
  void add_raw_window_entry(const cg::WindowInfo& entry);
  void clear_raw_window_entries();

  // --- what happened
  std::uint64_t ax_call_count() const;
  std::vector<ActionRecord> actions() const;
  // Every pointer warp asked for, in order, whether or not it moved the pointer.
  std::vector<cg::Location> warps() const;
  // Prompts shown by the trust check.
  int trust_prompts() const;

  // --- ax::Accessibility
  bool is_process_trusted() override;
  bool is_process_trusted_with_options(bool prompt) override;
  ax::Element create_application(std::int32_t pid) override;
  ax::Element create_system_wide() override;
  ax::AXError set_messaging_timeout(const ax::Element& element, float seconds) override;
  std::expected<ax::Value, ax::AXError> copy_attribute_value(const ax::Element& element,
                                                             std::string_view attribute) override;
  ax::BatchResult copy_multiple_attribute_values(const ax::Element& element, std::span<const std::string> attributes,
                                                 std::uint32_t options) override;
  std::expected<bool, ax::AXError> is_attribute_settable(const ax::Element& element,
                                                         std::string_view attribute) override;
  ax::AXError set_attribute_value(const ax::Element& element, std::string_view attribute,
                                  const ax::Value& value) override;
  ax::AXError perform_action(const ax::Element& element, std::string_view action) override;
  std::optional<ax::Value> create_point_value(ax::Point point) override;
  std::optional<ax::Value> create_size_value(ax::Size size) override;
  ax::GetWindowFunction find_get_window_function() override;
  std::expected<ax::ObserverRef, ax::AXError> observer_create(std::int32_t pid, ax::ObserverCallback callback) override;
  ax::AXError observer_add_notification(const ax::ObserverRef& observer, const ax::Element& element,
                                        std::string_view notification, void* refcon) override;
  ax::AXError observer_remove_notification(const ax::ObserverRef& observer, const ax::Element& element,
                                           std::string_view notification) override;
  std::shared_ptr<ax::RunLoopSource> observer_run_loop_source(const ax::ObserverRef& observer) override;

  // --- cg::WindowServer
  std::optional<std::vector<cg::WindowInfo>> copy_window_info(std::uint32_t options, std::uint32_t relative_to) override;
  std::optional<cg::ProcessStartTime> process_start_time(std::int32_t pid) override;

  // --- apps::Registry
  std::vector<apps::RunningApplication> running_applications() override;
  std::optional<apps::RunningApplication> running_application_with_pid(std::int32_t pid) override;
  std::optional<apps::RunningApplication> frontmost_application() override;
  bool activate(std::int32_t pid) override;
  bool terminate(std::int32_t pid) override;
  std::int32_t own_pid() override;
  apps::ObserverToken add_observer(apps::NotificationCallback callback) override;
  void remove_observer(apps::ObserverToken token) override;

  // --- cg::InputState
  std::optional<cg::Location> pointer_location() override;
  bool button_state(cg::EventSourceState state, cg::MouseButton button) override;
  double seconds_since_last_event_type(cg::EventSourceState state, cg::EventType type) override;
  std::uint64_t flags_state(cg::EventSourceState state) override;
  bool warp_pointer(cg::Location location) override;

  // --- screens::Screens
  bool on_main_thread() override;
  std::vector<screens::Screen> screens() override;
  std::optional<std::string> display_uuid(std::uint32_t display) override;
  std::expected<std::uint32_t, screens::CGError> online_display_count() override;
  std::expected<std::vector<std::uint32_t>, screens::CGError> online_display_list(std::uint32_t capacity) override;
  bool display_is_builtin(std::uint32_t display) override;
  // Plugging, unplugging and moving a display report themselves.
  bool watch_changes(std::function<void()> changed) override;

  struct Core;

 private:
  void launch_quietly(const AppSpec& app);
  void notify(apps::Notification notification, const std::optional<apps::RunningApplication>& app);

  base::Clock& clock_;
  std::shared_ptr<Core> core_;
  screens::ScreenChanges screen_changes_;
  std::mutex observers_mutex_;
  std::map<apps::ObserverToken, std::shared_ptr<apps::NotificationCallback>> app_observers_;
  apps::ObserverToken next_token_ = 1;
};

// The default messaging time-out of an element that has none of its own.
inline constexpr float DEFAULT_MESSAGING_TIMEOUT = 6.0f;

}  // namespace platform::sim
