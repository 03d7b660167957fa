// SDL2 and X11 stay in this file: their macros would leak into the rest of a unity batch.
#include <platform/ui/x11.hpp>

#include <platform/key_names.hpp>
#include <platform/ui/cursor.hpp>
#include <platform/main_loop.hpp>
#include <platform/ui/preferences.hpp>
#include <platform/ui/run_loop.hpp>
#include <platform/ui/sdl_keys.hpp>
#include <platform/ui/x11_panel.hpp>

#include "glib_pump.hpp"
#include "x11/drop_target.hpp"
#include "x11_alpha.hpp"
#include "x11_drag.hpp"
#include "x11_errors.hpp"
#include "x11_loop_parts.hpp"
#include "x11_xdnd_gate.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <xcb/randr.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::ui::x11 {
namespace {

using loop_parts::DragEnded;
using loop_parts::LoopWindow;
using loop_parts::monitor_of;
using loop_parts::NewsFd;
using loop_parts::ProxyQueue;

// An X event's modifier mask as the windowing layer's bits: Alt is Option and Super is Command,
// as the key taps read them.
std::uint32_t x_mod_bits(unsigned state) {
  std::uint32_t out = 0;
  if (state & ShiftMask) out |= MOD_SHIFT;
  if (state & ControlMask) out |= MOD_CONTROL;
  if (state & Mod1Mask) out |= MOD_OPTION;
  if (state & Mod4Mask) out |= MOD_COMMAND;
  return out;
}


std::atomic<bool> loop_alive{false};

std::atomic<std::uint64_t> kernel_wakes{0};
std::atomic<std::thread::id> loop_thread;  // the running loop's, read by every thread that sends it news

class X11Proxy final : public Proxy {
 public:
  explicit X11Proxy(std::shared_ptr<ProxyQueue> queue) : queue_(std::move(queue)) {}
  bool send(std::any event) const override {
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->ended) return false;
      queue_->items.push_back(std::move(event));
    }
    // The loop's own thread is not waiting: it looks at the queue before it waits.
    if (std::this_thread::get_id() != loop_thread) queue_->wake->post();
    return true;
  }

 private:
  std::shared_ptr<ProxyQueue> queue_;
};

// Another program's drag over a window, carried from the drop target's thread.
struct DropNews {
  ::platform::x11::drop_target::News news;
};

// The drag as a dragging destination reads it: one item per file, else the picture, else the
// text; the place in points from the view's bottom-left corner.
std::shared_ptr<const drag::DraggingInfo> dragging_info(const ::platform::x11::drop_target::News& n, double scale) {
  auto info = std::make_shared<drag::DraggingInfo>();
  info->source_operations = drag::OPERATION_COPY;
  info->view_height = n.height / scale;
  info->location = {n.x / scale, info->view_height - n.y / scale};
  const auto& o = n.offer;
  for (const auto& uri : o.file_uris) {
    drag::PasteboardItem item;
    item.types = {"public.file-url"};
    item.strings["public.file-url"] = uri;
    info->items.push_back(std::move(item));
  }
  if (o.file_uris.empty() && (o.png || o.text)) {
    const std::string type = o.png ? "public.png" : "public.utf8-plain-text";
    drag::PasteboardItem item;
    item.types = {type};
    if (o.bytes) {
      const auto* p = reinterpret_cast<const std::byte*>(o.bytes->data());
      item.data[type].assign(p, p + o.bytes->size());
    }
    info->items.push_back(std::move(item));
  }
  return info;
}

// The RandR monitor under the pointer; none without RandR 1.5 or a pointer on this screen.
struct MonitorRect {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<MonitorRect> pointer_monitor(::Display* dpy) {
  if (!dpy) return std::nullopt;
  ::Window root = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &px, &py, &wx, &wy, &mask)) return std::nullopt;
  xcb_connection_t* c = XGetXCBConnection(dpy);
  auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, DefaultRootWindow(dpy), 1), nullptr);
  if (!reply) return std::nullopt;
  std::optional<MonitorRect> found;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem > 0 && !found; xcb_randr_monitor_info_next(&it)) {
    const auto* m = it.data;
    if (px >= m->x && px < m->x + m->width && py >= m->y && py < m->y + m->height)
      found = MonitorRect{m->x, m->y, m->width, m->height};
  }
  std::free(reply);
  return found;
}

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

// The process's cursors through SDL, which gives every one of its windows the current one.
class SdlCursors final : public cursor::Cursors {
 public:
  ~SdlCursors() override {
    for (auto* c : system_)
      if (c) SDL_FreeCursor(c);
    for (auto& [handle, c] : images_) SDL_FreeCursor(c);
  }
  void set_system(cursor::Kind kind) override {
    auto& c = system_[static_cast<std::size_t>(kind)];
    if (!c) c = SDL_CreateSystemCursor(sdl_kind(kind));
    if (c) SDL_SetCursor(c);
  }
  std::expected<cursor::Handle, std::string> make_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t hot_x,
                                                        std::uint32_t hot_y) override {
    if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4)
      return std::unexpected(std::string("the cursor image has no pixels"));
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height), 32,
                                                          SDL_PIXELFORMAT_RGBA32);
    if (!surface) return std::unexpected(std::string(SDL_GetError()));
    for (std::uint32_t y = 0; y < height; ++y)
      std::copy_n(rgba.data() + std::size_t{y} * width * 4, std::size_t{width} * 4,
                  static_cast<std::uint8_t*>(surface->pixels) + std::size_t{y} * static_cast<std::size_t>(surface->pitch));
    SDL_Cursor* c = SDL_CreateColorCursor(surface, static_cast<int>(std::min(hot_x, width - 1)),
                                          static_cast<int>(std::min(hot_y, height - 1)));
    SDL_FreeSurface(surface);
    if (!c) return std::unexpected(std::string(SDL_GetError()));
    images_.emplace_back(next_, c);
    return next_++;
  }
  void set_image(cursor::Handle handle) override {
    for (auto& [h, c] : images_)
      if (h == handle) SDL_SetCursor(c);
  }
  void release_image(cursor::Handle handle) override {
    for (auto it = images_.begin(); it != images_.end(); ++it)
      if (it->first == handle) {
        if (SDL_GetCursor() == it->second) set_system(cursor::Kind::Arrow);
        SDL_FreeCursor(it->second);
        images_.erase(it);
        return;
      }
  }

 private:
  // SDL has no open or closed hand, no cell and no zoom cursors: the nearest serve.
  static SDL_SystemCursor sdl_kind(cursor::Kind kind) {
    using K = cursor::Kind;
    switch (kind) {
      case K::Pointer:
      case K::Grab: return SDL_SYSTEM_CURSOR_HAND;
      case K::Text: return SDL_SYSTEM_CURSOR_IBEAM;
      case K::Grabbing:
      case K::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
      case K::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
      case K::ResizeLeftRight: return SDL_SYSTEM_CURSOR_SIZEWE;
      case K::ResizeUpDown: return SDL_SYSTEM_CURSOR_SIZENS;
      case K::Crosshair:
      case K::Cell: return SDL_SYSTEM_CURSOR_CROSSHAIR;
      default: return SDL_SYSTEM_CURSOR_ARROW;
    }
  }
  std::array<SDL_Cursor*, 13> system_{};
  std::vector<std::pair<cursor::Handle, SDL_Cursor*>> images_;
  cursor::Handle next_ = 1;
};

class X11Loop final : public EventLoop {
 public:
  X11Loop(Options options, ::Display* display)
      : queue_(std::make_shared<ProxyQueue>()),
        clock_(options.clock ? options.clock : &base::real_clock()),
        poller_(options.poller ? std::move(options.poller) : Poller(&kernel_poll)),
        display_(display) {
    // Text input is off until a window's input method is allowed; key presses still carry
    // their text, from Xlib's lookup of the raw event.
    SDL_StopTextInput();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    watch_compositing_manager();
    // Drags from other programs come to a target of our own (SDL reads only file lists and
    // text, and trusts every atom and window a message names); without one, none is taken.
    std::weak_ptr<ProxyQueue> queue = queue_;
    auto drops = ::platform::x11::drop_target::Target::open(
        [queue](::platform::x11::drop_target::News news) {
          auto q = queue.lock();
          if (!q) return;
          {
            std::lock_guard lock(q->mutex);
            if (q->ended) return;
            q->items.push_back(DropNews{std::move(news)});
          }
          q->wake->post();
        },
        [] { return x11_drag::active(); });
    if (drops) drops_ = std::move(*drops);
    else std::fprintf(stderr, "velloran: drops from other programs cannot be taken: %s\n", drops.error().c_str());
    // A drag sent to a window itself, not to its proxy, is still the target's to answer.
    xdnd_gate::install(display_, drops_ ? [target = drops_.get()](const std::array<std::uint8_t, 32>& m) {
      target->hand(m);
    } : std::function<void(const std::array<std::uint8_t, 32>&)>());
  }
  ~X11Loop() override {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->ended = true;
    }
    windows_.clear();
    cursors_.reset();
    xdnd_gate::release();
    if (!errors::lost()) SDL_QuitSubSystem(SDL_INIT_VIDEO);  // it would wait on the server too
    preferences::use_x11_desktop(false);
    key_names::use(key_names::Style::Symbols);
    loop_alive.store(false);
    errors::settled();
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
    } else if (auto m = pointer_monitor(static_cast<::Display*>(display_))) {
      // Centred on the monitor the pointer is on, never across two (SDL centres on its first
      // display, which on one X screen is the whole root).
      x = m->x + std::max(0, (m->width - w) / 2);
      y = m->y + std::max(0, (m->height - h) / 2);
    }
    // SDL makes the window with the visual it is told, with a colormap of it and a border pixel.
    std::optional<std::uint32_t> visual;
    if (a.alpha_visual) visual = x11_alpha::composited_visual(DisplayString(display_), DefaultScreen(display_));
    if (visual) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(*visual).c_str());
    SDL_Window* window = SDL_CreateWindow(a.title.c_str(), x, y, w, h, flags);
    if (visual) SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
    if (!window) return std::unexpected(std::string(SDL_GetError()));
    if (a.min_inner_size)
      SDL_SetWindowMinimumSize(window, static_cast<int>(a.min_inner_size->first),
                               static_cast<int>(a.min_inner_size->second));
    if (a.max_inner_size)
      SDL_SetWindowMaximumSize(window, static_cast<int>(a.max_inner_size->first),
                               static_cast<int>(a.max_inner_size->second));
    auto made = loop_parts::make_window(window, queue_, visual.has_value());
    if (drops_ && made->window_number()) drops_->adopt(made->window_number());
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
  const base::Clock& clock() const override { return *clock_; }
  cursor::Cursors* cursors() override { return cursors_.get(); }
  std::optional<bool> alpha_visual_offered() override {
    if (!alpha_offered_)
      alpha_offered_ = x11_alpha::composited_visual(DisplayString(display_), DefaultScreen(display_)).has_value();
    return alpha_offered_;
  }

  std::expected<void, std::string> run(Handler& handler) override {
    if (ran_) return std::unexpected(std::string("the event loop runs once"));
    ran_ = true;
    // The main thread's news ends this loop's wait, and the timers' holds.
    const run_loop::Waker outer = run_loop::set_waker([wake = queue_->wake] { wake->post(); });
    main_loop::set_forward([] { run_loop::news(); });
    // Events other threads push into SDL's queue end the wait too; SDL's own, pushed while it
    // pumps on this thread, are read in the same turn.
    loop_thread = std::this_thread::get_id();
    SDL_AddEventWatch(&pushed_elsewhere, queue_->wake.get());
    (void)run_loop::fire_due(clock().now());
    handler.new_events(*this, StartCause{StartCause::Init{}});
    handler.resumed(*this);
    turn(handler, true);
    while (!exit_) {
      const base::Instant start = clock().now();
      StartCause cause{StartCause::Poll{}};
      // A timer due before the deadline asked for ends the wait early: that wait was cancelled.
      const std::optional<base::Instant> timer_at = run_loop::next_firing(start);
      std::optional<base::Instant> requested;
      if (flow_.kind == ControlFlow::Kind::WaitUntil) requested = flow_.until + flow_.leeway;
      const bool timer_first = timer_at && (!requested || *timer_at < *requested);
      const std::optional<base::Instant> until = timer_first ? timer_at : requested;
      bool pump = true;
      if (flow_.kind != ControlFlow::Kind::Poll && !redraws_pending()) {
        // Blocks in the kernel until the server sends something, another thread brings news or
        // the deadline passes; SDL is pumped only when the server sent something or the wait
        // timed out (a timer is due, or a deadline asked for a turn).
        const Ready ready = wait(start, until);
        const bool timed_out = !ready.x_connection && !ready.wake;
        pump = ready.x_connection || timed_out;
        if (!until)
          cause = StartCause{StartCause::WaitCancelled{start, std::nullopt}};
        else if (!timed_out || timer_first)
          cause = StartCause{StartCause::WaitCancelled{start, requested}};
        else
          cause = StartCause{StartCause::ResumeTimeReached{start, *requested}};
      } else if (glib_pump::running()) {
        // Drawing without a wait: the accessibility bus's questions get a slice each turn.
        (void)glib_pump::answer_slice();
      }
      (void)run_loop::fire_due(clock().now());
      handler.new_events(*this, cause);
      turn(handler, pump);
    }
    SDL_DelEventWatch(&pushed_elsewhere, queue_->wake.get());
    main_loop::set_forward(nullptr);
    (void)run_loop::set_waker(outer);
    handler.exiting(*this);
    std::lock_guard lock(queue_->mutex);
    queue_->ended = true;
    return {};
  }

 private:
  static int SDLCALL pushed_elsewhere(void* wake, SDL_Event*) {
    if (std::this_thread::get_id() != loop_thread) static_cast<const NewsFd*>(wake)->post();
    return 0;
  }
  static Ready kernel_poll(int x_connection, int wake, std::optional<base::Duration> timeout) {
    pollfd fds[2] = {{x_connection, POLLIN, 0}, {wake, POLLIN, 0}};
    timespec span{};
    if (timeout) {
      const std::int64_t ns = std::max<std::int64_t>(timeout->count(), 0);
      span.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      span.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    const int n = ::ppoll(fds, 2, timeout ? &span : nullptr, nullptr);
    if (n <= 0) return {};
    return {(fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0, (fds[1].revents & POLLIN) != 0};
  }
  // Events already read off the connection (by a reply another call waited for) or queued in SDL
  // would never make the descriptor readable: those need no wait.
  bool events_waiting() const {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return true;
    return display_ && XEventsQueued(display_, QueuedAfterFlush) > 0;
  }
  // A lost connection's descriptor stays readable at its end: the wait leaves it out, so the
  // quit that follows runs on the loop's own news.
  int x_descriptor() const { return display_ && !errors::lost() ? ConnectionNumber(display_) : -1; }
  bool user_items_waiting() const {
    std::lock_guard lock(queue_->mutex);
    return !queue_->items.empty();
  }
  Ready wait(base::Instant start, std::optional<base::Instant> until) {
    if (user_items_waiting()) return {false, true};
    if (events_waiting()) return {true, false};
    std::optional<base::Duration> timeout;
    if (until) {
      timeout = until->saturating_since(start);
      if (timeout->count() <= 0) return {};
    }
    const Ready ready = glib_pump::running() ? wait_with_glib(until)
                                             : poller_(x_descriptor(), queue_->wake->fd, timeout);
    kernel_wakes.fetch_add(1, std::memory_order_relaxed);
    if (ready.wake) queue_->wake->clear();
    return ready;
  }
  // With the accessibility bus served, GLib's descriptors join the wait; its questions are
  // answered inside it, and only the server's news, a request that wakes the loop, or the
  // deadline ends the wait.
  Ready wait_with_glib(std::optional<base::Instant> until) {
    std::vector<pollfd> fds;
    for (;;) {
      int timeout_ms = -1;
      if (until) {
        const auto left = until->saturating_since(clock().now()).count();
        timeout_ms = static_cast<int>(std::min<std::int64_t>((std::max<std::int64_t>(left, 0) + 999'999) / 1'000'000,
                                                             std::numeric_limits<int>::max()));
      }
      fds.assign({{x_descriptor(), POLLIN, 0}, {queue_->wake->fd, POLLIN, 0}});
      glib_pump::prepare(fds, timeout_ms);
      const int n = ::poll(fds.data(), fds.size(), timeout_ms);
      glib_pump::dispatch(std::span<const pollfd>(fds).subspan(2));
      const Ready ready{n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0,
                        n > 0 && (fds[1].revents & POLLIN) != 0};
      if (ready.x_connection || ready.wake) return ready;
      if (user_items_waiting()) return {false, true};
      if (n == 0 && until && clock().now() >= *until) return {};
      // An answer may have queued a request: its wake shows in the next poll at once.
      if (events_waiting()) return {true, false};
    }
  }
  bool redraws_pending() const {
    return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) {
      auto s = w.lock();
      return s && s->redraw;
    });
  }
  void wait_mapped(LoopWindow& w) {
    const auto handle = w.surface_handle();
    if (handle.offscreen()) return;
    auto* display = static_cast<::Display*>(handle.x_display);
    XWindowAttributes attributes{};
    // The server tells the window's map through the connection: wait on it, at most 2 s.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      SDL_PumpEvents();
      XSync(display, False);
      XGetWindowAttributes(display, handle.x_window, &attributes);
      if (attributes.map_state == IsViewable) return;
      const auto left = give_up - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return;
      if (XPending(display) > 0) continue;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      (void)::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
  }
  void window_event(Handler& handler, const SDL_WindowEvent& e) {
    const WindowId id{e.windowID};
    using K = WindowEvent::Kind;
    for (const auto& weak : windows_)
      if (auto w = weak.lock(); w && w->id() == id) w->note_full_screen();
    switch (e.event) {
      case SDL_WINDOWEVENT_CLOSE: handler.window_event(*this, id, {.kind = K::CloseRequested}); break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        for (const auto& weak : windows_)
          if (auto w = weak.lock(); w && w->id() == id) w->shape_corners();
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
      case SDL_WINDOWEVENT_EXPOSED: {
        // A panel's own reshape exposes what the same put then paints: no frame to draw again.
        bool lost = true;
        for (const auto& weak : windows_)
          if (auto w = weak.lock(); w && w->id() == id) lost = w->exposure_lost_image();
        if (lost) handler.window_event(*this, id, {.kind = K::RedrawRequested});
        break;
      }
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
        // The server's own state at the press: a panel that never has the keyboard knows no
        // modifiers otherwise (its control-click is a secondary click).
        out.modifiers = std::exchange(button_mods_, 0);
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
    out.at = stamped(e.common.timestamp);
    handler.window_event(*this, id, out);
  }
  // When SDL took the event from the server, on the loop's clock: its stamp counts
  // milliseconds as SDL_GetTicks does.
  base::Instant stamped(Uint32 timestamp) const {
    const Uint32 now_ticks = SDL_GetTicks();
    const Uint32 age = now_ticks >= timestamp ? now_ticks - timestamp : 0;
    const base::Instant now = clock().now();
    const base::Duration back = std::chrono::milliseconds(age);
    return now.nanos >= back.count() ? now - back : base::Instant{};
  }
  // A press's text comes as SDL's text event right behind it while text input is on; the
  // text with every modifier applied, and the text while input is off, from Xlib's lookup.
  // A change of the modifier state is reported before the key that made it.
  void key_event(Handler& handler, const SDL_KeyboardEvent& k) {
    const WindowId id{k.windowID};
    const std::uint32_t mods = sdl::mod_bits(k.keysym.mod);
    if (mods != modifiers_) {
      modifiers_ = mods;
      handler.window_event(*this, id, {.kind = WindowEvent::Kind::ModifiersChanged, .modifiers = mods,
                                       .at = stamped(k.timestamp)});
    }
    KeyEvent key;
    key.code = sdl::code_of_scancode(k.keysym.scancode);
    key.without_modifiers = sdl::logical_of_keycode(k.keysym.sym);
    key.logical = key.without_modifiers;
    key.pressed = k.state == SDL_PRESSED;
    key.repeat = k.repeat != 0;
    std::optional<base::SecretString> looked_up = std::exchange(lookup_, std::nullopt);
    if (key.pressed) {
      std::optional<base::SecretString> typed = press_text();
      // With text input off SDL types nothing: the text is Xlib's.
      if (!typed && looked_up && !SDL_IsTextInputActive()) typed = *looked_up;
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
    handler.window_event(*this, id, {.kind = WindowEvent::Kind::Key, .key = std::move(key), .modifiers = mods,
                                     .at = stamped(k.timestamp)});
  }
  // The text of the press just taken: SDL queues it right behind its key event. A text event
  // further back belongs to a later key (a modifier press has none of its own).
  static std::optional<base::SecretString> press_text() {
    SDL_Event next{};
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 || next.type != SDL_TEXTINPUT)
      return std::nullopt;
    if (SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) != 1) return std::nullopt;
    std::optional<base::SecretString> typed;
    if (next.text.text[0] != '\0') typed = base::SecretString(std::string_view(next.text.text));
    SDL_memset(next.text.text, 0, sizeof next.text.text);
    return typed;
  }
  // The raw key press behind SDL's next key event: its text as Xlib reads it.
  // A compositing manager owns the screen's "_NET_WM_CM_S<n>" selection while it runs: its
  // arrival and its end come as the selection's owner changes, so nothing is asked meanwhile.
  void watch_compositing_manager() {
    int error = 0;
    if (!XFixesQueryExtension(display_, &fixes_event_, &error)) {
      fixes_event_ = -1;
      return;
    }
    int major = 5, minor = 0;
    XFixesQueryVersion(display_, &major, &minor);
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display_));
    cm_selection_ = XInternAtom(display_, name.c_str(), False);
    XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), cm_selection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }

  void raw_event(const SDL_SysWMmsg& msg) {
    if (msg.subsystem != SDL_SYSWM_X11) return;
    XEvent event = msg.msg.x11.event;
    if (fixes_event_ >= 0 && event.type == fixes_event_ + XFixesSelectionNotify &&
        reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == cm_selection_)
      alpha_offered_.reset();
    x_event(&event);
    if (event.type == ButtonPress || event.type == ButtonRelease || event.type == MotionNotify) {
      for (const auto& weak : windows_)
        if (auto w = weak.lock(); w && w->window_number() == event.xany.window) w->follow_move(event);
    }
    if (event.type == ButtonPress || event.type == ButtonRelease) button_mods_ = x_mod_bits(event.xbutton.state);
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
    if (e.type == SDL_TEXTEDITING || e.type == SDL_TEXTEDITING_EXT) {
      // A composition too long for the event's own buffer comes on the heap, SDL's to free.
      const bool ext = e.type == SDL_TEXTEDITING_EXT;
      id = WindowId{ext ? e.editExt.windowID : e.edit.windowID};
      const std::string_view text = ext ? std::string_view(e.editExt.text ? e.editExt.text : "")
                                        : std::string_view(e.edit.text);
      const int start = ext ? e.editExt.start : e.edit.start;
      const int length = ext ? e.editExt.length : e.edit.length;
      const bool empty = text.empty();
      ime.kind = ImeEvent::Kind::Preedit;
      ime.text = base::SecretString(text);
      if (ext && e.editExt.text) {
        base::wipe(e.editExt.text, text.size());
        SDL_free(e.editExt.text);
      }
      if (empty && !composing_) return;
      composing_ = !empty;
      if (!empty && start >= 0) {
        const std::string_view kept = ime.text.view();
        const std::size_t from = byte_at_char(kept, start);
        ime.cursor = std::pair{from, from + byte_at_char(kept.substr(from), std::max(length, 0))};
      }
    } else {
      id = WindowId{e.text.windowID};
      composing_ = false;
      ime.kind = ImeEvent::Kind::Commit;
      ime.text = base::SecretString(std::string_view(e.text.text));
    }
    handler.window_event(*this, id, {.kind = WindowEvent::Kind::Ime, .ime = std::move(ime)});
  }
  // One turn's events: what the server sent (when `pump`), what SDL holds queued, the user
  // events and redraws; then about_to_wait.
  void turn(Handler& handler, bool pump) {
    const loop_parts::Turn scope;
    if (pump) SDL_PumpEvents();
    SDL_Event e{};
    bool have = SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
    while (have) {
      if (e.type == SDL_WINDOWEVENT) window_event(handler, e.window);
      if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
          e.type == SDL_MOUSEWHEEL)
        pointer_event(handler, e);
      if (e.type == SDL_SYSWMEVENT && e.syswm.msg) raw_event(*e.syswm.msg);
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) key_event(handler, e.key);
      if (e.type == SDL_TEXTEDITING || e.type == SDL_TEXTEDITING_EXT || e.type == SDL_TEXTINPUT) text_event(handler, e);
      if (e.type == SDL_DROPFILE && e.drop.file) {
        std::string path(e.drop.file);
        SDL_free(e.drop.file);
        handler.window_event(*this, WindowId{e.drop.windowID}, {.kind = WindowEvent::Kind::DroppedFile, .path = path});
      }
      have = SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
    }
    drain_user(handler);
    for (const auto& weak : windows_) {
      auto w = weak.lock();
      if (w && std::exchange(w->redraw, false)) {
        handler.window_event(*this, w->id(), {.kind = WindowEvent::Kind::RedrawRequested});
        // A frame on a software rasterizer takes tens of milliseconds: news that came in the
        // meantime (a control command waiting for its reply) is taken before the next one.
        (void)run_loop::fire_due(clock().now());
      }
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
      if (auto* ended = std::any_cast<DragEnded>(&item)) {
        ended->source->ended(ended->operation);
        continue;
      }
      if (auto* dropped = std::any_cast<DropNews>(&item)) {
        drop_news(handler, dropped->news);
        continue;
      }
      handler.user_event(*this, std::move(item));
      (void)run_loop::fire_due(clock().now());  // as between frames
    }
  }

  void drop_news(Handler& handler, const ::platform::x11::drop_target::News& n) {
    using News = ::platform::x11::drop_target::News;
    for (const auto& weak : windows_) {
      auto w = weak.lock();
      if (!w || w->window_number() != n.window) continue;
      WindowEvent e;
      e.kind = n.kind == News::Kind::Updated  ? WindowEvent::Kind::DragUpdated
               : n.kind == News::Kind::Exited ? WindowEvent::Kind::DragExited
                                              : WindowEvent::Kind::DragPerformed;
      if (n.kind != News::Kind::Exited) e.dragging = dragging_info(n, w->scale_factor());
      handler.window_event(*this, w->id(), e);
      return;
    }
  }

  std::shared_ptr<ProxyQueue> queue_;
  std::unique_ptr<::platform::x11::drop_target::Target> drops_;
  const base::Clock* clock_;
  Poller poller_;
  ::Display* display_;  // SDL's connection
  std::vector<std::weak_ptr<LoopWindow>> windows_;
  std::unique_ptr<SdlCursors> cursors_ = std::make_unique<SdlCursors>();
  std::optional<base::SecretString> lookup_;  // the text of the raw key press just seen
  std::uint32_t modifiers_ = 0;               // the modifier state last reported
  std::uint32_t button_mods_ = 0;             // the modifiers of the raw button event just seen
  int fixes_event_ = -1;                      // XFixes' first event, -1 without the extension
  Atom cm_selection_ = None;                  // the compositing manager's selection
  std::optional<bool> alpha_offered_;         // unknown again whenever its owner changes
  bool composing_ = false;
  ControlFlow flow_;
  bool exit_ = false;
  bool ran_ = false;
};

// SDL's connection to the server, read from a window made for the purpose: SDL tells it only
// through a window.
::Display* sdl_connection() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  if (!probe) return nullptr;
  ::Display* display = nullptr;
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(probe, &wm) && wm.subsystem == SDL_SYSWM_X11) display = wm.info.x11.display;
  SDL_DestroyWindow(probe);
  SDL_FlushEvent(SDL_WINDOWEVENT);
  return display;
}

}  // namespace

std::uint64_t wakes() { return kernel_wakes.load(std::memory_order_relaxed); }

std::expected<std::unique_ptr<EventLoop>, std::string> open(Options options) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return std::unexpected(std::string(NO_SESSION));
  if (loop_alive.exchange(true)) return std::unexpected(std::string("an event loop already runs in this process"));
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The framework draws the composition in the field itself, however long it grows.
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // Without this SDL holds the screen awake for as long as the program runs, which is all session.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // SDL keeps the handler it finds as the one its own hands errors on to.
  errors::install();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    loop_alive.store(false);
    return std::unexpected(std::string(NO_SESSION));
  }
  errors::install();
  ::Display* connection = sdl_connection();
  errors::guard(connection);
  if (!connection) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    loop_alive.store(false);
    return std::unexpected(std::string(NO_SESSION));
  }
  // SDL asks for the root's property changes, and a window manager changes one for nearly
  // every step it takes (the client list, its stacking, the active window): each would wake
  // this loop, dozens of times a workspace switch. Nothing here reads them; what the loop
  // needs of the root it asks for when it needs it.
  XWindowAttributes root{};
  if (XGetWindowAttributes(connection, DefaultRootWindow(connection), &root) &&
      (root.your_event_mask & PropertyChangeMask) != 0)
    XSelectInput(connection, DefaultRootWindow(connection), root.your_event_mask & ~PropertyChangeMask);
  // Windows on the X display follow its desktop's habits: its input settings, its editing keys
  // and its names of keys.
  preferences::use_x11_desktop(true);
  key_names::use(key_names::Style::Words);
  return std::make_unique<X11Loop>(std::move(options), connection);
}

}  // namespace platform::ui::x11
