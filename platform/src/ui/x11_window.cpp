// SDL2 and X11 stay in this file: their macros would leak into the rest of a unity batch.
#include "x11_loop_parts.hpp"

#include <platform/accessibility_serving.hpp>
#include <platform/ui/desktop_accessibility.hpp>
#include <platform/ui/popup.hpp>
#include <platform/ui/x11.hpp>

#include "x11_alpha.hpp"
#include "x11_drag.hpp"
#include "x11_errors.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui::x11::loop_parts {

// Converts between SDL's top-left global pixels and bottom-left global points.
double primary_height() {
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(0, &r) != 0) return 0;
  return r.h;
}

namespace {

struct KeptMonitor {
  int index = 0;
  Monitor monitor;
};
// The loop's thread alone asks for monitors.
thread_local std::vector<KeptMonitor> kept_monitors;
thread_local bool keeping = false;

Monitor read_monitor(int index);

}  // namespace

Turn::Turn() {
  kept_monitors.clear();
  keeping = true;
}

Turn::~Turn() {
  kept_monitors.clear();
  keeping = false;
}

Monitor monitor_of(int index) {
  if (!keeping) return read_monitor(index);
  for (const KeptMonitor& k : kept_monitors)
    if (k.index == index) return k.monitor;
  Monitor m = read_monitor(index);
  kept_monitors.push_back({index, m});
  return m;
}

namespace {

Monitor read_monitor(int index) {
  Monitor m;
  SDL_Rect r{};
  SDL_GetDisplayBounds(index, &r);
  SDL_Rect usable = r;
  SDL_GetDisplayUsableBounds(index, &usable);
  const double h = primary_height();
  m.screen.frame = {double(r.x), h - r.y - r.h, double(r.w), double(r.h)};
  m.screen.visible_frame = {double(usable.x), h - usable.y - usable.h, double(usable.w), double(usable.h)};
  m.screen.display_number = static_cast<std::uint32_t>(index + 1);
  if (const char* name = SDL_GetDisplayName(index)) m.screen.localized_name = name;
  m.screen.backing_scale = 1;
  m.width_px = static_cast<std::uint32_t>(r.w);
  m.height_px = static_cast<std::uint32_t>(r.h);
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
    m.refresh_millihertz = static_cast<std::uint32_t>(mode.refresh_rate) * 1000;
  return m;
}

}  // namespace

namespace {

// SDL keeps one text-input state for the whole process: the window that switched it on is the
// one that may switch it off.
const void* text_input_owner = nullptr;

// The window's input method through SDL's text input. SDL reports composing text as editing
// events without clauses, and the text it settles on as text events.
class SdlIme final : public WindowIme {
 public:
  explicit SdlIme(SDL_Window* w) : window_(w) {}
  ~SdlIme() override {
    if (text_input_owner == this) text_input_owner = nullptr;
  }
  void set_allowed(bool allowed) override {
    if (allowed) {
      text_input_owner = this;
      SDL_StartTextInput();
    } else if (text_input_owner == this) {
      text_input_owner = nullptr;
      SDL_StopTextInput();
    }
  }
  void set_cursor_area(const std::array<float, 4>& area) override {
    // SDL places the candidate window in window points.
    int points = 0, pixels = 0, h = 0;
    SDL_GetWindowSize(window_, &points, &h);
    SDL_GetWindowSizeInPixels(window_, &pixels, &h);
    const float k = points > 0 && pixels > 0 ? float(points) / float(pixels) : 1.0f;
    SDL_Rect r{static_cast<int>(std::lround(area[0] * k)), static_cast<int>(std::lround(area[1] * k)),
               static_cast<int>(std::lround(area[2] * k)), static_cast<int>(std::lround(area[3] * k))};
    SDL_SetTextInputRect(&r);
  }
  void discard_marked_text() override { SDL_ClearComposition(); }
  // Alt is always Alt on X11.
  void set_option_as_alt(OptionAsAlt) override {}

 private:
  SDL_Window* window_;
};

class X11Window final : public LoopWindow {
 public:
  X11Window(SDL_Window* w, std::shared_ptr<ProxyQueue> queue, bool alpha_asked = false)
      : window_(w), ime_(w), queue_(std::move(queue)) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(w, &wm) && wm.subsystem == SDL_SYSWM_X11) {
      display_ = wm.info.x11.display;
      xid_ = wm.info.x11.window;
    }
    // Only a window that really got the 32-bit visual is one.
    if (alpha_asked && display_) {
      XWindowAttributes a{};
      alpha_ = XGetWindowAttributes(static_cast<::Display*>(display_), xid_, &a) && a.depth == 32;
    }
    popup_ = popup_menu(xid_);
  }
  // SDL waits for the server to tell of the unmap, which a lost connection never does: the
  // process is ending then, and the window with it.
  ~X11Window() override {
    if (!errors::lost()) SDL_DestroyWindow(window_);
  }

  WindowIme* ime() override { return &ime_; }
  popup::Tracker* popup_tracker() override { return popup_.get(); }

  // An XDND source of its own takes over the pointer this window's press grabbed.
  std::expected<void, std::string> begin_dragging(const std::vector<drag::SourceItem>& items,
                                                  std::shared_ptr<drag::DraggingSource> source) override {
    if (!source || !display_) return std::unexpected(std::string("this window starts no drags"));
    auto offers = x11_drag::offers_of(items);
    if (offers.empty()) return std::unexpected(std::string("the drag carries nothing another program can take"));
    // SDL lets go of its own capture, then the server of the press's grab.
    SDL_CaptureMouse(SDL_FALSE);
    XUngrabPointer(static_cast<::Display*>(display_), CurrentTime);
    XFlush(static_cast<::Display*>(display_));
    std::weak_ptr<ProxyQueue> queue = queue_;
    auto ended = [queue, source](std::uint64_t operation) {
      auto q = queue.lock();
      if (!q) return;
      {
        std::lock_guard lock(q->mutex);
        if (q->ended) return;
        q->items.push_back(DragEnded{source, operation});
      }
      q->wake->post();
    };
    if (auto error = x11_drag::start(std::move(offers), std::move(ended))) return std::unexpected(std::move(*error));
    return {};
  }

  WindowId id() const override { return WindowId{SDL_GetWindowID(window_)}; }
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
  }
  double scale_factor() const override { return 1; }
  screens::AppKitRect frame() const override {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    return {double(x), primary_height() - y - h, double(w), double(h)};
  }
  void set_frame(const screens::AppKitRect& f) override {
    const int w = static_cast<int>(std::lround(f.width)), h = static_cast<int>(std::lround(f.height));
    SDL_SetWindowSize(window_, w, h);
    SDL_SetWindowPosition(window_, static_cast<int>(std::lround(f.x)),
                          static_cast<int>(std::lround(primary_height() - f.y - f.height)));
  }
  void set_visible(bool visible) override {
    if (errors::lost()) return;  // SDL would wait for an answer that never comes
    if (visible)
      SDL_ShowWindow(window_);
    else
      SDL_HideWindow(window_);
  }
  bool is_visible() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }
  void focus() override { SDL_RaiseWindow(window_); }
  bool has_focus() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }
  bool is_minimized() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }
  void set_minimized(bool minimized) override {
    if (minimized) SDL_MinimizeWindow(window_);
    else SDL_RestoreWindow(window_);
  }
  void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
  std::string title() const override { return SDL_GetWindowTitle(window_); }
  void request_redraw() override { redraw = true; }
  std::uint32_t occlusion() const override {
    const auto flags = SDL_GetWindowFlags(window_);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED) ? OCCLUSION_VISIBLE : 0;
  }
  std::optional<Monitor> current_monitor() const override {
    const int index = SDL_GetWindowDisplayIndex(window_);
    if (index < 0) return std::nullopt;
    return monitor_of(index);
  }
  SurfaceHandle surface_handle() const override { return {display_, xid_, alpha_}; }
  std::shared_ptr<FrameSink> frame_sink() override {
    if (!alpha_) return nullptr;
    if (!sink_) sink_ = x11_alpha::frame_sink(DisplayString(static_cast<::Display*>(display_)), xid_);
    return sink_;
  }
  std::shared_ptr<FrameSink> shared_frame_sink() override {
    if (!shared_sink_ && !shared_refused_) {
      shared_sink_ = x11_alpha::shared_frame_sink(DisplayString(static_cast<::Display*>(display_)), xid_);
      shared_refused_ = !shared_sink_;
    }
    return shared_sink_;
  }
  std::uint64_t window_number() const override { return xid_; }
  // X11 knows above and normal; a window below others stays normal.
  void set_level(std::uint8_t level) override { SDL_SetWindowAlwaysOnTop(window_, level >= 2 ? SDL_TRUE : SDL_FALSE); }
  // The window manager moves the window (EWMH's move request); the press's implicit grab is let go
  // first, or the manager could not take the pointer.
  bool begin_move() override {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy || !xid_) return false;
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, xid_, &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    if (!manager_runs(dpy)) {
      // No manager to ask: the window follows the pointer itself until the button comes up,
      // holding the point that was pressed (the move may begin some motions after the press).
      // It holds the point pressed: the move may begin some motions after the press.
      ::Window child_of_root = 0;
      int x = 0, y = 0;
      XTranslateCoordinates(dpy, xid_, root, 0, 0, &x, &y, &child_of_root);
      move_offset_ = press_at_ ? *press_at_ : std::pair{rx - x, ry - y};
      return true;
    }
    const Atom request = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
    if (request == None) return false;
    XUngrabPointer(dpy, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid_;
    e.xclient.message_type = request;
    e.xclient.format = 32;
    constexpr long MOVE = 8, PRIMARY_BUTTON = 1, FROM_APPLICATION = 1;
    e.xclient.data.l[0] = rx;
    e.xclient.data.l[1] = ry;
    e.xclient.data.l[2] = MOVE;
    e.xclient.data.l[3] = PRIMARY_BUTTON;
    e.xclient.data.l[4] = FROM_APPLICATION;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
    return true;
  }

  // A move begun without a manager: each pointer motion moves the window by ConfigureWindow, to
  // where the server saw the pointer then (the raw event's root position, which a busy loop that
  // handles it late does not change); the button's release ends it.
  void follow_move(const XEvent& e) override {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy) return;
    auto place = [&](int root_x, int root_y) {
      XMoveWindow(dpy, xid_, root_x - move_offset_->first, root_y - move_offset_->second);
      XFlush(dpy);
    };
    switch (e.type) {
      case ButtonPress:
        if (e.xbutton.button != Button1) return;
        // A new press ends any move whose release never came.
        move_offset_.reset();
        press_at_ = std::pair{e.xbutton.x, e.xbutton.y};
        return;
      case MotionNotify:
        if (move_offset_ && (e.xmotion.state & Button1Mask)) place(e.xmotion.x_root, e.xmotion.y_root);
        return;
      case ButtonRelease:
        if (e.xbutton.button != Button1) return;
        press_at_.reset();
        if (move_offset_) place(e.xbutton.x_root, e.xbutton.y_root);
        move_offset_.reset();
        return;
      default: return;
    }
  }

  // The desktop's assistive tools reach the window over the accessibility bus when the session
  // has one, else through an in-process view.
  std::shared_ptr<accessibility_serving::View> accessibility_view() override {
    if (!a11y_view_) {
      namespace da = desktop_accessibility;
      a11y_view_ = da::make_view(da::WindowSide{
          .title = [this] { return title(); },
          .frame =
              [this] {
                const auto f = frame();
                return accessibility_serving::Frame{f.x, f.y, f.width, f.height};
              },
          .screen_height = [] { return primary_height(); },
          .scale = scale_factor()});
    }
    if (!a11y_view_) {
      const auto f = frame();
      a11y_view_ = std::make_shared<accessibility_serving::InProcessView>(
          "VedaView", accessibility_serving::Frame{f.x, f.y, f.width, f.height}, scale_factor());
    }
    return a11y_view_;
  }
  bool is_full_screen() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }
  // SDL asks the window manager through _NET_WM_STATE; without a manager it covers the display
  // itself.
  std::expected<void, std::string> set_full_screen(bool on) override {
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
      return std::unexpected(std::string(SDL_GetError()));
    note_full_screen();
    return {};
  }
  std::uint64_t observe_full_screen(std::function<void(bool)> changed) override {
    observers_[next_observer_] = std::move(changed);
    return next_observer_++;
  }
  void unobserve_full_screen(std::uint64_t token) override { observers_.erase(token); }
  // The window manager may change the state on its own: window events check it.
  // Without a compositing manager a window's clear corners would show black: its bounding
  // shape is the rounded rectangle of its size instead. Under one (the 32-bit visual) the
  // corners are clear pixels the manager blends.
  void set_corner_shape(double radius, bool) override {
    corner_radius_ = std::max(radius, 0.0);
    shape_corners();
  }
  void shape_corners() override {
    if (!display_ || alpha_ || corner_radius_ <= 0) return;
    int w = 0, h = 0, points = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    SDL_GetWindowSize(window_, &points, nullptr);
    if (w <= 0 || h <= 0) return;
    const double scale = points > 0 ? static_cast<double>(w) / points : 1.0;
    const int r = std::min({static_cast<int>(std::lround(corner_radius_ * scale)), w / 2, h / 2});
    std::vector<XRectangle> rects;
    for (int y = 0; y < r; ++y) {
      // The arc's inset at the row's middle.
      const double dy = r - (y + 0.5);
      const int inset = static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy))));
      const auto width = static_cast<unsigned short>(std::max(0, w - 2 * inset));
      rects.push_back({static_cast<short>(inset), static_cast<short>(y), width, 1});
      rects.push_back({static_cast<short>(inset), static_cast<short>(h - 1 - y), width, 1});
    }
    if (h - 2 * r > 0)
      rects.push_back({0, static_cast<short>(r), static_cast<unsigned short>(w), static_cast<unsigned short>(h - 2 * r)});
    auto* d = static_cast<::Display*>(display_);
    XShapeCombineRectangles(d, static_cast<::Window>(xid_), ShapeBounding, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, Unsorted);
    XFlush(d);
  }

  bool exposure_lost_image() override {
    // Both asked: each clears what it saw.
    bool lost = !sink_ && !shared_sink_;
    if (sink_) lost = sink_->image_lost() || lost;
    if (shared_sink_) lost = shared_sink_->image_lost() || lost;
    return lost;
  }
  void note_full_screen() override {
    const bool now = is_full_screen();
    if (now == was_full_screen_) return;
    was_full_screen_ = now;
    auto observers = observers_;
    for (auto& [token, changed] : observers) changed(now);
  }

 private:
  std::shared_ptr<accessibility_serving::View> a11y_view_;
  std::map<std::uint64_t, std::function<void(bool)>> observers_;
  std::uint64_t next_observer_ = 1;
  bool was_full_screen_ = false;
  SDL_Window* window_;
  SdlIme ime_;
  std::shared_ptr<ProxyQueue> queue_;
  void* display_ = nullptr;
  std::uint64_t xid_ = 0;
  bool alpha_ = false;  // a 32-bit visual a compositing manager blends
  double corner_radius_ = 0;  // rounded corners asked for, in points; 0: square
  std::shared_ptr<FrameSink> sink_;
  std::shared_ptr<FrameSink> shared_sink_;
  bool shared_refused_ = false;  // asked once: the server shares no memory with us
  std::unique_ptr<popup::Tracker> popup_;
  std::optional<std::pair<int, int>> move_offset_;  // the pointer within the window while it moves itself
  std::optional<std::pair<int, int>> press_at_;     // where the primary button went down, while it is down

  // A live _NET_SUPPORTING_WM_CHECK on the root: a window manager runs.
  static bool manager_runs(Display* dpy) {
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    auto read = [&](::Window w) -> ::Window {
      Atom type = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      ::Window out = 0;
      if (XGetWindowProperty(dpy, w, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
          n == 1 && format == 32)
        out = *reinterpret_cast<::Window*>(data);
      if (data) XFree(data);
      return out;
    };
    const ::Window on_root = read(DefaultRootWindow(dpy));
    return on_root != 0 && read(on_root) == on_root;
  }
};

}  // namespace

std::shared_ptr<LoopWindow> make_window(SDL_Window* w, std::shared_ptr<ProxyQueue> queue, bool alpha_asked) {
  return std::make_shared<X11Window>(w, std::move(queue), alpha_asked);
}

}  // namespace platform::ui::x11::loop_parts
