#pragma once
// The X11 desktop's shared state: a connection per calling thread, what never changes about
// a window (its process and class), the event reader that feeds observers, and the services.
#include "x11/connection.hpp"
#include "x11/windows.hpp"

#include <platform/x11/desktop.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::x11 {

enum class ElementKind : std::uint8_t { SystemWide, Application, Window, Button };
enum class ButtonKind : std::uint8_t { Close, FullScreen, Zoom, Minimize };

struct XElement final : ax::ElementObject {
  ElementKind kind = ElementKind::SystemWide;
  std::int32_t pid = 0;
  xcb_window_t window = 0;
  ButtonKind button = ButtonKind::Close;
  std::atomic<float> timeout{-1.0f};  // below 0: the system-wide default
};
XElement* as_x(const ax::Element& e);

// What a window's owner says once: its process and class.
struct Owner {
  std::int32_t pid = 0;  // 0: none found
  std::optional<WmClass> klass;
  std::chrono::steady_clock::time_point alive_at;  // when the process was last seen running
};

struct AppInfo {
  std::int32_t pid = 0;
  std::optional<double> launch_date;
  std::optional<std::string> bundle_id;
  std::string name;
};

// The managed windows with their owners, bottom to top.
struct ClientList {
  RootFacts root;
  std::vector<xcb_window_t> windows;
  std::vector<std::int32_t> pids;
};

class Session;

// One observer: the registrations of one pid, and its queue.
struct XObserver;
struct XSource final : ax::RunLoopSource {
  std::size_t dispatch_pending() override;
  std::size_t pending() const override;
  bool set_signal(std::function<void()> signal) override;

  struct Queued {
    ax::Element element;
    std::string notification;
    void* refcon = nullptr;
  };
  mutable std::mutex mutex;
  std::deque<Queued> queue;
  std::function<void()> signal;
  std::weak_ptr<XObserver> observer;
};

struct XObserver final : ax::Observer {
  struct Registration {
    xcb_window_t window = 0;  // 0: the application element
    std::string notification;
    void* refcon = nullptr;
  };
  std::int32_t pid = 0;
  ax::ObserverCallback callback;
  std::shared_ptr<XSource> source = std::make_shared<XSource>();
  std::mutex mutex;
  std::vector<Registration> registrations;
};

class Session final : public Desktop,
                      public ax::Accessibility,
                      public cg::WindowServer,
                      public apps::Registry,
                      public screens::Screens {
 public:
  Session(std::string display, std::unique_ptr<Connection> first);
  ~Session() override;

  // Desktop
  ax::Accessibility& accessibility() override { return *this; }
  cg::WindowServer& window_list() override { return *this; }
  apps::Registry& registry() override { return *this; }
  screens::Screens& displays() override { return *this; }
  void on_connection_lost(std::function<void()> callback) override;
  bool connection_lost() const override { return lost_.load(); }
  std::optional<std::string> window_manager_name() override;
  bool terminate_window_manager(std::string_view name, std::string_view executable) override;

  // Accessibility
  bool is_process_trusted() override { return !lost_.load(); }
  bool is_process_trusted_with_options(bool) override { return !lost_.load(); }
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
  std::vector<ax::AXError> set_positions(std::span<const PositionWrite> writes) override;
  std::vector<FrameAnswer> set_frames(std::span<const FrameWrite> writes) override;
  std::vector<ax::BatchResult> copy_attribute_values_of(std::span<const ax::Element> elements,
                                                        std::span<const std::string> attributes,
                                                        std::uint32_t options) override;
  std::optional<ax::Value> create_point_value(ax::Point point) override { return ax::Value(point); }
  std::optional<ax::Value> create_size_value(ax::Size size) override { return ax::Value(size); }
  ax::GetWindowFunction find_get_window_function() override;
  std::expected<ax::ObserverRef, ax::AXError> observer_create(std::int32_t pid, ax::ObserverCallback callback) override;
  ax::AXError observer_add_notification(const ax::ObserverRef& observer, const ax::Element& element,
                                        std::string_view notification, void* refcon) override;
  ax::AXError observer_remove_notification(const ax::ObserverRef& observer, const ax::Element& element,
                                           std::string_view notification) override;
  std::shared_ptr<ax::RunLoopSource> observer_run_loop_source(const ax::ObserverRef& observer) override;

  // WindowServer
  std::optional<std::vector<cg::WindowInfo>> copy_window_info(std::uint32_t options,
                                                              std::uint32_t relative_to) override;
  std::optional<cg::ProcessStartTime> process_start_time(std::int32_t pid) override;

  // Registry
  std::vector<apps::RunningApplication> running_applications() override;
  std::optional<apps::RunningApplication> running_application_with_pid(std::int32_t pid) override;
  std::optional<apps::RunningApplication> frontmost_application() override;
  bool await_front(std::int32_t pid, std::chrono::milliseconds bound) override;
  bool activate(std::int32_t pid) override;
  bool terminate(std::int32_t pid) override;
  std::int32_t own_pid() override;
  std::optional<apps::WindowIcon> window_icon(std::int32_t pid, std::uint32_t edge) override;
  apps::ObserverToken add_observer(apps::NotificationCallback callback) override;
  void remove_observer(apps::ObserverToken token) override;

  // Screens
  bool on_main_thread() override { return screens::is_process_main_thread(); }
  std::vector<screens::Screen> screens() override;
  std::optional<std::string> display_uuid(std::uint32_t display) override;
  std::expected<std::uint32_t, screens::CGError> online_display_count() override;
  std::expected<std::vector<std::uint32_t>, screens::CGError> online_display_list(std::uint32_t capacity) override;
  bool display_is_builtin(std::uint32_t display) override;
  // RandR's notices, read by the event reader.
  bool watch_changes(std::function<void()> changed) override;

  // ---- shared helpers
  // This thread's connection; null when the server is gone.
  Connection* connection();
  float timeout_of(const XElement& e) const;
  // The managed windows and their owners.
  // `with_focus` false leaves the root's input focus unread.
  Fetched list_clients(Connection& c, Deadline deadline, ClientList& out, bool with_focus = true);
  std::optional<AppInfo> app_info(std::int32_t pid, const std::optional<WmClass>& klass);
  // Root coordinates of the primary monitor's corner: global points start there.
  std::pair<std::int32_t, std::int32_t> origin() const { return {origin_x_.load(), origin_y_.load()}; }
  // Marks the connection lost (once) and tells whoever asked.
  void note_lost();
  ax::AXError error_of(Fetched f);
  bool window_manager(Connection& c, Deadline deadline);
  std::optional<Owner> cached_owner(xcb_window_t w);
  void post_app(apps::Notification n, std::int32_t pid);
  // Shows sent and not yet seen through: the next read waits for them, all in one loop, so a
  // batch of shows costs one manager's de-iconify instead of one each. `only` waits for one
  // window's show alone.
  void settle_shows(Connection& c, Deadline deadline, std::optional<xcb_window_t> only = std::nullopt);
  // Where a window being shown will stand.
  std::optional<Rect> showing(xcb_window_t w) const;
  // Moves and sizes a manager was asked for and not yet seen through: a read of such a window
  // waits for every one sent meanwhile, all in one loop, so placing many windows costs one
  // manager's answer instead of one each. A read of a window without one does not wait.
  void settle_writes(Connection& c, Deadline deadline, std::optional<xcb_window_t> only = std::nullopt);

 private:
  friend class EventReader;
  struct Monitor {
    std::uint32_t name = 0;  // the name's atom: stable for the monitor while the server runs
    std::string label;
    bool primary = false;
    Rect frame;
  };
  // `answered`, when given, is cleared if a read went unanswered (the result is a fallback).
  std::vector<Monitor> monitors(Connection& c, Deadline deadline, bool* answered = nullptr);
  std::optional<Rect> work_area(Connection& c, Deadline deadline, bool* answered = nullptr);
  ax::AXError write_window(XElement& e, std::string_view attribute, const ax::Value& value);
  void place_managed(Connection& c, std::span<const FrameWrite> writes, std::span<const std::size_t> windows,
                     Deadline deadline, std::span<FrameAnswer> out, std::vector<std::size_t>& single);
  // Moves windows on a bare server, the configures all sent before the one wait that answers
  // them; `out` gets each window's answer.
  void move_unmanaged(Connection& c, std::span<XElement* const> elements,
                      std::span<const std::pair<std::int32_t, std::int32_t>> at, Deadline deadline,
                      std::span<ax::AXError> out);
  Fetched build_client_list(Connection& c, Deadline deadline, ClientList& out, bool with_focus);
  struct SizeBasis;
  static SizeBasis basis_of(const Rect& frame, const Rect& client, const std::optional<SizeHints>& hints);
  // The client size a write of `size` (the outer frame's) asks, as `wm` would hold the hints.
  static std::pair<std::uint32_t, std::uint32_t> client_size(const SizeBasis& b, const ax::Size& size, bool wm);
  std::optional<SizeBasis> basis(xcb_window_t w);
  void remember_basis(xcb_window_t w, const SizeBasis& b);
  // A read of the frame ends what a size write asked of the next move.
  void forget_asked(xcb_window_t w);
  ax::AXError focus_window(Connection& c, xcb_window_t w, bool wm, Deadline deadline);
  ax::AXError close_window(Connection& c, xcb_window_t w, Deadline deadline);
  ax::AXError minimize_window(Connection& c, xcb_window_t w, bool minimize, Deadline deadline);
  // Under a manager: a move to a parked frame hides the window, a move of a hidden one back
  // onto a monitor shows it; none when the move is an ordinary one.
  // A move whose frame, at the size last asked for it, lies wholly on a monitor is a placement,
  // never a hide: it may be pulled in (`x`, `y`) so that the manager's frame stays on it.
  std::optional<ax::AXError> hide_or_show(Connection& c, xcb_window_t w, std::int32_t& x, std::int32_t& y,
                                          Deadline deadline);
  // The hides and shows among moves under a manager, as hide_or_show makes them, sent together
  // before the one wait that answers them; `out` gets each one's answer, none for a window left
  // to the single write (an ordinary move, a show still waiting for its hide, a placement).
  void hide_and_show(Connection& c, std::span<XElement* const> elements,
                     std::span<const std::pair<std::int32_t, std::int32_t>> at, Deadline deadline,
                     std::span<std::optional<ax::AXError>> out);
  // Where we parked the window, on the window: sent checked, its sequence returned.
  unsigned int send_hidden_mark(Connection& c, xcb_window_t w, const Rect& at);
  ax::AXError mark_hidden(Connection& c, xcb_window_t w, const Rect& at, Deadline deadline);
  // A hide asked of the manager (the mark, then the iconify request) and a show (the mark
  // taken off, then the map request): both sent checked, their sequences returned.
  std::array<unsigned int, 2> send_hide(Connection& c, xcb_window_t w, const Rect& at);
  std::array<unsigned int, 2> send_show(Connection& c, xcb_window_t w);
  // Waits, briefly, until the window is iconic (and unmapped, when asked) or shown (at `at`,
  // when given).
  ax::AXError await_state(Connection& c, xcb_window_t w, bool iconic, Deadline deadline,
                          std::optional<Rect> at = std::nullopt, bool unmapped = false);
  void start_events();

  std::string display_;
  mutable std::mutex mutex_;
  std::unordered_map<std::thread::id, std::unique_ptr<Connection>> connections_;
  std::unordered_map<xcb_window_t, Owner> owners_;
  std::unordered_map<std::int32_t, AppInfo> apps_;
  // Process descriptors of the processes the cached records were last checked against.
  std::unordered_map<std::int32_t, int> pidfds_;
  std::atomic<float> default_timeout_{6.0f};
  std::atomic<bool> lost_{false};
  std::function<void()> on_lost_;
  std::atomic<std::int32_t> origin_x_{0}, origin_y_{0};
  std::map<std::uint32_t, std::string> monitor_names_;
  // The displays as last read on each connection, with what they were read under.
  struct KeptScreens {
    std::uint64_t generation = 0;  // the connection's layout generation
    bool manager = false;
    std::vector<screens::Screen> screens;
  };
  std::unordered_map<const Connection*, KeptScreens> screens_kept_;
  // What a window's frame adds around its client area and its size hints, as last read: a
  // size write sends what they give together with the read that checks them.
  struct SizeBasis {
    std::int32_t extra_w = 0, extra_h = 0;
    std::optional<SizeHints> hints;
    bool operator==(const SizeBasis&) const = default;
  };
  std::unordered_map<xcb_window_t, SizeBasis> size_basis_;
  // The outer size a size write asked of a window, until the move it goes with or a read of
  // its frame: a tile's write asks its size, a park's moves alone.
  std::unordered_map<xcb_window_t, std::pair<std::int32_t, std::int32_t>> asked_size_;
  // A show or hide sent to the manager and not yet seen done.
  struct PendingShow {
    xcb_window_t window = 0;
    Rect at;
    std::chrono::steady_clock::time_point sent;
    bool hide = false;
  };
  std::vector<PendingShow> pending_shows_;
  struct PendingWrite {
    xcb_window_t window = 0;
    Rect before;  // the frame before the first write not yet seen through
    Rect wanted;  // where the writes sent since leave it
    std::chrono::steady_clock::time_point sent;
  };
  std::vector<PendingWrite> pending_writes_;
  // Configures this process sent on a bare server, by window, and the geometry the reader
  // last heard of each window: the server's notice of a write of ours is no news.
  struct OwnConfigure {
    int side = 0;  // 0 x, 1 y, 2 width, 3 height, 4 a raise
    std::int32_t value = 0;
    std::chrono::steady_clock::time_point sent;
  };
  struct HeardGeometry {
    std::int32_t x = 0, y = 0, width = 0, height = 0, border = 0;
    xcb_window_t above = 0;
  };
  std::mutex own_configures_mutex_;
  std::unordered_map<xcb_window_t, std::vector<OwnConfigure>> own_configures_;
  std::unordered_map<xcb_window_t, HeardGeometry> heard_geometry_;
  // A move (`at`) or a size (`size`) sent to the manager, from the frame read with it.
  void note_write(xcb_window_t w, const Rect& frame, std::optional<std::pair<std::int32_t, std::int32_t>> at,
                  std::optional<std::pair<std::int32_t, std::int32_t>> size);
  // The last client list and window list each connection built, with the connection's
  // generation then: while nothing changed, the same answer stands.
  struct ListedClients {
    std::uint64_t generation = 0;
    bool with_focus = false;
    ClientList list;
  };
  std::unordered_map<const Connection*, ListedClients> listed_;
  // Shared, not copied: a reader takes the list as it stands without a copy of every
  // window's facts.
  struct ListedWindows {
    std::uint64_t generation = 0;
    ClientList list;
    std::vector<Facts> facts;
  };
  std::unordered_map<const Connection*, std::shared_ptr<const ListedWindows>> window_lists_;
  // Window-manager presence, asked at most every WM_RECHECK per connection.
  std::unordered_map<const Connection*, std::pair<bool, std::chrono::steady_clock::time_point>> wm_seen_;

  std::mutex observers_mutex_;
  std::vector<std::weak_ptr<XObserver>> observers_;
  std::map<apps::ObserverToken, apps::NotificationCallback> app_observers_;
  apps::ObserverToken next_token_ = 1;
  std::unique_ptr<class EventReader> events_;
  screens::ScreenChanges screen_changes_;
  std::atomic<xcb_window_t> own_focus_{0};

 public:
  // For the event reader.
  std::vector<std::shared_ptr<XObserver>> live_observers();
  void deliver(std::int32_t pid, xcb_window_t window, std::string_view notification);
  // A configure of ours about to go out (the mask and values as sent), and whether a notice
  // the reader heard changes nothing but what such configures asked for: then the engine,
  // which made the change, needs no word of it. Anyone else's change is told as ever.
  void expect_configure(xcb_window_t w, std::uint16_t mask, const std::uint32_t* values);
  bool echo_of_own_configure(const xcb_configure_notify_event_t& e);
  void forget_configures(xcb_window_t w);
  void screens_changed() { screen_changes_.notify(); }
  // The window this session last gave the input focus itself (without a manager): the focus
  // notice that answers it is no news.
  xcb_window_t own_focus() const { return own_focus_.load(std::memory_order_relaxed); }
  std::string display_name() const { return display_; }
};

}  // namespace platform::x11
