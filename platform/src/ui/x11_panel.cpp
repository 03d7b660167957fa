#include <platform/ui/x11_panel.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/shape.h>

#include <cmath>
#include <map>

namespace platform::ui::x11 {

namespace {

class X11Server;

std::function<std::vector<screens::Screen>()>& screen_source() {
  static std::function<std::vector<screens::Screen>()> source;
  return source;
}

class X11Panel final : public panel::NativePanel {
 public:
  X11Panel(X11Server& server, ::Display* display, ::Window window, const panel::PanelSettings& settings);

  std::uint64_t window_number() const override { return window_; }
  const panel::PanelSettings& settings() const override { return settings_; }
  screens::AppKitRect frame() const override { return frame_; }
  void set_frame(const screens::AppKitRect& frame) override;
  bool is_visible() const override { return visible_; }
  bool on_active_space() const override { return true; }
  void order_front_regardless() override {
    XMapRaised(display_, window_);
    XFlush(display_);
    visible_ = true;
  }
  void order_out() override {
    XUnmapWindow(display_, window_);
    XFlush(display_);
    visible_ = false;
  }
  double alpha() const override { return alpha_; }
  void set_alpha(double alpha) override;
  // No animator here: the end value at once, then the completion.
  void animate_alpha(double alpha, double, std::function<void()> done) override {
    set_alpha(alpha);
    if (done) done();
  }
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

 private:
  X11Server& server_;
  ::Display* display_;
  ::Window window_;
  panel::PanelSettings settings_;
  screens::AppKitRect frame_;
  double alpha_ = 1;
  bool ignores_ = false;
  bool visible_ = false;
  std::uint8_t sharing_ = 1;
  std::uint64_t collection_ = 0;
  std::int64_t level_ = 0;
};

class X11Server final : public panel::PanelServer {
 public:
  explicit X11Server(::Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

  std::expected<std::shared_ptr<panel::NativePanel>, std::string> make_panel(Window& shell,
                                                                             const panel::PanelSettings& settings) override {
    const auto h = shell.surface_handle();
    if (h.offscreen() || h.x_display != display_) return std::unexpected(std::string("the window has no X window here"));
    return std::make_shared<X11Panel>(*this, display_, static_cast<::Window>(h.x_window), settings);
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
    select_raw_events();
    monitors_[next_] = {true, mask, std::move(handler)};
    return next_++;
  }
  std::optional<std::uint64_t> add_local_monitor(std::uint64_t mask, panel::MonitorHandler handler) override {
    monitors_[next_] = {false, mask, std::move(handler)};
    return next_++;
  }
  void remove_monitor(std::uint64_t token) override { monitors_.erase(token); }

  double root_height() const {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, root_, &a);
    return a.height;
  }
  double root_width() const {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, root_, &a);
    return a.width;
  }

 private:
  struct Pointer {
    int x = 0, y = 0;
    unsigned mask = 0;
  };
  Pointer query() const {
    ::Window root_ret = 0, child = 0;
    int wx = 0, wy = 0;
    Pointer p;
    XQueryPointer(display_, root_, &root_ret, &child, &p.x, &p.y, &wx, &wy, &p.mask);
    return p;
  }
  // Raw button and motion events of every client reach the root's listeners.
  void select_raw_events() {
    if (raw_selected_) return;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XIEventMask m{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, root_, &m, 1);
    XFlush(display_);
    raw_selected_ = true;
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
  bool raw_selected_ = false;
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
  const auto list = server_.screens();
  for (const auto& s : list)
    if (cx >= s.frame.x && cx < s.frame.x + s.frame.width && cy >= s.frame.y && cy < s.frame.y + s.frame.height)
      return s.display_number;
  return std::nullopt;
}

std::uint32_t X11Panel::occlusion() const {
  XWindowAttributes a{};
  XGetWindowAttributes(display_, window_, &a);
  return a.map_state == IsViewable ? OCCLUSION_VISIBLE : 0;
}

}  // namespace

void use_screens(std::function<std::vector<screens::Screen>()> source) { screen_source() = std::move(source); }

std::unique_ptr<panel::PanelServer> panel_server(void* x_display) {
  auto* display = static_cast<::Display*>(x_display);
  if (!display) return nullptr;
  int event = 0, error = 0;
  if (!XShapeQueryExtension(display, &event, &error)) return nullptr;
  return std::make_unique<X11Server>(display);
}

}  // namespace platform::ui::x11
