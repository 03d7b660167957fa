#pragma once
// The shared state of a simulated desktop, guarded by one mutex. Elements, observers
// and run-loop sources hold it weakly so they may outlive the desktop.
#include <platform/sim/desktop.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace platform::sim {

enum class ElementKind { Application, SystemWide, Window, Button, MenuBar, MenuBarItem, Menu, MenuItem };

// Buttons of a window, by index.
enum ButtonIndex { CLOSE = 0, ZOOM, FULL_SCREEN, MINIMIZE, CANCEL, DEFAULT, BUTTON_COUNT };

class SimElement final : public ax::ElementObject {
 public:
  std::weak_ptr<Desktop::Core> core;
  ElementKind kind = ElementKind::Application;
  std::int32_t pid = 0;
  std::uint64_t app_serial = 0;  // 0: no such process when it was made
  WindowKey window = 0;
  int index = 0;  // button, or menu
  int item = 0;   // menu item
  std::atomic<float> timeout{0.0f};  // 0: the default
};

struct Queued {
  ax::Element element;
  std::string notification;
  void* refcon = nullptr;
};

class SimObserver;

class SimSource final : public ax::RunLoopSource {
 public:
  std::weak_ptr<Desktop::Core> core;
  std::weak_ptr<SimObserver> observer;
  std::deque<Queued> queue;  // guarded by the core's mutex
  std::function<void()> signal;  // guarded by the core's mutex

  std::size_t dispatch_pending() override;
  std::size_t pending() const override;
  bool set_signal(std::function<void()> signal) override;
};

struct Registration {
  ElementKind kind = ElementKind::Application;
  std::int32_t pid = 0;
  WindowKey window = 0;
  std::string notification;
  void* refcon = nullptr;
};

class SimObserver final : public ax::Observer, public std::enable_shared_from_this<SimObserver> {
 public:
  std::int32_t pid = 0;
  ax::ObserverCallback callback;
  std::vector<Registration> registrations;  // guarded by the core's mutex
  std::shared_ptr<SimSource> source;
};

struct Desktop::Core {
  struct App {
    AppSpec spec;
    std::uint64_t serial = 0;
    std::optional<WindowKey> focused;
    std::vector<WindowKey> stack;  // its windows front to back, as they stand in `z_order`
  };
  struct Window {
    WindowKey key = 0;
    std::int32_t pid = 0;
    WindowSpec spec;
    Frame ax;
    Frame server;
    std::shared_ptr<SimElement> element;
    std::array<std::shared_ptr<SimElement>, BUTTON_COUNT> buttons;
  };
  struct Pending {
    base::Instant due;
    WindowKey key = 0;
    bool both = false;  // undo (both frames) or the window server catching up
    Frame frame;
  };

  mutable std::mutex mutex;
  base::Clock* clock = nullptr;
  std::weak_ptr<Core> self;
  std::int32_t own_pid = 1;
  bool trusted = true;
  int prompts = 0;
  bool get_window = true;
  bool boxing_fails = false;
  bool list_available = true;
  std::vector<cg::WindowInfo> raw_entries;
  std::optional<bool> main_override;
  std::optional<screens::CGError> online_error;
  std::vector<DisplaySpec> displays;
  std::vector<App> apps;  // launch order
  std::unordered_map<std::int32_t, std::size_t> app_index;  // pid -> place in `apps`
  // Looked up once per window on every window-list and attribute query: hashed, not ordered.
  std::unordered_map<WindowKey, Window> windows;
  std::vector<WindowKey> z_order;  // front to back
  std::optional<std::int32_t> frontmost;
  float system_timeout = 0.0f;
  std::uint64_t next_serial = 1;
  std::uint64_t calls = 0;
  std::vector<ActionRecord> actions;
  std::vector<Pending> pending;
  std::vector<std::weak_ptr<SimObserver>> observers;
  std::uint32_t next_number = 1000;
  cg::Location pointer;
  bool pointer_unavailable = false;
  bool warp_fails = false;
  std::vector<cg::Location> warps;
  std::array<bool, 3> buttons_down{};
  std::uint64_t flags = 0;
  std::map<cg::EventType, base::Instant> last_event;

  App* app(std::int32_t pid);
  const App* app(std::int32_t pid) const;
  void add_app(App app);
  void remove_app(std::int32_t pid);
  Window* window(WindowKey key);
  // Runs every scheduled change that is due.
  void settle();
  void post(std::int32_t pid, const ax::Element& element, WindowKey window, std::string_view notification);
  ax::Element window_element(Window& w) { return w.element; }
  std::shared_ptr<SimElement> make_element(ElementKind kind, std::int32_t pid, std::uint64_t serial);
  WindowKey open_window_locked(std::int32_t pid, const WindowSpec& spec);
  void close_window_locked(WindowKey key);
  void quit_locked(std::int32_t pid);
  void raise_locked(WindowKey key);
  void focus_locked(App& app, std::optional<WindowKey> key);
  void set_frames_locked(Window& w, Frame ax, Frame server);
  float timeout_of(const SimElement& e) const;
};

SimElement* as_sim(const ax::Element& element);

}  // namespace platform::sim
