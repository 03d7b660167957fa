#pragma once
// The UI event loop as the framework's window host uses it: native windows, their events,
// cross-thread user events through a proxy, and the control flow between turns. AppKit's
// conventions hold at this interface: global points, bottom-left origin, primary screen first,
// occlusion visible bit 2; a backend converts at its own edge.
#include <base/clock.hpp>
#include <platform/screens.hpp>
#include <platform/ui/ime.hpp>
#include <platform/ui/keys.hpp>

#include <any>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::accessibility_serving {
class View;
}

namespace platform::ui {
namespace chrome {
class Chrome;
}
namespace popup {
class Tracker;
}
namespace cursor {
class Cursors;
}
class MaterialViews;
namespace drag {
struct SourceItem;
struct DraggingInfo;
class DraggingSource;
}

struct WindowId {
  std::uint64_t value = 0;
  bool operator==(const WindowId&) const = default;
};

// Why a turn started.
struct StartCause {
  struct ResumeTimeReached {
    base::Instant start;      // when the wait began
    base::Instant requested;  // the deadline asked for
  };
  struct WaitCancelled {
    base::Instant start;
    std::optional<base::Instant> requested;
  };
  struct Poll {};
  struct Init {};
  std::variant<ResumeTimeReached, WaitCancelled, Poll, Init> v;
};

struct ControlFlow {
  enum class Kind : std::uint8_t { Poll, Wait, WaitUntil };
  Kind kind = Kind::Wait;
  base::Instant until;  // WaitUntil only
  // WaitUntil only: the turn may come this much later, in the wake of a timer due by then.
  base::Duration leeway{};
  static ControlFlow poll() { return {Kind::Poll, {}}; }
  static ControlFlow wait() { return {Kind::Wait, {}}; }
  static ControlFlow wait_until(base::Instant t, base::Duration leeway = {}) { return {Kind::WaitUntil, t, leeway}; }
  bool operator==(const ControlFlow&) const = default;
};

// Occlusion state bit of a window that shows on screen.
inline constexpr std::uint32_t OCCLUSION_VISIBLE = 2;

struct WindowEvent {
  enum class Kind : std::uint8_t {
    CloseRequested,
    Resized,             // width, height: the new inner size in pixels
    Moved,               // x, y: the new outer position in pixels
    ScaleFactorChanged,  // scale
    Focused,             // flag
    Occluded,            // flag: occluded
    RedrawRequested,
    Destroyed,
    PointerMoved,  // position: in pixels from the content's top-left corner
    PointerLeft,
    MouseButton,   // button, flag: pressed
    Wheel,         // delta: lines (or pixels when flag), phase
    Key,           // key, modifiers
    HoveredFile,   // path: a file dragged over the window
    DroppedFile,   // path: a file dropped on the window
    HoveredFileCancelled,
    ModifiersChanged,    // modifiers: the new modifier state
    Ime,                 // ime: what the window's input method reported
    FlagsChanged,        // key_code, modifiers: the raw flags, the Fn flag (bit 23) among them
    // Another program's drag, for the window's dragging destination: it entered or moved
    // (dragging), it left or was cancelled, it was dropped (dragging, its data read).
    DragUpdated,
    DragExited,
    DragPerformed,
  };
  // MouseButton's button: 0 primary, 1 secondary, 2 middle, 3 back, 4 forward, 5 other.
  enum class Button : std::uint8_t { Primary, Secondary, Middle, Back, Forward, Other };
  Kind kind = Kind::RedrawRequested;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale = 1;
  bool flag = false;
  std::array<double, 2> position{};
  std::array<double, 2> delta{};
  Button button = Button::Primary;
  std::uint16_t other_button = 0;  // the number of an Other button
  std::uint16_t key_code = 0;      // the native key code of a flags change
  std::uint8_t phase = 1;          // gesture phase: began 0, changed 1, ended 2
  std::optional<KeyEvent> key{};
  std::uint32_t modifiers = 0;  // MOD_* bits held with the key, or the new state
  std::optional<ImeEvent> ime{};
  std::optional<base::Instant> at{};  // when the window server stamped it, on the loop's clock
  std::string path{};           // the file of a file event
  std::shared_ptr<const drag::DraggingInfo> dragging{};  // DragUpdated, DragPerformed
  bool operator==(const WindowEvent&) const = default;
};

// A display as the loop reports it.
struct Monitor {
  screens::Screen screen;        // frame in global points, bottom-left origin
  std::uint32_t width_px = 0;    // size in pixels
  std::uint32_t height_px = 0;
  std::uint32_t refresh_millihertz = 0;  // 0 when unknown
  bool operator==(const Monitor& o) const {
    return screen.frame == o.screen.frame && screen.display_number == o.screen.display_number &&
           screen.localized_name == o.screen.localized_name && screen.backing_scale == o.screen.backing_scale &&
           width_px == o.width_px && height_px == o.height_px && refresh_millihertz == o.refresh_millihertz;
  }
};

struct WindowAttributes {
  std::string title;
  std::pair<double, double> inner_size{800, 600};
  bool size_in_pixels = false;  // inner_size in pixels, else points
  std::optional<std::pair<double, double>> min_inner_size;  // points
  std::optional<std::pair<double, double>> max_inner_size;  // points
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  // outer, pixels
  bool resizable = true;
  std::uint8_t buttons = 7;  // bit 0 close, 1 minimize, 2 zoom
  bool visible = true;
  bool active = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool maximized = false;
  bool full_screen = false;  // borderless full screen on the current display
  // The title bar shows the content under it, without a title; the content fills the frame.
  bool transparent_title_bar = false;
  // A visual with an alpha channel where a compositing manager blends windows (X11: depth 32);
  // the surface handle then says so. Elsewhere the window is made as without it.
  bool alpha_visual = false;
};

// Window-server settings of an ordinary window beyond its attributes.
struct WindowSettings {
  std::optional<bool> shadow;
  std::optional<std::int32_t> level;
  std::optional<std::uint64_t> collection_behavior;
  std::optional<std::uint8_t> sharing_type;  // 0 kept out of screen captures, 1 read-only
  bool operator==(const WindowSettings&) const = default;
};

// Where a window's GPU surface draws: an X11 window or an off-screen image.
struct SurfaceHandle {
  void* x_display = nullptr;  // Display*, none for off-screen
  std::uint64_t x_window = 0;
  // The window's visual has alpha and a compositing manager blends its premultiplied pixels.
  bool alpha = false;
  bool offscreen() const { return x_display == nullptr; }
};

// Puts whole frames into a window whose visual the GPU's swap chain cannot present into, from
// one thread at a time (any thread).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Premultiplied pixels, 4 bytes each in memory order B, G, R, A; rows of `stride` bytes, top
  // first. False when the window is gone or the server refused the frame.
  virtual bool put(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride) = 0;
  // Puts the part of a width × height frame at (x, y), part_width × part_height, over the
  // window's last frame: `pixels` starts at the part's top-left pixel. A sink that takes only
  // whole frames refuses a part.
  virtual bool put_part(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                        std::uint32_t x, std::uint32_t y, std::uint32_t part_width, std::uint32_t part_height) {
    return x == 0 && y == 0 && part_width == width && part_height == height && put(pixels, width, height, stride);
  }
  // Once the server told the window it was exposed: whether any of its image was lost since
  // the last ask, an exposure that came after the put that follows it, or outside what that put
  // covered (the exposures of a put's own reshape are repaired by its pixels). A sink that
  // cannot tell answers true.
  virtual bool image_lost() { return true; }
};

// The compositing layer a window's surface draws into, where the window server keeps one (the
// simulated server does; X11 does not). Setters are counted so callers can be held to sending
// nothing when nothing changed.
struct Layer {
  enum class Gravity : std::uint8_t { Resize, TopLeft, BottomLeft };
  double contents_scale = 1;
  bool contents_flipped = false;
  Gravity gravity = Gravity::Resize;
  bool actions_disabled = false;
  bool srgb = false;
  bool presents_with_transaction = false;
  bool has_window = true;  // its delegate chain reaches the window
  std::uint32_t presumed_shown = 0;  // live tokens that make its window read as visible
  // The content's corner shape: radius in points, the circular curve (else continuous), clipped.
  double corner_radius = 0;
  bool corner_circular = false;
  bool masks_to_bounds = false;
  std::uint32_t scale_sets = 0;
  std::uint32_t transaction_sets = 0;
};

// Where the window server says when each drawable of a window's surface reached the screen
// (the simulated server does; X11 gives no present times).
class Drawables {
 public:
  virtual ~Drawables() = default;
  // Runs as each drawable is handed out and answers the handler the server calls, on a thread
  // of its own, with the drawable's present time in media seconds (0: discarded). Empty: none.
  virtual void set_hook(std::function<std::function<void(double)>()> hook) = 0;
  // The window's surface takes its next drawable.
  virtual void next_drawable() = 0;
  // The present-time clock now, in seconds.
  virtual double media_now() const = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  // The window's layer; none where the window server has no such record.
  virtual Layer* layer() { return nullptr; }
  // Rounded corners of an undecorated window where the window server keeps no layer: radius
  // in points, the circular curve (else continuous). Nothing where no such form exists.
  virtual void set_corner_shape(double /*radius*/, bool /*circular*/) {}
  virtual Drawables* drawables() { return nullptr; }
  // Starts a drag of the items out of the window while the primary button is held; the
  // server keeps the source until the drag ends. The reason when it cannot.
  virtual std::expected<void, std::string> begin_dragging(const std::vector<drag::SourceItem>& items,
                                                          std::shared_ptr<drag::DraggingSource> source) {
    (void)items;
    (void)source;
    return std::unexpected(std::string("this window server starts no drags"));
  }
  // Makes the window's content view answer the standard commands the menus send up the
  // responder chain ("undo:", "copy:", "performClose:"...): each reaches `command` with its
  // selector. False where the server routes no menu commands to a view (X11: the framework
  // draws its own menus and handles their keys itself).
  virtual bool hook_content_view(std::function<void(const std::string& selector)> command) {
    (void)command;
    return false;
  }
  // The view assistive tools reach the window's elements through; none without one.
  virtual std::shared_ptr<accessibility_serving::View> accessibility_view() { return nullptr; }
  // Whether the window reports raw modifier-flag changes (FlagsChanged events).
  virtual bool reports_flag_changes() const { return false; }
  // The window's native chrome; none where the window server keeps none.
  virtual chrome::Chrome* chrome() { return nullptr; }
  // The window's input method; none where the backend has none.
  virtual WindowIme* ime() { return nullptr; }
  // Pop-up menus over the window; none where the backend cannot show them.
  virtual popup::Tracker* popup_tracker() { return nullptr; }
  // The system materials the window can place behind its content; none where the window
  // server composites none (X11).
  virtual MaterialViews* materials() { return nullptr; }
  virtual WindowId id() const = 0;
  // Inner size in pixels.
  virtual std::pair<std::uint32_t, std::uint32_t> inner_size() const = 0;
  virtual double scale_factor() const = 0;
  // The outer frame in global points, bottom-left origin.
  virtual screens::AppKitRect frame() const = 0;
  virtual void set_frame(const screens::AppKitRect& frame) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool is_visible() const = 0;
  virtual void focus() = 0;
  virtual bool has_focus() const = 0;
  virtual bool is_minimized() const = 0;
  virtual void set_minimized(bool minimized) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual std::string title() const = 0;
  // Queues a RedrawRequested event for the next turn; several requests make one event.
  virtual void request_redraw() = 0;
  // Occlusion bits (OCCLUSION_VISIBLE when on screen).
  virtual std::uint32_t occlusion() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual SurfaceHandle surface_handle() const = 0;
  // A sink for frames drawn off screen; none where the window takes its pixels only from a
  // GPU surface.
  virtual std::shared_ptr<FrameSink> frame_sink() { return nullptr; }
  // A sink whose frames the window server reads from memory it shares with this process, for
  // any window; none where the server shares no memory with it.
  virtual std::shared_ptr<FrameSink> shared_frame_sink() { return nullptr; }
  // The window server's number of the window, 0 when none.
  virtual std::uint64_t window_number() const = 0;
  // Whether the user is resizing the window by its edge now.
  virtual bool in_live_resize() const { return false; }
  // Calls `ended` on the loop's thread when a live resize ends; the token, 0 where the server
  // sends no such notice.
  virtual std::uint64_t observe_live_resize_end(std::function<void()> ended) {
    (void)ended;
    return 0;
  }
  virtual void unobserve_live_resize_end(std::uint64_t token) { (void)token; }
  // Shadow, level, collection behaviour and sharing; a backend keeps what it can show.
  virtual void set_has_shadow(bool) {}
  virtual void set_window_level(std::int32_t) {}  // the window server's own level number
  virtual void set_collection_behavior(std::uint64_t) {}
  virtual void set_sharing_type(std::uint8_t) {}
  // Whether the pointer hits the window; the server's reason when it cannot change that.
  virtual std::expected<void, std::string> set_cursor_hittest(bool) {
    return std::unexpected(std::string("this window server cannot pass the pointer through a window"));
  }
  // The window's level: 0 always on bottom, 1 normal, 2 always on top.
  virtual void set_level(std::uint8_t level) { (void)level; }
  // Hands the window to the window server's move while the primary button is held: the window
  // follows the pointer until release. False when the server cannot.
  virtual bool begin_move() { return false; }

  // Borderless full screen on the window's display; the server performs the transition.
  virtual bool is_full_screen() const { return false; }
  virtual std::expected<void, std::string> set_full_screen(bool on) {
    (void)on;
    return std::unexpected(std::string("this window server has no full screen"));
  }
  // Calls `changed` on the loop's thread after each entry to or exit from full screen; the
  // token, 0 when the server sends no such notices.
  virtual std::uint64_t observe_full_screen(std::function<void(bool entered)> changed) {
    (void)changed;
    return 0;
  }
  virtual void unobserve_full_screen(std::uint64_t token) { (void)token; }
};

// Posts user events to the loop from any thread, delivered on the loop's thread in posting
// order. False once the loop has ended.
class Proxy {
 public:
  virtual ~Proxy() = default;
  virtual bool send(std::any event) const = 0;
};

// What handlers may ask of the running loop (loop thread only).
class Loop {
 public:
  virtual ~Loop() = default;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual ControlFlow control_flow() const = 0;
  virtual void exit() = 0;
  virtual bool exiting() const = 0;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) = 0;
  // Monitors in the library's order; the primary one first.
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::shared_ptr<Proxy> proxy() = 0;
  virtual const base::Clock& clock() const = 0;
  // The mouse cursors; none where the backend cannot change them.
  virtual cursor::Cursors* cursors() { return nullptr; }
  // Whether a window made now that asks for an alpha visual gets one (a compositing manager
  // blends it); none where the backend's windows never change in that.
  virtual std::optional<bool> alpha_visual_offered() { return std::nullopt; }
};

// The loop's callbacks.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void resumed(Loop& loop) = 0;
  virtual void new_events(Loop& loop, const StartCause& cause) = 0;
  virtual void window_event(Loop& loop, WindowId window, const WindowEvent& event) = 0;
  virtual void user_event(Loop& loop, std::any event) = 0;
  virtual void about_to_wait(Loop& loop) = 0;
  virtual void exiting(Loop& loop) = 0;
};

// A built event loop; runs once.
class EventLoop : public Loop {
 public:
  // Runs turns until exit is asked; the library's error text when it cannot.
  virtual std::expected<void, std::string> run(Handler& handler) = 0;
};

}  // namespace platform::ui
