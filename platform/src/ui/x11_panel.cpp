#include <platform/ui/x11_panel.hpp>

#include <platform/input.hpp>

#include "x11_errors.hpp"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/shape.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace platform::ui::x11 {

namespace {

class X11Server;

std::function<std::vector<screens::Screen>()>& screen_source() {
  static std::function<std::vector<screens::Screen>()> source;
  return source;
}

// Fades step once a loop turn, at most this often.
constexpr base::Duration FADE_STEP = std::chrono::nanoseconds(16'666'667);

class X11Panel final : public panel::NativePanel {
 public:
  X11Panel(X11Server& server, ::Display* display, ::Window window, const panel::PanelSettings& settings);
  ~X11Panel() override;

  std::uint64_t window_number() const override { return window_; }
  const panel::PanelSettings& settings() const override { return settings_; }
  screens::AppKitRect frame() const override { return frame_; }
  void set_frame(const screens::AppKitRect& frame) override;
  bool is_visible() const override { return visible_; }
  bool on_active_space() const override { return true; }
  void order_front_regardless() override {
    ordered_ = NextRequest(display_);
    XMapRaised(display_, window_);
    XFlush(display_);
    visible_ = true;
    viewable_ = true;
  }
  void order_out() override {
    ordered_ = NextRequest(display_);
    XUnmapWindow(display_, window_);
    XFlush(display_);
    visible_ = false;
    viewable_ = false;
  }
  double alpha() const override { return alpha_; }
  void set_alpha(double alpha) override;
  // Stepped by the server's pump; `done` runs there once the end value is set.
  void animate_alpha(double alpha, double seconds, std::function<void()> done) override;
  bool ignores_mouse() const override { return ignores_; }
  void set_ignores_mouse(bool ignores) override;
  std::uint8_t sharing_type() const override { return sharing_; }
  void set_sharing_type(std::uint8_t type) override { sharing_ = type; }
  std::uint64_t collection_behavior() const override { return collection_; }
  void set_collection_behavior(std::uint64_t bits) override { collection_ = bits; }
  std::int64_t level() const override { return level_; }
  void set_level(std::int64_t level) override { level_ = level; }
  void set_has_shadow(bool) override {}
  std::uint32_t occlusion() const override;
  bool is_key() const override { return false; }
  void make_key() override {}
  void resign_key() override {}
  std::optional<std::uint32_t> screen_number() const override;
  void set_title(const std::string& title) override { XStoreName(display_, window_, title.c_str()); }

  // The server's map and unmap notices; those sent before our own last order are old news.
  void mapped(bool viewable, unsigned long serial) {
    if (serial >= ordered_) viewable_ = viewable;
  }

 private:
  X11Server& server_;
  ::Display* display_;
  ::Window window_;
  panel::PanelSettings settings_;
  screens::AppKitRect frame_;
  double alpha_ = 1;
  bool ignores_ = false;
  bool visible_ = false;
  // The map state as the server's notices tell it; asked for only while unknown.
  mutable std::optional<bool> viewable_;
  unsigned long ordered_ = 0;  // the request number of our last map or unmap
  std::uint8_t sharing_ = 1;
  std::uint64_t collection_ = 0;
  std::int64_t level_ = 0;
};

// Raw pointer events of every client, read on a connection and thread of their own (the
// windowing library drains the main connection and drops them), queued for the loop's thread.
class RawReader {
 public:
  struct Event {
    std::uint8_t type = 0;  // the monitor event type
    int x = 0, y = 0;       // root pixels, top-left origin
    ::Window child = 0;     // the top-level window under the pointer
    std::uint64_t flags = 0;  // the modifiers held, as cg flags
  };

  // None when the server has no XInput2 or a second connection cannot be made.
  static std::unique_ptr<RawReader> start(::Display* main) {
    ::Display* d = XOpenDisplay(DisplayString(main));
    if (!d) return nullptr;
    ::platform::ui::x11::errors::guard(d);
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(d, &major, &minor) != Success) {
      XCloseDisplay(d);
      return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XIEventMask m{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d, DefaultRootWindow(d), &m, 1);
    XSync(d, False);
    auto reader = std::unique_ptr<RawReader>(new RawReader(d, opcode));
    if (::pipe(reader->stop_) != 0) {
      XCloseDisplay(d);
      reader->display_ = nullptr;
      return nullptr;
    }
    static const std::uint32_t wake_type = SDL_RegisterEvents(1);
    reader->wake_type_ = wake_type;
    reader->thread_ = std::thread([r = reader.get()] { r->run(); });
    return reader;
  }

  ~RawReader() {
    if (thread_.joinable()) {
      const char c = 0;
      (void)!::write(stop_[1], &c, 1);
      thread_.join();
    }
    if (stop_[0] >= 0) ::close(stop_[0]), ::close(stop_[1]);
    if (display_) XCloseDisplay(display_);
  }

  std::deque<Event> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
  }

  // The pointer as read with the newest raw event, and that event's number (0 before any).
  struct Latest {
    std::uint64_t number = 0;
    int x = 0, y = 0;
    unsigned mask = 0;
  };
  Latest latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
  }

 private:
  RawReader(::Display* d, int opcode) : display_(d), opcode_(opcode) {}

  void run() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      if (!XPending(display_) && ::poll(fds, 2, -1) < 0) continue;
      // A lost server ends the reading before Xlib could end the process over it.
      if (fds[1].revents || (fds[0].revents & (POLLHUP | POLLERR))) return;
      bool queued = false;
      while (XPending(display_)) {
        XEvent e{};
        XNextEvent(display_, &e);
        if (e.type != GenericEvent || e.xcookie.extension != opcode_ || !XGetEventData(display_, &e.xcookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
        const int kind = e.xcookie.evtype;
        const int button = raw->detail;
        XFreeEventData(display_, &e.xcookie);
        queued = add(kind, button) || queued;
      }
      // Any event ends the windowing library's wait, and the loop's turn pumps the queue.
      if (queued) {
        SDL_Event wake{};
        wake.type = wake_type_;
        SDL_PushEvent(&wake);
      }
    }
  }

  // The pointer's state mask read with the event; Alt is Option and Super is Command, as the
  // key taps read them.
  static std::uint64_t flags_of(unsigned mask) {
    std::uint64_t flags = 0;
    if (mask & ShiftMask) flags |= cg::FLAG_MASK_SHIFT;
    if (mask & ControlMask) flags |= cg::FLAG_MASK_CONTROL;
    if (mask & Mod1Mask) flags |= cg::FLAG_MASK_ALTERNATE;
    if (mask & Mod4Mask) flags |= cg::FLAG_MASK_COMMAND;
    return flags;
  }

  bool add(int kind, int button) {
    ::Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
    {
      std::lock_guard lock(mutex_);
      latest_ = {latest_.number + 1, x, y, mask};
    }
    Event e{0, x, y, child, flags_of(mask)};
    if (kind == XI_RawMotion) {
      e.type = (mask & Button1Mask) ? 6 : (mask & Button3Mask) ? 7 : (mask & Button2Mask) ? 27 : 5;
    } else {
      // Wheel clicks (buttons 4 to 7) are no presses.
      if (button >= 4 && button <= 7) return false;
      const bool down = kind == XI_RawButtonPress;
      e.type = button == 1 ? (down ? 1 : 2) : button == 3 ? (down ? 3 : 4) : (down ? 25 : 26);
    }
    std::lock_guard lock(mutex_);
    // A burst of moves is one move: the latest.
    if (e.type >= 5 && !queue_.empty() && queue_.back().type == e.type) queue_.back() = e;
    else queue_.push_back(e);
    return true;
  }

  ::Display* display_;
  int opcode_;
  int stop_[2] = {-1, -1};
  std::uint32_t wake_type_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::deque<Event> queue_;
  Latest latest_;
};

class X11Server final : public panel::PanelServer {
 public:
  explicit X11Server(::Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    // The root's size comes with its configure notices from now on.
    XWindowAttributes a{};
    XGetWindowAttributes(display_, root_, &a);
    XSelectInput(display_, root_, a.your_event_mask | StructureNotifyMask);
    root_size_ = {a.width, a.height};
    servers().push_back(this);
  }
  ~X11Server() override { std::erase(servers(), this); }

  static std::vector<X11Server*>& servers() {
    static std::vector<X11Server*> list;
    return list;
  }
  ::Display* display() const { return display_; }

  // What the server sent on the connection keeps the answers that would otherwise each cost a
  // round trip. An event that tells nothing of the pointer may follow a warp, which raw input
  // does not report: the pointer is asked for again at its next use. Notices about one of our
  // panels echo our own requests (its opacity steps, moves, maps, exposures) and leave the
  // pointer known.
  void saw(const XEvent& e) {
    switch (e.type) {
      case MapNotify:
      case UnmapNotify:
        if (auto it = panels_.find(e.type == MapNotify ? e.xmap.window : e.xunmap.window); it != panels_.end())
          it->second->mapped(e.type == MapNotify, e.xany.serial);
        break;
      case ConfigureNotify:
        if (e.xconfigure.window == root_) root_size_ = {e.xconfigure.width, e.xconfigure.height};
        break;
      default: break;
    }
    switch (e.type) {
      case MotionNotify:
        if (raw_) pointer_ = Pointer{e.xmotion.x_root, e.xmotion.y_root, e.xmotion.state};
        break;
      case EnterNotify:
      case LeaveNotify:
        if (raw_) pointer_ = Pointer{e.xcrossing.x_root, e.xcrossing.y_root, e.xcrossing.state};
        break;
      default:
        if (!about_a_panel(e)) pointer_.reset();
    }
  }
  bool about_a_panel(const XEvent& e) const {
    ::Window w = 0;
    switch (e.type) {
      case PropertyNotify: w = e.xproperty.window; break;
      case Expose: w = e.xexpose.window; break;
      case ConfigureNotify: w = e.xconfigure.window; break;
      case MapNotify: w = e.xmap.window; break;
      case UnmapNotify: w = e.xunmap.window; break;
      default: return false;
    }
    return panels_.contains(w);
  }

  std::expected<std::shared_ptr<panel::NativePanel>, std::string> make_panel(Window& shell,
                                                                             const panel::PanelSettings& settings) override {
    const auto h = shell.surface_handle();
    if (h.offscreen() || h.x_display != display_) return std::unexpected(std::string("the window has no X window here"));
    const auto window = static_cast<::Window>(h.x_window);
    // Its map and unmap notices, and the crossings that move the pointer over it.
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window, &a);
    XSelectInput(display_, window, a.your_event_mask | StructureNotifyMask | EnterWindowMask | LeaveWindowMask);
    auto made = std::make_shared<X11Panel>(*this, display_, window, settings);
    panels_[made->window_number()] = made.get();
    return made;
  }
  std::vector<screens::Screen> screens() const override {
    if (auto& source = screen_source())
      if (auto list = source(); !list.empty()) {
        // The root has one pixel per point whatever the screens' own scale.
        for (auto& s : list) s.backing_scale = 1;
        return list;
      }
    screens::Screen s;
    s.frame = {0, 0, root_width(), root_height()};
    s.visible_frame = s.frame;
    s.display_number = 1;
    s.localized_name = "X screen";
    return {s};
  }
  std::array<double, 2> mouse_location() const override {
    const auto q = query();
    return {static_cast<double>(q.x), root_height() - q.y};
  }
  std::uint32_t pressed_buttons() const override {
    const unsigned mask = query().mask;
    return ((mask & Button1Mask) ? 1u : 0u) | ((mask & Button3Mask) ? 2u : 0u) | ((mask & Button2Mask) ? 4u : 0u);
  }
  std::optional<std::uint64_t> add_global_monitor(std::uint64_t mask, panel::MonitorHandler handler) override {
    start_reading();
    monitors_[next_] = {true, mask, std::move(handler)};
    return next_++;
  }
  std::optional<std::uint64_t> add_local_monitor(std::uint64_t mask, panel::MonitorHandler handler) override {
    start_reading();
    monitors_[next_] = {false, mask, std::move(handler)};
    return next_++;
  }
  // A new reader numbers its events from the start: what an earlier one told is forgotten.
  void start_reading() {
    if (raw_) return;
    raw_ = RawReader::start(display_);
    pointer_.reset();
    latest_seen_ = 0;
  }
  // Raw XInput events report every move and edge, wherever the pointer is.
  bool monitors_see_motion() const override { return raw_ != nullptr; }
  void remove_monitor(std::uint64_t token) override {
    monitors_.erase(token);
    // Reading runs only while some monitor listens; without it no move is seen.
    if (monitors_.empty()) {
      raw_.reset();
      pointer_.reset();
    }
  }

  void pump(base::Instant now) override {
    step_fades(now);
    if (!raw_) return;
    for (const auto& raw : raw_->take()) dispatch(raw);
  }
  std::optional<base::Instant> pump_deadline() const override {
    if (fades_.empty()) return std::nullopt;
    const base::Instant now = base::real_clock().now();
    std::optional<base::Instant> out;
    for (const auto& f : fades_) {
      const base::Instant due =
          f.replaced ? now : f.steps ? std::min(f.start + f.length, now + FADE_STEP) : f.start + f.length;
      out = out ? std::min(*out, due) : due;
    }
    return out;
  }

  void animate(X11Panel& panel, double alpha, double seconds, std::function<void()> done) {
    // A fade replaced mid-way still completes (at the next pump), with its end value never set.
    for (auto& f : fades_)
      if (f.panel == &panel) f.replaced = true;
    const auto length = std::chrono::nanoseconds(std::llround(std::max(seconds, 0.0) * 1e9));
    fades_.push_back(
        {&panel, panel.alpha(), alpha, base::real_clock().now(), length, std::move(done), false, composited()});
  }
  void forget(X11Panel& panel) {
    std::erase_if(fades_, [&](const Fade& f) { return f.panel == &panel; });
    panels_.erase(panel.window_number());
  }

  double root_height() const { return root_size_.second; }
  double root_width() const { return root_size_.first; }

 private:
  struct Pointer {
    int x = 0, y = 0;
    unsigned mask = 0;
  };
  // The pointer as last known while raw input reports every move, else asked for. A raw
  // event newer than what is known wins: it was read from the server after it.
  Pointer query() const {
    if (raw_) {
      const auto latest = raw_->latest();
      if (latest.number != 0 && latest.number != latest_seen_) {
        latest_seen_ = latest.number;
        pointer_ = Pointer{latest.x, latest.y, latest.mask};
      }
      if (pointer_) return *pointer_;
      latest_seen_ = latest.number;
    }
    ::Window root_ret = 0, child = 0;
    int wx = 0, wy = 0;
    Pointer p;
    XQueryPointer(display_, root_, &root_ret, &child, &p.x, &p.y, &wx, &wy, &p.mask);
    if (raw_) pointer_ = p;
    return p;
  }
  struct Fade {
    X11Panel* panel = nullptr;
    double from = 0, to = 0;
    base::Instant start;
    base::Duration length{};
    std::function<void()> done;
    bool replaced = false;
    // Only a compositing manager shows the opacity: without one a fade's steps would be
    // property writes nobody draws, each a notice to every client watching the window.
    bool steps = true;
  };
  // Asked when a fade starts: a compositor that starts or ends mid-way is heard at the next.
  bool composited() {
    if (compositor_selection_ == None) {
      const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
      compositor_selection_ = XInternAtom(display_, name.c_str(), False);
    }
    return XGetSelectionOwner(display_, compositor_selection_) != None;
  }
  void step_fades(base::Instant now) {
    if (fades_.empty()) return;
    std::vector<std::function<void()>> finished;
    for (auto it = fades_.begin(); it != fades_.end();) {
      const auto elapsed = now.saturating_since(it->start);
      if (!it->replaced && elapsed < it->length) {
        if (!it->steps) {
          ++it;
          continue;
        }
        const double t = static_cast<double>(elapsed.count()) / static_cast<double>(it->length.count());
        it->panel->set_alpha(it->from + (it->to - it->from) * t);
        ++it;
        continue;
      }
      if (!it->replaced) it->panel->set_alpha(it->to);
      finished.push_back(std::move(it->done));
      it = fades_.erase(it);
    }
    XFlush(display_);
    // Completions may start new fades.
    for (auto& done : finished)
      if (done) done();
  }
  // An event over one of our panels that takes the mouse went to this application; every other
  // went to another one.
  void dispatch(const RawReader::Event& raw) {
    const auto it = panels_.find(raw.child);
    const X11Panel* mine = it != panels_.end() && !it->second->ignores_mouse() ? it->second : nullptr;
    panel::MonitorEvent e;
    e.type = raw.type;
    e.modifier_flags = raw.flags;
    const double height = root_height();
    if (mine) {
      const auto f = mine->frame();
      e.window_number = mine->window_number();
      e.location_in_window = {raw.x - f.x, (height - raw.y) - f.y};
    } else {
      e.location_in_window = {static_cast<double>(raw.x), height - raw.y};
    }
    const std::uint64_t bit = std::uint64_t{1} << raw.type;
    // A handler may add or remove monitors: run over a copy of the tokens.
    std::vector<std::uint64_t> tokens;
    for (const auto& [token, m] : monitors_)
      if (m.global != (mine != nullptr) && (m.mask & bit)) tokens.push_back(token);
    for (const auto token : tokens)
      if (auto m = monitors_.find(token); m != monitors_.end() && m->second.handler) m->second.handler(e);
  }
  struct Entry {
    bool global = false;
    std::uint64_t mask = 0;
    panel::MonitorHandler handler;
  };
  ::Display* display_;
  ::Window root_;
  std::map<std::uint64_t, Entry> monitors_;
  std::uint64_t next_ = 1;
  std::vector<Fade> fades_;
  ::Atom compositor_selection_ = None;
  std::map<std::uint64_t, X11Panel*> panels_;
  std::unique_ptr<RawReader> raw_;
  std::pair<int, int> root_size_{0, 0};
  mutable std::optional<Pointer> pointer_;
  mutable std::uint64_t latest_seen_ = 0;
};

X11Panel::X11Panel(X11Server& server, ::Display* display, ::Window window, const panel::PanelSettings& settings)
    : server_(server), display_(display), window_(window), settings_(settings) {
  XWindowAttributes a{};
  XGetWindowAttributes(display_, window_, &a);
  visible_ = a.map_state == IsViewable;
  if (visible_) XUnmapWindow(display_, window_);
  // Override-redirect: no manager frame, and the server never hands it the focus.
  XSetWindowAttributes set{};
  set.override_redirect = True;
  XChangeWindowAttributes(display_, window_, CWOverrideRedirect, &set);
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint;
  hints->input = False;
  XSetWMHints(display_, window_, hints);
  XFree(hints);
  frame_ = {0, 0, static_cast<double>(a.width), static_cast<double>(a.height)};
  alpha_ = settings.alpha;
  set_ignores_mouse(settings.ignores_mouse);
  set_alpha(settings.alpha);
  visible_ = false;
  XFlush(display_);
}

X11Panel::~X11Panel() { server_.forget(*this); }

void X11Panel::animate_alpha(double alpha, double seconds, std::function<void()> done) {
  server_.animate(*this, alpha, seconds, std::move(done));
}

void X11Panel::set_frame(const screens::AppKitRect& f) {
  frame_ = f;
  const int y = static_cast<int>(std::lround(server_.root_height() - (f.y + f.height)));
  XMoveResizeWindow(display_, window_, static_cast<int>(std::lround(f.x)), y,
                    static_cast<unsigned>(std::max(1L, std::lround(f.width))),
                    static_cast<unsigned>(std::max(1L, std::lround(f.height))));
  if (!ignores_) set_ignores_mouse(false);  // the full input region follows the new size
  XFlush(display_);
}

void X11Panel::set_alpha(double alpha) {
  alpha_ = alpha;
  // Read by a compositing manager; without one the window shows as it is.
  const unsigned long opacity = static_cast<unsigned long>(std::clamp(alpha, 0.0, 1.0) * 0xffffffffu);
  const Atom atom = XInternAtom(display_, "_NET_WM_WINDOW_OPACITY", False);
  XChangeProperty(display_, window_, atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&opacity), 1);
}

void X11Panel::set_ignores_mouse(bool ignores) {
  ignores_ = ignores;
  if (ignores) {
    // An empty input region: every click goes to the window beneath.
    XShapeCombineRectangles(display_, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  } else {
    XShapeCombineMask(display_, window_, ShapeInput, 0, 0, None, ShapeSet);
  }
  XFlush(display_);
}

std::optional<std::uint32_t> X11Panel::screen_number() const {
  const double cx = frame_.x + frame_.width / 2, cy = frame_.y + frame_.height / 2;
  for (const auto& s : server_.screens()) {
    const auto& f = s.frame;
    if (cx >= f.x && cx < f.x + f.width && cy > f.y && cy <= f.y + f.height) return s.display_number;
  }
  return std::nullopt;
}

std::uint32_t X11Panel::occlusion() const {
  if (!viewable_) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window_, &a);
    viewable_ = a.map_state == IsViewable;
  }
  return *viewable_ ? OCCLUSION_VISIBLE : 0;
}

}  // namespace

void use_screens(std::function<std::vector<screens::Screen>()> source) { screen_source() = std::move(source); }

void x_event(const void* event) {
  const auto& e = *static_cast<const XEvent*>(event);
  for (X11Server* server : X11Server::servers())
    if (server->display() == e.xany.display) server->saw(e);
}

std::unique_ptr<panel::PanelServer> panel_server(void* x_display) {
  auto* display = static_cast<::Display*>(x_display);
  if (!display) return nullptr;
  int event = 0, error = 0;
  if (!XShapeQueryExtension(display, &event, &error)) return nullptr;
  return std::make_unique<X11Server>(display);
}

}  // namespace platform::ui::x11
