#pragma once
// The headless fixture every framework suite writes its tests on: a runtime on a manual
// clock, a host with system settings and an in-memory clipboard, input that queues actions,
// a painter and a renderer log, and queries for assertions and golden files.
#include <veda/host/app/handle.hpp>
#include <veda/el/clipboard/content.hpp>
#include <veda/runtime/frame/clock.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/host/runtime.hpp>
#include <veda/testkit/clock.hpp>
#include <veda/testkit/painter.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::ui {
struct KeyEvent;
}
namespace veda::platform::ime_bridge {
struct ImeBridge;
}

namespace veda::testkit {

using runtime::input::action::Action;

// The system settings the kit's host reports.
struct SystemSettings {
  bool dark = true;
  std::array<float, 4> accent{0.0f, 0.48f, 1.0f, 1.0f};
  bool increase_contrast = false;
  bool reduce_motion = false;
  bool keyboard_access = false;
  std::uint8_t scroll_bar_style = 0;
  double double_click_interval = 0.5;
  std::uint8_t smoothing = 0;
};

inline constexpr std::string_view NO_FILE_DIALOGS = "file dialogs need Veda's native-file-dialog feature";

// What the host took out of the runtime after each frame.
struct HostLog {
  std::vector<std::string> titles;  // each title the window was given
  std::vector<std::string> links;   // URLs asked to open
  std::vector<std::string> drag_outs;
  std::size_t file_dialogs = 0;
  std::size_t popups = 0;
  std::vector<std::vector<popup_menu::Entry>> menus;  // the entries of each menu shown
  std::vector<std::string> menu_errors;             // the presenter's reports of refused picks
  // Each clipboard read made for a paste: its target (none: the window) and the forms asked.
  std::vector<std::pair<std::optional<std::string>, std::uint8_t>> paste_reads;
};

// Everything of the fixture that does not depend on the app's state type.
class Kit {
 public:
  explicit Kit(runtime::RuntimeCore& core);
  virtual ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  // Clock.
  // One frame through the runtime's frame split, then paint and host; answers whether
  // anything changed (a commit, a due deadline) or another frame is wanted.
  bool step(double dt = FRAME);
  // Steps until a frame changes nothing; answers how many frames ran.
  std::size_t step_until_idle(std::size_t max_frames, double dt = FRAME);
  // One frame as a window host steps it: from the first such frame on the runtime runs on real
  // time (the kit's virtual clock), and the host's frame clock gives the span it advances.
  bool host_frame(double dt);
  // Moves the clocks without a frame.
  void advance(double dt);
  double now() const;
  std::optional<double> next_wake() const;

  // Motion.
  void instant_motion();
  void reduce_motion(bool on);

  // Input: the host's pointer entry points, which queue actions for the next frame.
  void pointer_move(float x, float y);
  void press(float x, float y);
  void release(float x, float y);
  void leave();
  // Queues a press of the element with the key; fails the test when there is none.
  void click(std::string_view key);
  void drag(std::string_view key, float dx, float dy);
  void wheel(float x, float y, float dx, float dy);
  // The host's key press of a key with no known physical key.
  void key(const dudo_veru::keys::KeyEvent& event);
  // A window key event on the host's whole road, physical key and modifier bits included.
  void host_key(const ::platform::ui::KeyEvent& event, std::uint32_t modifiers);
  // The host's key release: queued, or dropped when nothing listens for it.
  void key_release(const dudo_veru::keys::KeyEvent& event);
  void type_text(std::string_view text);
  void physical(::veda::input::PhysicalInput input);
  void ime(dudo_veru::ime::Ime event);
  void paste(std::string text);
  void focus_lost();
  // The window gains or loses key status, as the host reports it.
  void window_focus(bool gained);
  void queue(Action action);
  // Runs the closures queued for the main thread and the app's queued updates.
  virtual void pump();

  // Queries.
  const runtime::types::Node* node(std::string_view key) const;
  std::optional<std::array<float, 4>> rect(std::string_view key) const;  // x, y, width, height
  std::optional<std::string> text_of(std::string_view key) const;
  std::optional<std::string> focused() const;
  std::optional<std::string> hovered() const;
  std::optional<std::pair<std::size_t, std::size_t>> selection() const;
  // What the in-memory clipboard the kit installs holds now.
  std::optional<clipboard::ClipboardContent> clipboard() const;
  // One line per node: path, role, rectangle at 1/64 point, key flags, opacity.
  std::string tree_dump() const;
  // One line per presented scene node: id, parent, rectangle, opacity, phase.
  std::string scene_dump() const;

  runtime::RuntimeCore& core;
  KitClock clock;
  Renderer renderer;
  Painted painted;
  SystemSettings settings;
  std::unique_ptr<platform::ime_bridge::ImeBridge> ime_bridge;  // the window's input-method bridge
  std::uint8_t ime_allowance = 0;
  std::deque<std::optional<std::string>> popup_answers;  // the next pop-ups' picks (none: cancel)
  HostLog host_log;
  std::vector<std::string> unrouted;  // actions the kit does not dispatch, by tag
  std::size_t wakes = 0;              // calls of the hub's waker
  // Keeps the hit lists the paint build made instead of the kit's own list of every shown node.
  bool paint_hits = false;
  // The frame clock of host_frame, made at its first call.
  std::optional<frame::clock::FrameClock> host_clock;

 protected:
  virtual std::unique_ptr<runtime::driver::AppDriver> app_driver() = 0;
  // Runs one queued update in a transaction; true when the state changed.
  void run_in_tx(const std::function<bool(el::Tx&)>& body);

 private:
  void read_host(runtime::driver::AppDriver& driver);
  void paint_frame();
  std::optional<std::string> hit_at(float x, float y) const;
  void input_duties();
};

// A text system over the fixed face, as every kit runtime gets.
runtime::TextBox fixed_text();

template <class S>
struct RuntimeBox {
  runtime::Runtime<S> rt;
};

// The fixture for one app state type: owns the runtime, configured and sized like a window.
template <class S>
class Harness : private RuntimeBox<S>, public Kit {
 public:
  Harness(S app, runtime::driver::RuntimeHooks<S> hooks, float width = 400, float height = 300, float scale = 1)
      : RuntimeBox<S>{runtime::Runtime<S>{runtime::RuntimeCore(true, fixed_text(), width, height, scale), std::move(app),
                                          std::move(hooks), {}, {}}},
        Kit(this->rt.core) {
    this->rt.core.configure_core(false, settings.keyboard_access, settings.dark, settings.smoothing, 0);
    this->rt.core.set_viewport(width, height, scale);
    shared_->core->connect(std::make_shared<const std::function<void()>>([this] { ++wakes; }));
  }

  S& app() { return this->rt.app; }
  runtime::Runtime<S>& runtime() { return this->rt; }
  app::AppHandle<S> handle() const { return app::AppHandle<S>(shared_); }
  // Runs f(handle) on a thread of its own and waits for it; pump() then runs what it queued.
  template <class F>
  void from_thread(F f) const {
    std::thread t([h = handle(), f = std::move(f)]() mutable { f(h); });
    t.join();
  }
  void set_poll(runtime::driver::PollFn<S> poll) { this->rt.poll = std::move(poll); }
  void set_key(runtime::driver::KeyFn<S> key) { this->rt.key = std::move(key); }

  void pump() override {
    Kit::pump();
    for (auto& update : shared_->take_updates())
      run_in_tx([&](el::Tx& tx) { return update(this->rt.app, tx); });
  }

 protected:
  std::unique_ptr<runtime::driver::AppDriver> app_driver() override {
    return std::make_unique<runtime::driver::AppRefMut<S>>(this->rt.app, this->rt.hooks, &this->rt.poll,
                                                          &this->rt.key);
  }

 private:
  std::shared_ptr<app::requests::Shared<S>> shared_ = std::make_shared<app::requests::Shared<S>>();
};

// Compares text with a golden file under a test data folder; VEDA_UPDATE_GOLDEN=1 rewrites it.
void expect_golden(const std::string& text, const std::string& path);

// Expects the call to stop the program with a message matching the pattern.
void expect_stops(const std::function<void()>& call, const std::string& pattern);

}  // namespace veda::testkit
