// SDL2 and X11 stay in this file: their macros would leak into the rest of a unity batch.
#include <platform/ui/x11.hpp>

#include <platform/ui/sdl_keys.hpp>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace platform::ui::x11 {
namespace {

std::atomic<bool> loop_alive{false};

struct ProxyQueue {
  std::mutex mutex;
  std::deque<std::any> items;
  bool ended = false;
  std::uint32_t wake_type = 0;
};

class X11Proxy final : public Proxy {
 public:
  explicit X11Proxy(std::shared_ptr<ProxyQueue> queue) : queue_(std::move(queue)) {}
  bool send(std::any event) const override {
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->ended) return false;
      queue_->items.push_back(std::move(event));
    }
    SDL_Event wake{};
    wake.type = queue_->wake_type;
    SDL_PushEvent(&wake);  // thread-safe; a full queue still leaves the item for the next turn
    return true;
  }

 private:
  std::shared_ptr<ProxyQueue> queue_;
};

// Converts between SDL's top-left global pixels and bottom-left global points.
double primary_height() {
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(0, &r) != 0) return 0;
  return r.h;
}

Monitor monitor_of(int index) {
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

class X11Window final : public Window {
 public:
  explicit X11Window(SDL_Window* w) : window_(w), ime_(w) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(w, &wm) && wm.subsystem == SDL_SYSWM_X11) {
      display_ = wm.info.x11.display;
      xid_ = wm.info.x11.window;
    }
  }
  ~X11Window() override { SDL_DestroyWindow(window_); }

  WindowIme* ime() override { return &ime_; }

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
  SurfaceHandle surface_handle() const override { return {display_, xid_}; }
  std::uint64_t window_number() const override { return xid_; }
  // X11 knows above and normal; a window below others stays normal.
  void set_level(std::uint8_t level) override { SDL_SetWindowAlwaysOnTop(window_, level >= 2 ? SDL_TRUE : SDL_FALSE); }

  bool redraw = false;

 private:
  SDL_Window* window_;
  SdlIme ime_;
  void* display_ = nullptr;
  std::uint64_t xid_ = 0;
};

// The Latin-1 byte string Xlib's lookup gives, as UTF-8.
base::SecretString latin1_to_utf8(const char* s, int n) {
  base::SecretString out;
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Byte offset of the `chars`-th code point of s (its end when s is shorter).
std::size_t byte_at_char(std::string_view s, int chars) {
  std::size_t i = 0;
  for (int k = 0; k < chars && i < s.size(); ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

class X11Loop final : public EventLoop {
 public:
  X11Loop() : queue_(std::make_shared<ProxyQueue>()) {
    queue_->wake_type = SDL_RegisterEvents(1);
    // Text input is off until a window's input method is allowed; key presses still carry
    // their text, from Xlib's lookup of the raw event.
    SDL_StopTextInput();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  ~X11Loop() override {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->ended = true;
    }
    windows_.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    loop_alive.store(false);
  }

  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  ControlFlow control_flow() const override { return flow_; }
  void exit() override { exit_ = true; }
  bool exiting() const override { return exit_; }
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& a) override {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!a.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (a.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (a.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (a.full_screen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // The window opens at its least size when asked for less, so the server never resizes it
    // behind the surface's back.
    double want_w = a.inner_size.first, want_h = a.inner_size.second;
    if (a.min_inner_size) {
      want_w = std::max(want_w, a.min_inner_size->first);
      want_h = std::max(want_h, a.min_inner_size->second);
    }
    if (a.max_inner_size) {
      want_w = std::min(want_w, a.max_inner_size->first);
      want_h = std::min(want_h, a.max_inner_size->second);
    }
    const int w = std::max(1, static_cast<int>(std::lround(want_w)));
    const int h = std::max(1, static_cast<int>(std::lround(want_h)));
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (a.position) {
      x = a.position->first;
      y = a.position->second;
    }
    SDL_Window* window = SDL_CreateWindow(a.title.c_str(), x, y, w, h, flags);
    if (!window) return std::unexpected(std::string(SDL_GetError()));
    if (a.min_inner_size)
      SDL_SetWindowMinimumSize(window, static_cast<int>(a.min_inner_size->first),
                               static_cast<int>(a.min_inner_size->second));
    if (a.max_inner_size)
      SDL_SetWindowMaximumSize(window, static_cast<int>(a.max_inner_size->first),
                               static_cast<int>(a.max_inner_size->second));
    auto made = std::make_shared<X11Window>(window);
    if (a.visible) {
      SDL_ShowWindow(window);
      wait_mapped(*made);
    }
    windows_.push_back(made);
    return made;
  }
  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) out.push_back(monitor_of(i));
    return out;
  }
  std::optional<Monitor> primary_monitor() const override {
    if (SDL_GetNumVideoDisplays() < 1) return std::nullopt;
    return monitor_of(0);
  }
  std::shared_ptr<Proxy> proxy() override { return std::make_shared<X11Proxy>(queue_); }
  const base::Clock& clock() const override { return base::real_clock(); }

  std::expected<void, std::string> run(Handler& handler) override {
    if (ran_) return std::unexpected(std::string("the event loop runs once"));
    ran_ = true;
    handler.new_events(*this, StartCause{StartCause::Init{}});
    handler.resumed(*this);
    turn(handler, nullptr);
    while (!exit_) {
      const base::Instant start = clock().now();
      SDL_Event first{};
      bool got = false;
      StartCause cause{StartCause::Poll{}};
      if (flow_.kind == ControlFlow::Kind::Poll || redraws_pending()) {
        got = SDL_PollEvent(&first) == 1;
      } else if (flow_.kind == ControlFlow::Kind::Wait) {
        got = SDL_WaitEvent(&first) == 1;
        cause = StartCause{StartCause::WaitCancelled{start, std::nullopt}};
      } else {
        const auto left = flow_.until.saturating_since(start);
        const int ms = static_cast<int>((left.count() + 999'999) / 1'000'000);
        got = ms > 0 ? SDL_WaitEventTimeout(&first, ms) == 1 : SDL_PollEvent(&first) == 1;
        if (got)
          cause = StartCause{StartCause::WaitCancelled{start, flow_.until}};
        else
          cause = StartCause{StartCause::ResumeTimeReached{start, flow_.until}};
      }
      handler.new_events(*this, cause);
      turn(handler, got ? &first : nullptr);
    }
    handler.exiting(*this);
    std::lock_guard lock(queue_->mutex);
    queue_->ended = true;
    return {};
  }

 private:
  bool redraws_pending() const {
    return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) {
      auto s = w.lock();
      return s && s->redraw;
    });
  }
  void wait_mapped(X11Window& w) {
    const auto handle = w.surface_handle();
    if (handle.offscreen()) return;
    auto* display = static_cast<::Display*>(handle.x_display);
    XWindowAttributes attributes{};
    for (int i = 0; i < 2000; ++i) {
      SDL_PumpEvents();
      XSync(display, False);
      XGetWindowAttributes(display, handle.x_window, &attributes);
      if (attributes.map_state == IsViewable) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void window_event(Handler& handler, const SDL_WindowEvent& e) {
    const WindowId id{e.windowID};
    using K = WindowEvent::Kind;
    switch (e.event) {
      case SDL_WINDOWEVENT_CLOSE: handler.window_event(*this, id, {.kind = K::CloseRequested}); break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        handler.window_event(*this, id, {.kind = K::Resized, .width = static_cast<std::uint32_t>(e.data1),
                                         .height = static_cast<std::uint32_t>(e.data2)});
        break;
      case SDL_WINDOWEVENT_MOVED: handler.window_event(*this, id, {.kind = K::Moved, .x = e.data1, .y = e.data2}); break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: handler.window_event(*this, id, {.kind = K::Focused, .flag = true}); break;
      case SDL_WINDOWEVENT_FOCUS_LOST: handler.window_event(*this, id, {.kind = K::Focused, .flag = false}); break;
      case SDL_WINDOWEVENT_HIDDEN:
      case SDL_WINDOWEVENT_MINIMIZED: handler.window_event(*this, id, {.kind = K::Occluded, .flag = true}); break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED: handler.window_event(*this, id, {.kind = K::Occluded, .flag = false}); break;
      case SDL_WINDOWEVENT_EXPOSED: handler.window_event(*this, id, {.kind = K::RedrawRequested}); break;
      case SDL_WINDOWEVENT_LEAVE: handler.window_event(*this, id, {.kind = K::PointerLeft}); break;
      default: break;
    }
  }
  // SDL reports the pointer in the window's points; the interface speaks pixels.
  void pointer_event(Handler& handler, const SDL_Event& e) {
    using K = WindowEvent::Kind;
    const Uint32 window = e.type == SDL_MOUSEMOTION ? e.motion.windowID
                          : e.type == SDL_MOUSEWHEEL ? e.wheel.windowID
                                                     : e.button.windowID;
    const WindowId id{window};
    double scale = 1;
    if (SDL_Window* w = SDL_GetWindowFromID(window)) {
      int points = 0, pixels = 0, h = 0;
      SDL_GetWindowSize(w, &points, &h);
      SDL_GetWindowSizeInPixels(w, &pixels, &h);
      if (points > 0 && pixels > 0) scale = double(pixels) / double(points);
    }
    WindowEvent out;
    switch (e.type) {
      case SDL_MOUSEMOTION:
        out.kind = K::PointerMoved;
        out.position = {e.motion.x * scale, e.motion.y * scale};
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out.kind = K::MouseButton;
        out.flag = e.type == SDL_MOUSEBUTTONDOWN;
        out.position = {e.button.x * scale, e.button.y * scale};
        switch (e.button.button) {
          case SDL_BUTTON_LEFT: out.button = WindowEvent::Button::Primary; break;
          case SDL_BUTTON_RIGHT: out.button = WindowEvent::Button::Secondary; break;
          case SDL_BUTTON_MIDDLE: out.button = WindowEvent::Button::Middle; break;
          case SDL_BUTTON_X1: out.button = WindowEvent::Button::Back; break;
          case SDL_BUTTON_X2: out.button = WindowEvent::Button::Forward; break;
          default:
            out.button = WindowEvent::Button::Other;
            out.other_button = e.button.button;
        }
        break;
      default: {
        out.kind = K::Wheel;
        // Wheel up is positive in SDL; the interface keeps that sign.
        const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        out.delta = {e.wheel.preciseX * flip, e.wheel.preciseY * flip};
        out.phase = 1;
        break;
      }
    }
    handler.window_event(*this, id, out);
  }
  // A press's text comes as SDL's text event right behind it while text input is on; the
  // text with every modifier applied, and the text while input is off, from Xlib's lookup.
  // A change of the modifier state is reported before the key that made it.
  void key_event(Handler& handler, const SDL_KeyboardEvent& k) {
    const WindowId id{k.windowID};
    const std::uint32_t mods = sdl::mod_bits(k.keysym.mod);
    if (mods != modifiers_) {
      modifiers_ = mods;
      handler.window_event(*this, id, {.kind = WindowEvent::Kind::ModifiersChanged, .modifiers = mods});
    }
    KeyEvent key;
    key.code = sdl::code_of_scancode(k.keysym.scancode);
    key.without_modifiers = sdl::logical_of_keycode(k.keysym.sym);
    key.logical = key.without_modifiers;
    key.pressed = k.state == SDL_PRESSED;
    key.repeat = k.repeat != 0;
    std::optional<base::SecretString> looked_up = std::exchange(lookup_, std::nullopt);
    if (key.pressed) {
      SDL_Event text{};
      std::optional<base::SecretString> typed;
      if (SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1 && text.text.text[0] != '\0') {
        typed = base::SecretString(std::string_view(text.text.text));
        SDL_memset(text.text.text, 0, sizeof text.text.text);
      } else if (looked_up) {
        typed = *looked_up;
      }
      if (typed) {
        const auto v = typed->view();
        const bool printable = std::none_of(v.begin(), v.end(), [](char c) {
          return static_cast<unsigned char>(c) < 32 || c == 127;
        });
        if (printable && key.logical.kind == LogicalKey::Kind::Character) key.logical = LogicalKey::character(v);
        key.text = std::move(*typed);
      }
      key.text_all_mods = looked_up ? std::move(looked_up) : key.text;
    }
    handler.window_event(*this, id, {.kind = WindowEvent::Kind::Key, .key = std::move(key), .modifiers = mods});
  }
  // The raw key press behind SDL's next key event: its text as Xlib reads it.
  void raw_event(const SDL_SysWMmsg& msg) {
    if (msg.subsystem != SDL_SYSWM_X11) return;
    XEvent event = msg.msg.x11.event;
    if (event.type != KeyPress) return;
    char bytes[32] = {};
    KeySym sym = 0;
    const int n = XLookupString(&event.xkey, bytes, sizeof bytes, &sym, nullptr);
    lookup_.reset();
    if (n > 0) lookup_ = latin1_to_utf8(bytes, n);
    base::wipe(bytes, sizeof bytes);
  }
  // Composing text, and text the input method settled on without a key behind it.
  void text_event(Handler& handler, const SDL_Event& e) {
    ImeEvent ime;
    WindowId id{};
    if (e.type == SDL_TEXTEDITING) {
      id = WindowId{e.edit.windowID};
      const std::string_view text(e.edit.text);
      if (text.empty() && !composing_) return;
      composing_ = !text.empty();
      ime.kind = ImeEvent::Kind::Preedit;
      ime.text = base::SecretString(text);
      if (!text.empty() && e.edit.start >= 0) {
        const std::size_t from = byte_at_char(text, e.edit.start);
        ime.cursor = std::pair{from, from + byte_at_char(text.substr(from), std::max(e.edit.length, 0))};
      }
    } else {
      id = WindowId{e.text.windowID};
      composing_ = false;
      ime.kind = ImeEvent::Kind::Commit;
      ime.text = base::SecretString(std::string_view(e.text.text));
    }
    handler.window_event(*this, id, {.kind = WindowEvent::Kind::Ime, .ime = std::move(ime)});
  }
  // One turn's events: the one that ended the wait, what else is queued, the user events
  // and redraws; then about_to_wait.
  void turn(Handler& handler, SDL_Event* first) {
    SDL_Event e{};
    bool have = first != nullptr;
    if (have) e = *first;
    while (have) {
      if (e.type == SDL_WINDOWEVENT) window_event(handler, e.window);
      if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
          e.type == SDL_MOUSEWHEEL)
        pointer_event(handler, e);
      if (e.type == SDL_SYSWMEVENT && e.syswm.msg) raw_event(*e.syswm.msg);
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) key_event(handler, e.key);
      if (e.type == SDL_TEXTEDITING || e.type == SDL_TEXTINPUT) text_event(handler, e);
      if (e.type == SDL_DROPFILE && e.drop.file) {
        std::string path(e.drop.file);
        SDL_free(e.drop.file);
        handler.window_event(*this, WindowId{e.drop.windowID}, {.kind = WindowEvent::Kind::DroppedFile, .path = path});
      }
      if (e.type == queue_->wake_type) drain_user(handler);
      have = SDL_PollEvent(&e) == 1;
    }
    drain_user(handler);
    for (const auto& weak : windows_) {
      auto w = weak.lock();
      if (w && std::exchange(w->redraw, false))
        handler.window_event(*this, w->id(), {.kind = WindowEvent::Kind::RedrawRequested});
    }
    std::erase_if(windows_, [](const auto& w) { return w.expired(); });
    handler.about_to_wait(*this);
  }
  void drain_user(Handler& handler) {
    for (;;) {
      std::any item;
      {
        std::lock_guard lock(queue_->mutex);
        if (queue_->items.empty()) return;
        item = std::move(queue_->items.front());
        queue_->items.pop_front();
      }
      handler.user_event(*this, std::move(item));
    }
  }

  std::shared_ptr<ProxyQueue> queue_;
  std::vector<std::weak_ptr<X11Window>> windows_;
  std::optional<base::SecretString> lookup_;  // the text of the raw key press just seen
  std::uint32_t modifiers_ = 0;               // the modifier state last reported
  bool composing_ = false;
  ControlFlow flow_;
  bool exit_ = false;
  bool ran_ = false;
};

// ---- display links ----

struct TimerState {
  std::mutex mutex;
  std::condition_variable cv;
  std::function<void(const VsyncStamp&)> callback;
  std::int64_t period_ns = 16'666'666;
  bool running = false;
  bool quit = false;
};

std::uint64_t steady_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

class TimerLink final : public VsyncLink {
 public:
  TimerLink() : state_(std::make_shared<TimerState>()) {}
  ~TimerLink() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->quit = true;
    }
    state_->cv.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  CVReturn set_callback(std::function<void(const VsyncStamp&)> callback) override {
    std::lock_guard lock(state_->mutex);
    state_->callback = std::move(callback);
    return CV_SUCCESS;
  }
  CVReturn set_display(std::uint32_t display) override {
    const int index = static_cast<int>(display) - 1;
    SDL_DisplayMode mode{};
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return CV_INVALID_DISPLAY;
    std::lock_guard lock(state_->mutex);
    if (mode.refresh_rate > 0) state_->period_ns = 1'000'000'000 / mode.refresh_rate;
    return CV_SUCCESS;
  }
  CVReturn start() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->running = true;
    }
    state_->cv.notify_all();
    if (!thread_.joinable()) thread_ = std::thread([s = state_] { tick_thread(*s); });
    return CV_SUCCESS;
  }
  CVReturn stop() override {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    return CV_SUCCESS;
  }
  bool running() const override {
    std::lock_guard lock(state_->mutex);
    return state_->running;
  }
  CVTime nominal_period() const override {
    std::lock_guard lock(state_->mutex);
    return {state_->period_ns, 1'000'000'000, false};
  }

 private:
  static void tick_thread(TimerState& s) {
    pthread_setname_np(pthread_self(), "veda-vsync");
    std::unique_lock lock(s.mutex);
    while (!s.quit) {
      if (!s.running) {
        s.cv.wait(lock, [&] { return s.quit || s.running; });
        continue;
      }
      const std::uint64_t now = steady_ns();
      const auto period = static_cast<std::uint64_t>(s.period_ns);
      const std::uint64_t next = (now / period + 1) * period;
      s.cv.wait_for(lock, std::chrono::nanoseconds(next - now), [&] { return s.quit || !s.running; });
      if (s.quit || !s.running) continue;
      auto callback = s.callback;
      VsyncStamp stamp{next + period, HOST_TIME_VALID, s.period_ns, 1'000'000'000};
      lock.unlock();
      if (callback) callback(stamp);
      lock.lock();
    }
  }
  std::shared_ptr<TimerState> state_;
  std::thread thread_;
};

class TimerVsync final : public Vsync {
 public:
  std::unique_ptr<VsyncLink> create(CVReturn& error) override {
    error = CV_SUCCESS;
    return std::make_unique<TimerLink>();
  }
  std::uint64_t host_time() const override { return steady_ns(); }
  double host_frequency() const override { return 1e9; }
  bool is_builtin(std::uint32_t) const override { return false; }
  std::optional<bool> low_power_mode() const override { return std::nullopt; }
};

}  // namespace

std::expected<std::unique_ptr<EventLoop>, std::string> open() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return std::unexpected(std::string(NO_SESSION));
  if (loop_alive.exchange(true)) return std::unexpected(std::string("an event loop already runs in this process"));
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    loop_alive.store(false);
    return std::unexpected(std::string(NO_SESSION));
  }
  return std::make_unique<X11Loop>();
}

std::unique_ptr<Vsync> timer_vsync() { return std::make_unique<TimerVsync>(); }

}  // namespace platform::ui::x11
