// Accessibility over X11: an application is the client windows of one process, a window
// element is a managed client window, and its attributes are read from its properties.
#include "x11/events.hpp"
#include "x11/session.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <array>
#include <cmath>
#include <expected>
#include <filesystem>
#include <set>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <xcb/res.h>

#include <base/trace.hpp>

namespace platform::x11 {

namespace {

using ax::AXError;
using ax::Value;

constexpr std::uint32_t CURRENT_TIME = 0;
constexpr std::uint32_t SOURCE_PAGER = 2;
constexpr std::uint32_t GRAVITY_NORTH_WEST = 1;

std::shared_ptr<XElement> make(ElementKind kind, std::int32_t pid, xcb_window_t window = 0) {
  auto e = std::make_shared<XElement>();
  e->kind = kind;
  e->pid = pid;
  e->window = window;
  return e;
}

ax::Element button_of(const XElement& window, ButtonKind which, float timeout) {
  auto e = make(ElementKind::Button, window.pid, window.window);
  e->button = which;
  e->timeout.store(timeout);
  return e;
}

bool process_exists(std::int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The server hands a departed client's ids to the next one: a window of an owner that has
// exited is gone, whatever window has its number now. A window this connection has heard of
// without a break since it read this owner is still the owner's (its windows go with it, and
// the server tells of that), so the process is asked only otherwise: a switch would ask it
// over a hundred times.
bool owner_departed(Connection* c, const XElement& e) {
  if (e.pid <= 0) return false;
  if (c != nullptr) {
    c->read_available();
    if (c->owner_known(e.window) == e.pid) return false;
  }
  return !process_exists(e.pid);
}

// An application likewise is there while it owns a window so heard of.
bool application_gone(Connection* c, std::int32_t pid) {
  if (pid <= 0) return true;
  if (c != nullptr) {
    c->read_available();
    if (c->owner_of_a_known_window(pid)) return false;
  }
  return !process_exists(pid);
}

// What reading an attribute of a window needs from the server.
std::uint32_t need_of(std::string_view name) {
  if (name == "AXSubrole") return NEED_TYPE;
  if (name == "AXMinimized") return NEED_WM_STATE | NEED_STATE;
  if (name == "AXFullScreen" || name == "AXModal") return NEED_STATE;
  if (name == "AXPosition" || name == "AXSize") return NEED_FRAME;
  if (name == "AXCloseButton" || name == "AXZoomButton" || name == "AXFullScreenButton" ||
      name == "AXMinimizeButton")
    return NEED_ALLOWED | NEED_HINTS;
  if (name == "AXTitle") return NEED_TITLE;
  return 0;
}

bool needs_root(std::string_view name) { return name == "AXMain" || name == "AXFocused"; }

std::int32_t to_i16(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::llround(v), -32768LL, 32767LL));
}
std::uint32_t to_side(double v) {
  if (!std::isfinite(v)) return 1;
  return static_cast<std::uint32_t>(std::clamp(std::llround(v), 1LL, 32767LL));
}

xcb_client_message_event_t client_message(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = type;
  for (std::size_t i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
  return ev;
}

// Sends a manager request about the window to the root, as pagers do.
unsigned int send_to_root(Connection& c, xcb_window_t window, Atom type, std::array<std::uint32_t, 5> data) {
  auto ev = client_message(window, c.atom(type), data);
  return xcb_send_event_checked(c.get(), 0, c.root(),
                                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                reinterpret_cast<const char*>(&ev))
      .sequence;
}

// What a wait says of checked void requests: the errors of those it answered.
AXError answer_of(Session& s, WaitResult waited, std::span<const Pending> pending) {
  if (waited == WaitResult::Lost) return s.error_of(Fetched::Lost);
  if (waited == WaitResult::TimedOut) return ax::CANNOT_COMPLETE;
  AXError out = ax::SUCCESS;
  for (const auto& p : pending) {
    if (!p.error) continue;
    if (p.error->error_code == XCB_WINDOW || p.error->error_code == XCB_DRAWABLE) return ax::INVALID_ELEMENT;
    out = ax::FAILURE;
  }
  return out;
}

// Waits for checked void requests: one reply that comes after them answers for them all.
AXError finish(Session& s, Connection& c, std::vector<unsigned int> sequences, Deadline deadline) {
  std::vector<Pending> pending;
  for (unsigned int seq : sequences) pending.push_back(Pending{seq});
  pending.push_back(Pending{xcb_get_input_focus(c.get()).sequence});
  const AXError out = answer_of(s, c.wait(pending, deadline), pending);
  Connection::free_all(pending);
  return out;
}

// What the errors of checked requests say, as `finish` reads them.
AXError refusal(const std::vector<std::uint8_t>& errors) {
  AXError out = ax::SUCCESS;
  for (std::uint8_t code : errors) {
    if (code == XCB_WINDOW || code == XCB_DRAWABLE) return ax::INVALID_ELEMENT;
    if (code != 0) out = ax::FAILURE;
  }
  return out;
}

std::atomic<std::uint64_t> most_hides_seen{0};

// Whether the managers' frames around the windows, their top-level ancestors, are still mapped
// (an iconify animation goes on moving the frame after the client itself was unmapped), each
// level of the ancestry read for all in one round trip. Both reads are kept by the connection:
// a frame's ancestry changes only with a reparent, and a child of the root's map state comes
// with the root's events. None for a window gone.
std::expected<std::vector<std::optional<bool>>, Fetched> frames_mapped(Connection& c, std::span<const xcb_window_t> windows,
                                                                      Deadline deadline) {
  auto failed = [](WaitResult r) { return r == WaitResult::Lost ? Fetched::Lost : Fetched::TimedOut; };
  std::vector<std::optional<bool>> out(windows.size(), false);
  std::vector<xcb_window_t> top(windows.begin(), windows.end());
  std::vector<std::size_t> climbing(windows.size());
  for (std::size_t k = 0; k < windows.size(); ++k) climbing[k] = k;
  for (int depth = 0; depth < 4 && !climbing.empty(); ++depth) {
    std::vector<Pending> trees;
    for (std::size_t k : climbing) trees.push_back(c.parent(top[k]));
    const WaitResult waited = c.wait(trees, deadline);
    if (waited != WaitResult::Done) {
      Connection::free_all(trees);
      return std::unexpected(failed(waited));
    }
    std::vector<std::size_t> higher;
    for (std::size_t i = 0; i < climbing.size(); ++i) {
      const std::size_t k = climbing[i];
      const auto* reply = reply_of<xcb_query_tree_reply_t>(trees[i]);
      if (reply == nullptr) {
        out[k].reset();
        continue;
      }
      if (reply->parent == reply->root || reply->parent == XCB_NONE) continue;
      top[k] = reply->parent;
      higher.push_back(k);
    }
    Connection::free_all(trees);
    climbing = std::move(higher);
  }
  std::vector<std::size_t> framed;
  std::vector<Pending> attrs;
  for (std::size_t k = 0; k < windows.size(); ++k)
    if (out[k] && top[k] != windows[k]) {
      framed.push_back(k);
      attrs.push_back(c.attributes(top[k]));
    }
  if (framed.empty()) return out;
  const WaitResult waited = c.wait(attrs, deadline);
  for (std::size_t i = 0; i < framed.size(); ++i) {
    const auto* wa = waited == WaitResult::Done ? reply_of<xcb_get_window_attributes_reply_t>(attrs[i]) : nullptr;
    out[framed[i]] = wa != nullptr && wa->map_state != XCB_MAP_STATE_UNMAPPED;
  }
  Connection::free_all(attrs);
  if (waited != WaitResult::Done) return std::unexpected(failed(waited));
  return out;
}

// frames_mapped of one window.
std::expected<bool, Fetched> frame_mapped(Connection& c, xcb_window_t w, Deadline deadline) {
  auto one = frames_mapped(c, std::span<const xcb_window_t>(&w, 1), deadline);
  if (!one) return std::unexpected(one.error());
  if (!(*one)[0]) return std::unexpected(Fetched::Gone);
  return *(*one)[0];
}

// Marks in the trace how long a wait for the manager took, in milliseconds.
struct WaitMark {
  std::string_view what;
  std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now();
  ~WaitMark() {
    if (base::trace::on())
      base::trace::mark(what, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count());
  }
};

struct WindowRead {
  Facts facts;
  RootFacts root;
  Attributes attrs;
};

std::expected<WindowRead, AXError> read_window(Session& s, Connection& c, const XElement& e, std::uint32_t need,
                                               bool root, Deadline deadline) {
  WindowRead out;
  if (owner_departed(&c, e)) return std::unexpected(ax::INVALID_ELEMENT);
  std::vector<Facts> facts;
  const xcb_window_t w = e.window;
  // While the manager shows a window its frame may be on the way back from its icon; where it
  // will stand is known, so a read of the frame alone need not wait for the show.
  const std::optional<Rect> arriving = (need & ~NEED_FRAME) == 0 ? s.showing(w) : std::nullopt;
  if (!arriving) s.settle_shows(c, deadline, w);
  s.settle_writes(c, deadline, w);
  if (Fetched f = fetch_facts(c, std::span<const xcb_window_t>(&w, 1), need, deadline, facts); f != Fetched::Ok)
    return std::unexpected(s.error_of(f));
  if (facts.empty() || !facts[0].exists) return std::unexpected(ax::INVALID_ELEMENT);
  if (root) {
    if (Fetched f = fetch_root(c, deadline, out.root, false); f != Fetched::Ok) return std::unexpected(s.error_of(f));
  }
  out.facts = std::move(facts[0]);
  out.attrs = attributes_of(out.facts, out.root, c.atoms());
  if (arriving && out.attrs.frame) out.attrs.frame = arriving;
  return out;
}

ax::Element button_if(const XElement& e, Button state, ButtonKind which, float timeout, AXError& error) {
  if (state == Button::Absent) {
    error = ax::NO_VALUE;
    return nullptr;
  }
  return button_of(e, which, timeout);
}

std::expected<Value, AXError> window_value(Session& s, const XElement& e, const WindowRead& r, std::string_view name) {
  const Attributes& a = r.attrs;
  const auto [ox, oy] = s.origin();
  const float timeout = s.timeout_of(e);
  auto button = [&](Button state, ButtonKind which) -> std::expected<Value, AXError> {
    AXError error = ax::SUCCESS;
    ax::Element b = button_if(e, state, which, timeout, error);
    if (!b) return std::unexpected(error);
    return Value(std::move(b));
  };
  if (name == "AXRole") return Value("AXWindow");
  if (name == "AXSubrole") return Value(a.subrole);
  if (name == "AXMinimized") return Value(a.minimized);
  if (name == "AXFullScreen") return Value(a.full_screen);
  if (name == "AXModal") return Value(a.modal);
  if (name == "AXPosition") {
    if (!a.frame) return std::unexpected(ax::NO_VALUE);
    return Value(ax::Point{double(a.frame->x - ox), double(a.frame->y - oy)});
  }
  if (name == "AXSize") {
    if (!a.frame) return std::unexpected(ax::NO_VALUE);
    return Value(ax::Size{double(a.frame->width), double(a.frame->height)});
  }
  if (name == "AXCloseButton") return button(a.close, ButtonKind::Close);
  if (name == "AXFullScreenButton") return button(a.full_screen_button, ButtonKind::FullScreen);
  if (name == "AXZoomButton") return button(a.zoom, ButtonKind::Zoom);
  if (name == "AXMinimizeButton") return button(a.minimize, ButtonKind::Minimize);
  if (name == "AXTitle") {
    if (!a.title) return std::unexpected(ax::NO_VALUE);
    return Value(*a.title);
  }
  if (name == "AXDocument" || name == "AXIdentifier" || name == "AXCancelButton" || name == "AXDefaultButton")
    return std::unexpected(ax::NO_VALUE);
  if (name == "AXMain" || name == "AXFocused") return Value(a.focused);
  if (name == "AXParent") {
    auto app = make(ElementKind::Application, e.pid);
    app->timeout.store(e.timeout.load());
    return Value(ax::Element(app));
  }
  return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
}

Button button_state(const Attributes& a, ButtonKind which) {
  switch (which) {
    case ButtonKind::Close: return a.close;
    case ButtonKind::FullScreen: return a.full_screen_button;
    case ButtonKind::Zoom: return a.zoom;
    case ButtonKind::Minimize: return a.minimize;
  }
  return Button::Absent;
}

AXError get_window(const ax::Element& element, std::uint32_t* number) {
  const XElement* e = as_x(element);
  if (e == nullptr || number == nullptr) return ax::ILLEGAL_ARGUMENT;
  if (e->kind != ElementKind::Window) return ax::FAILURE;
  *number = e->window;
  return ax::SUCCESS;
}

}  // namespace

ax::Element Session::create_application(std::int32_t pid) { return make(ElementKind::Application, pid); }
ax::Element Session::create_system_wide() { return make(ElementKind::SystemWide, 0); }

ax::AXError Session::set_messaging_timeout(const ax::Element& element, float seconds) {
  XElement* e = as_x(element);
  if (e == nullptr || !(seconds >= 0)) return ax::ILLEGAL_ARGUMENT;
  if (e->kind == ElementKind::SystemWide)
    default_timeout_.store(seconds == 0 ? 6.0f : seconds);
  else
    e->timeout.store(seconds == 0 ? -1.0f : seconds);
  return ax::SUCCESS;
}

ax::GetWindowFunction Session::find_get_window_function() { return &get_window; }

namespace {

// A bare server stacks a raised window above every other, this process's HUD panels, menus
// and settings window too (no manager keeps them on top). The lowest of them that is shown,
// for a raise to stop under; none without X-Resource to tell their owner.
std::optional<xcb_window_t> lowest_own_overlay(Connection& c, xcb_window_t raised, Deadline deadline) {
  if (!c.has_res()) return std::nullopt;
  // Bottom to top, as the server lists them.
  std::vector<xcb_window_t> children;
  if (auto known = c.root_children()) {
    children = std::move(*known);
  } else {
    Pending tree[] = {{xcb_query_tree(c.get(), c.root()).sequence}};
    if (c.wait(tree, deadline) != WaitResult::Done || !tree[0].reply) {
      Connection::free_all(tree);
      return std::nullopt;
    }
    const auto* t = reply_of<xcb_query_tree_reply_t>(tree[0]);
    children.assign(xcb_query_tree_children(t), xcb_query_tree_children(t) + xcb_query_tree_children_length(t));
    c.keep_root_children(tree[0].sequence, children);
    Connection::free_all(tree);
  }
  std::vector<Pending> attrs;
  attrs.reserve(children.size());
  for (xcb_window_t w : children) attrs.push_back(c.attributes(w));
  std::vector<xcb_window_t> overlays;
  if (c.wait(attrs, deadline) == WaitResult::Done)
    for (std::size_t i = 0; i < children.size(); ++i) {
      const auto* a = reply_of<xcb_get_window_attributes_reply_t>(attrs[i]);
      // Our own plain windows too (the settings window): a raised tile stays below them.
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && children[i] != raised)
        overlays.push_back(children[i]);
    }
  Connection::free_all(attrs);
  if (overlays.empty()) return std::nullopt;
  std::vector<Pending> owners;
  owners.reserve(overlays.size());
  for (xcb_window_t w : overlays) owners.push_back(c.client_pid(w));
  std::optional<xcb_window_t> lowest;
  if (c.wait(owners, deadline) == WaitResult::Done)
    for (std::size_t i = 0; i < overlays.size() && !lowest; ++i)
      if (local_client_pid(reply_of<xcb_res_query_client_ids_reply_t>(owners[i])) == this_process()) lowest = overlays[i];
  Connection::free_all(owners);
  return lowest;
}

// Raises w on a bare server: to the top, or under this process's lowest shown overlay.
unsigned int raise_unmanaged(Connection& c, xcb_window_t w, Deadline deadline) {
  unsigned int sent = 0;
  if (const auto under = lowest_own_overlay(c, w, deadline)) {
    const std::uint32_t below[] = {*under, XCB_STACK_MODE_BELOW};
    sent = c.configure(w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
  } else {
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    sent = c.configure(w, XCB_CONFIG_WINDOW_STACK_MODE, above);
  }
  c.moved(w, sent, true);
  return sent;
}

// The application's windows, front to back.
std::expected<std::vector<xcb_window_t>, AXError> app_windows(Session& s, Connection& c, std::int32_t pid,
                                                              Deadline deadline, ClientList& list, bool with_focus) {
  if (Fetched f = s.list_clients(c, deadline, list, with_focus); f != Fetched::Ok) return std::unexpected(s.error_of(f));
  std::vector<xcb_window_t> out;
  for (std::size_t i = list.windows.size(); i-- > 0;)
    if (list.pids[i] == pid) out.push_back(list.windows[i]);
  return out;
}

}  // namespace

std::expected<Value, AXError> Session::copy_attribute_value(const ax::Element& element, std::string_view attribute) {
  XElement* e = as_x(element);
  if (e == nullptr) return std::unexpected(ax::ILLEGAL_ARGUMENT);
  if (e->kind == ElementKind::Window && (attribute == "AXPosition" || attribute == "AXSize")) forget_asked(e->window);
  if (e->kind == ElementKind::SystemWide) {
    if (attribute == "AXRole") return Value("AXSystemWide");
    return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
  }
  Connection* c = connection();
  if (!c) return std::unexpected(ax::CANNOT_COMPLETE);
  Connection::Scope scope(*c);
  const Deadline deadline = deadline_after(timeout_of(*e));
  switch (e->kind) {
    case ElementKind::Application: {
      if (application_gone(c, e->pid)) return std::unexpected(ax::INVALID_ELEMENT);
      if (attribute == "AXRole") return Value("AXApplication");
      if (attribute == "AXHidden") return Value(false);
      if (attribute == "AXTitle") {
        auto info = running_application_with_pid(e->pid);
        if (!info) return std::unexpected(ax::NO_VALUE);
        return Value(info->localized_name);
      }
      const bool windows = attribute == "AXWindows";
      const bool focused = attribute == "AXFocusedWindow" || attribute == "AXMainWindow";
      const bool frontmost = attribute == "AXFrontmost";
      if (!windows && !focused && !frontmost) return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
      ClientList list;
      auto mine = app_windows(*this, *c, e->pid, deadline, list, focused || frontmost);
      if (!mine) return std::unexpected(mine.error());
      const float timeout = e->timeout.load();
      auto element_of = [&](xcb_window_t w) {
        auto win = make(ElementKind::Window, e->pid, w);
        win->timeout.store(timeout);
        return ax::Element(win);
      };
      std::optional<std::uint32_t> front = list.root.active && *list.root.active ? list.root.active : list.root.focus;
      const bool holds_front = front && std::find(mine->begin(), mine->end(), *front) != mine->end();
      if (frontmost) return Value(holds_front);
      if (focused) {
        if (!holds_front) return std::unexpected(ax::NO_VALUE);
        return Value(element_of(*front));
      }
      ax::Array out;
      out.reserve(mine->size());
      for (xcb_window_t w : *mine) out.emplace_back(element_of(w));
      return Value(std::move(out));
    }
    case ElementKind::Window: {
      const std::uint32_t need = need_of(attribute);
      auto r = read_window(*this, *c, *e, need, needs_root(attribute), deadline);
      if (!r) return std::unexpected(r.error());
      return window_value(*this, *e, *r, attribute);
    }
    case ElementKind::Button: {
      if (attribute == "AXRole") return Value("AXButton");
      if (attribute != "AXEnabled") return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
      auto r = read_window(*this, *c, *e, NEED_ALLOWED | NEED_HINTS, false, deadline);
      if (!r) return std::unexpected(r.error());
      return Value(button_state(r->attrs, e->button) == Button::Enabled);
    }
    default: break;
  }
  return std::unexpected(ax::ATTRIBUTE_UNSUPPORTED);
}

ax::BatchResult Session::copy_multiple_attribute_values(const ax::Element& element,
                                                        std::span<const std::string> attributes,
                                                        std::uint32_t options) {
  XElement* e = as_x(element);
  if (e == nullptr) return std::unexpected(ax::ILLEGAL_ARGUMENT);
  if (e->kind == ElementKind::Window) return copy_attribute_values_of(std::span(&element, 1), attributes, options).front();
  ax::Array out;
  out.reserve(attributes.size());
  for (const auto& name : attributes) {
    auto v = copy_attribute_value(element, name);
    if (!v && options != 0) return std::unexpected(v.error());
    out.push_back(v ? std::move(*v) : Value(ax::ErrorValue{v.error()}));
  }
  return std::optional<ax::Array>(std::move(out));
}

std::expected<bool, AXError> Session::is_attribute_settable(const ax::Element& element, std::string_view attribute) {
  XElement* e = as_x(element);
  if (e == nullptr) return std::unexpected(ax::ILLEGAL_ARGUMENT);
  if (e->kind == ElementKind::Application) {
    if (application_gone(connection(), e->pid)) return std::unexpected(ax::INVALID_ELEMENT);
    return attribute == "AXFrontmost";
  }
  if (e->kind != ElementKind::Window) return false;
  Connection* c = connection();
  if (!c) return std::unexpected(ax::CANNOT_COMPLETE);
  Connection::Scope scope(*c);
  const bool size = attribute == "AXSize";
  auto r = read_window(*this, *c, *e, size ? NEED_ALLOWED | NEED_HINTS : 0, false, deadline_after(timeout_of(*e)));
  if (!r) return std::unexpected(r.error());
  if (size) return r->attrs.size_settable;
  return attribute == "AXPosition" || attribute == "AXMain" || attribute == "AXFocused" || attribute == "AXMinimized";
}

ax::AXError Session::focus_window(Connection& c, xcb_window_t w, bool wm, Deadline deadline) {
  // A focus is asked for several times in a row (main window, key window, front application).
  // With nothing heard since the first was answered the window is still where that put it,
  // yet a client may have taken the focus without a word to us: only the focus goes out
  // again, and the server's answer to the first stands for it.
  c.read_available();
  if (!wm) own_focus_.store(w, std::memory_order_relaxed);
  if (c.focus_stands(w, wm)) {
    if (wm) xcb_discard_reply(c.get(), send_to_root(c, w, Atom::NET_ACTIVE_WINDOW, {SOURCE_PAGER, CURRENT_TIME, 0, 0, 0}));
    else xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    xcb_flush(c.get());
    return ax::SUCCESS;
  }
  std::vector<unsigned int> sent;
  if (wm) {
    sent.push_back(send_to_root(c, w, Atom::NET_ACTIVE_WINDOW, {SOURCE_PAGER, CURRENT_TIME, 0, 0, 0}));
  } else {
    expect_configure(w, XCB_CONFIG_WINDOW_STACK_MODE, nullptr);
    sent.push_back(raise_unmanaged(c, w, deadline));
    sent.push_back(
        xcb_set_input_focus_checked(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME).sequence);
  }
  const AXError out = finish(*this, c, std::move(sent), deadline);
  if (out == ax::SUCCESS) c.focus_confirmed(w, wm);
  else c.focus_dropped();
  return out;
}

ax::AXError Session::close_window(Connection& c, xcb_window_t w, Deadline deadline) {
  std::vector<Facts> facts;
  if (Fetched f = fetch_facts(c, std::span<const xcb_window_t>(&w, 1), NEED_PROTOCOLS, deadline, facts);
      f != Fetched::Ok)
    return error_of(f);
  if (facts.empty() || !facts[0].exists) return ax::INVALID_ELEMENT;
  std::vector<unsigned int> sent;
  if (has_atom(facts[0].protocols, c.atom(Atom::WM_DELETE_WINDOW))) {
    auto ev = client_message(w, c.atom(Atom::WM_PROTOCOLS), {c.atom(Atom::WM_DELETE_WINDOW), CURRENT_TIME, 0, 0, 0});
    sent.push_back(xcb_send_event_checked(c.get(), 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev))
                       .sequence);
  } else if (window_manager(c, deadline)) {
    sent.push_back(send_to_root(c, w, Atom::NET_CLOSE_WINDOW, {CURRENT_TIME, SOURCE_PAGER, 0, 0, 0}));
  } else {
    // A client that cannot be asked is disconnected, as window managers do.
    sent.push_back(xcb_kill_client_checked(c.get(), w).sequence);
  }
  return finish(*this, c, std::move(sent), deadline);
}

ax::AXError Session::minimize_window(Connection& c, xcb_window_t w, bool minimize, Deadline deadline) {
  const bool wm = window_manager(c, deadline);
  std::vector<unsigned int> sent;
  if (wm) {
    if (minimize) {
      sent.push_back(send_to_root(c, w, Atom::WM_CHANGE_STATE, {WM_STATE_ICONIC, 0, 0, 0, 0}));
    } else {
      sent.push_back(send_to_root(c, w, Atom::NET_ACTIVE_WINDOW, {SOURCE_PAGER, CURRENT_TIME, 0, 0, 0}));
    }
  } else {
    // Without a manager the window is unmapped and marked iconic, so it stays listed.
    const std::uint32_t state[2] = {minimize ? WM_STATE_ICONIC : WM_STATE_NORMAL, 0};
    sent.push_back(xcb_change_property_checked(c.get(), XCB_PROP_MODE_REPLACE, w, c.atom(Atom::WM_STATE),
                                               c.atom(Atom::WM_STATE), 32, 2, state)
                       .sequence);
    c.wrote_property(w, c.atom(Atom::WM_STATE), sent.back());
    sent.push_back(minimize ? xcb_unmap_window_checked(c.get(), w).sequence
                            : xcb_map_window_checked(c.get(), w).sequence);
    c.mapped_here(w, sent.back());
  }
  return finish(*this, c, std::move(sent), deadline);
}

// The size asked for, as the client area's, within the client's size hints as a manager
// would hold them: a fixed size stays, and the readback shows the size was not taken.
std::pair<std::uint32_t, std::uint32_t> Session::client_size(const SizeBasis& b, const ax::Size& size, bool wm) {
  std::uint32_t w = to_side(size.width - b.extra_w);
  std::uint32_t h = to_side(size.height - b.extra_h);
  if (b.hints && b.hints->min) {
    w = std::max(w, static_cast<std::uint32_t>(b.hints->min->first));
    h = std::max(h, static_cast<std::uint32_t>(b.hints->min->second));
  }
  if (b.hints && b.hints->max) {
    w = std::min(w, static_cast<std::uint32_t>(b.hints->max->first));
    h = std::min(h, static_cast<std::uint32_t>(b.hints->max->second));
  }
  // A manager rounds down to the client's increments; asking for that size is what lets
  // the wait after a write see the answer at once instead of waiting out its bound.
  if (wm && b.hints && b.hints->increment) {
    const auto base = b.hints->base ? *b.hints->base : b.hints->min ? *b.hints->min : std::pair{0, 0};
    auto snap = [](std::uint32_t v, std::int32_t base, std::int32_t inc) {
      const auto b = static_cast<std::uint32_t>(base);
      if (v <= b) return v;
      return b + (v - b) / static_cast<std::uint32_t>(inc) * static_cast<std::uint32_t>(inc);
    };
    w = snap(w, base.first, b.hints->increment->first);
    h = snap(h, base.second, b.hints->increment->second);
  }
  return {w, h};
}

ax::AXError Session::write_window(XElement& e, std::string_view attribute, const Value& value) {
  Connection* c = connection();
  if (!c) return owner_departed(nullptr, e) ? ax::INVALID_ELEMENT : ax::CANNOT_COMPLETE;
  Connection::Scope scope(*c);
  if (owner_departed(c, e)) return ax::INVALID_ELEMENT;
  const Deadline deadline = deadline_after(timeout_of(e));
  // A move goes to the manager behind the show it follows; a size waits for the show unless
  // the window has it already (below); focus and minimizing depend on the state it reaches.
  if (attribute != "AXPosition" && attribute != "AXSize") settle_shows(*c, deadline, e.window);
  if (attribute == "AXMain" || attribute == "AXFocused") {
    const bool* b = value.get_if<bool>();
    if (b == nullptr) return ax::ILLEGAL_ARGUMENT;
    if (!*b) return ax::SUCCESS;
    return focus_window(*c, e.window, window_manager(*c, deadline), deadline);
  }
  if (attribute == "AXMinimized") {
    const bool* b = value.get_if<bool>();
    if (b == nullptr) return ax::ILLEGAL_ARGUMENT;
    return minimize_window(*c, e.window, *b, deadline);
  }
  const ax::Point* point = value.get_if<ax::Point>();
  const ax::Size* size = value.get_if<ax::Size>();
  if (attribute == "AXPosition" ? point == nullptr : attribute == "AXSize" ? size == nullptr : true)
    return attribute == "AXPosition" || attribute == "AXSize" ? ax::ILLEGAL_ARGUMENT : ax::ATTRIBUTE_UNSUPPORTED;
  const bool wm = window_manager(*c, deadline);
  const auto [ox, oy] = origin();
  if (point) {
    // A move needs nothing of the window: the frame before it is read in the same round trip.
    std::int32_t x = to_i16(point->x + ox);
    std::int32_t y = to_i16(point->y + oy);
    if (!wm) {
      AXError out = ax::SUCCESS;
      XElement* one = &e;
      const std::pair<std::int32_t, std::int32_t> at{x, y};
      move_unmanaged(*c, std::span(&one, 1), std::span(&at, 1), deadline, std::span(&out, 1));
      return out;
    }
    // A new move replaces where a show was to leave the window; the manager takes both in order.
    {
      std::lock_guard lock(mutex_);
      std::erase_if(pending_shows_, [&](const PendingShow& p) { return p.window == e.window; });
    }
    // A stacking manager keeps part of every window on screen, so a park there is a hide.
    if (auto hid = hide_or_show(*c, e.window, x, y, deadline)) return *hid;
    auto send = [&] {
      c->configure_asked();
      return std::vector<unsigned int>{send_to_root(*c, e.window, Atom::NET_MOVERESIZE_WINDOW,
                                                    {GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (SOURCE_PAGER << 12),
                                                     static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 0})};
    };
    std::vector<Facts> facts;
    std::vector<std::uint8_t> errors;
    if (Fetched f = fetch_facts_then(*c, std::span<const xcb_window_t>(&e.window, 1), NEED_FRAME | NEED_HINTS,
                                     deadline, facts, send, errors);
        f != Fetched::Ok)
      return error_of(f);
    if (facts.empty() || !facts[0].exists) return ax::INVALID_ELEMENT;
    if (AXError refused = refusal(errors); refused != ax::SUCCESS) return refused;
    const auto frame = outer_frame(facts[0]);
    if (!frame || !facts[0].client) return ax::CANNOT_COMPLETE;
    remember_basis(e.window, basis_of(*frame, *facts[0].client, facts[0].hints));
    if (frame->x == x && frame->y == y) return ax::SUCCESS;
    // A manager applies a request when it gets to it: the next read of the window waits.
    note_write(e.window, *frame, std::pair{x, y}, std::nullopt);
    return ax::SUCCESS;
  }
  {
    std::lock_guard lock(mutex_);
    if (asked_size_.size() > 4096) asked_size_.clear();
    auto side = [](double v) { return static_cast<std::int32_t>(std::clamp(v, 0.0, double(1 << 15))); };
    asked_size_[e.window] = {side(size->width), side(size->height)};
  }
  auto sized = [&](const SizeBasis& b) { return client_size(b, *size, wm); };
  auto send = [&](std::pair<std::uint32_t, std::uint32_t> wh) {
    std::vector<unsigned int> sent;
    if (wm) {
      c->configure_asked();
      sent.push_back(send_to_root(*c, e.window, Atom::NET_MOVERESIZE_WINDOW,
                                  {GRAVITY_NORTH_WEST | (1u << 10) | (1u << 11) | (SOURCE_PAGER << 12), 0, 0,
                                   wh.first, wh.second}));
    } else {
      const std::uint32_t v[] = {wh.first, wh.second};
      expect_configure(e.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
      sent.push_back(c->configure(e.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v));
    }
    c->moved(e.window, sent.back());
    return sent;
  };
  if (const auto arriving = showing(e.window)) {
    // A size the window has already asks nothing of the manager, so the show need not end.
    std::vector<Facts> facts;
    if (fetch_facts(*c, std::span<const xcb_window_t>(&e.window, 1), NEED_FRAME | NEED_HINTS, deadline, facts) ==
            Fetched::Ok &&
        !facts.empty() && facts[0].exists && facts[0].client) {
      if (const auto frame = outer_frame(facts[0])) {
        const SizeBasis now = basis_of(*frame, *facts[0].client, facts[0].hints);
        const auto [w, h] = sized(now);
        if (arriving->width == static_cast<std::int32_t>(w) + now.extra_w &&
            arriving->height == static_cast<std::int32_t>(h) + now.extra_h)
          return ax::SUCCESS;
      }
    }
    settle_shows(*c, deadline, e.window);
  }
  // With the basis known, the write goes with the read that checks it; a basis that changed
  // meanwhile is corrected by a second write from what the read found.
  const std::optional<SizeBasis> known = basis(e.window);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sent_size;
  std::vector<Facts> facts;
  std::vector<std::uint8_t> errors;
  std::function<std::vector<unsigned int>()> early;
  if (known) early = [&] {
    sent_size = sized(*known);
    return send(*sent_size);
  };
  if (Fetched f = fetch_facts_then(*c, std::span<const xcb_window_t>(&e.window, 1), NEED_FRAME | NEED_HINTS, deadline,
                                   facts, early, errors);
      f != Fetched::Ok)
    return error_of(f);
  if (facts.empty() || !facts[0].exists) return ax::INVALID_ELEMENT;
  if (AXError refused = refusal(errors); refused != ax::SUCCESS) return refused;
  const auto frame = outer_frame(facts[0]);
  if (!frame || !facts[0].client) return ax::CANNOT_COMPLETE;
  const SizeBasis now = basis_of(*frame, *facts[0].client, facts[0].hints);
  remember_basis(e.window, now);
  const auto wh = sized(now);
  if (sent_size != wh) {
    AXError sent_result = finish(*this, *c, send(wh), deadline);
    if (sent_result != ax::SUCCESS) return sent_result;
  }
  const Rect wanted{frame->x, frame->y, static_cast<std::int32_t>(wh.first) + now.extra_w,
                    static_cast<std::int32_t>(wh.second) + now.extra_h};
  // A hidden window takes the size at once; where it stands for us keeps up with it.
  if (facts[0].hidden_at) return mark_hidden(*c, e.window, wanted, deadline);
  if (!wm || wanted == *frame) return ax::SUCCESS;
  note_write(e.window, *frame, std::nullopt, std::pair{wanted.width, wanted.height});
  return ax::SUCCESS;
}

void Session::move_unmanaged(Connection& c, std::span<XElement* const> elements,
                             std::span<const std::pair<std::int32_t, std::int32_t>> at, Deadline deadline,
                             std::span<AXError> out) {
  // On a bare server nothing needs the sliver a park leaves on screen: a window parked at the
  // root's right or bottom edge goes wholly past it (the readback is within a park's slack).
  const std::int32_t root_w = c.screen().width_in_pixels, root_h = c.screen().height_in_pixels;
  std::vector<xcb_window_t> windows;
  windows.reserve(elements.size());
  for (const XElement* e : elements) windows.push_back(e->window);
  auto past_right = [&](std::size_t k) { return at[k].first == root_w - 1; };
  auto past_bottom = [&](std::size_t k) { return at[k].second == root_h - 1; };
  // Every window's configure goes out before any answer is read: one wait for them all.
  auto send = [&] {
    std::vector<unsigned int> sent;
    sent.reserve(windows.size());
    for (std::size_t k = 0; k < windows.size(); ++k) {
      const std::uint32_t xy[] = {static_cast<std::uint32_t>(past_right(k) ? root_w : at[k].first),
                                  static_cast<std::uint32_t>(past_bottom(k) ? root_h : at[k].second)};
      expect_configure(windows[k], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
      sent.push_back(c.configure(windows[k], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy));
    }
    return sent;
  };
  std::vector<Facts> facts;
  std::vector<std::uint8_t> errors;
  if (Fetched f = fetch_facts_then(c, windows, NEED_FRAME | NEED_HINTS, deadline, facts, send, errors);
      f != Fetched::Ok) {
    std::ranges::fill(out, error_of(f));
    return;
  }
  bool corrected = false;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const std::int32_t x = at[k].first, y = at[k].second;
    const xcb_window_t w = windows[k];
    if (k >= facts.size() || !facts[k].exists) {
      out[k] = ax::INVALID_ELEMENT;
      continue;
    }
    if (AXError refused = refusal(std::vector<std::uint8_t>{k < errors.size() ? errors[k] : std::uint8_t{0}});
        refused != ax::SUCCESS) {
      out[k] = refused;
      continue;
    }
    const auto frame = outer_frame(facts[k]);
    if (!frame || !facts[k].client) {
      out[k] = ax::CANNOT_COMPLETE;
      continue;
    }
    remember_basis(w, basis_of(*frame, *facts[k].client, facts[k].hints));
    out[k] = ax::SUCCESS;
    // A window one point wide at the right edge (or high at the bottom) is wholly on screen
    // there: a tile squeezed that small, not a park. It goes back where it was asked to be.
    const bool right = past_right(k), bottom = past_bottom(k);
    if ((right && frame->width <= 1) || (bottom && frame->height <= 1)) {
      const std::uint32_t xy[] = {static_cast<std::uint32_t>(right && frame->width > 1 ? root_w : x),
                                  static_cast<std::uint32_t>(bottom && frame->height > 1 ? root_h : y)};
      expect_configure(w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
      c.moved(w, c.configure(w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy, false));
      corrected = true;
    }
    // The same past the left edge, once the window's width is known.
    if (!right && frame->width > 1 && x + frame->width == 1) {
      const std::uint32_t xy[] = {static_cast<std::uint32_t>(-frame->width),
                                  static_cast<std::uint32_t>(bottom && frame->height > 1 ? root_h : y)};
      expect_configure(w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
      c.moved(w, c.configure(w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy, false));
      corrected = true;
    }
  }
  if (corrected) xcb_flush(c.get());
}

std::vector<ax::BatchResult> Session::copy_attribute_values_of(std::span<const ax::Element> elements,
                                                               std::span<const std::string> attributes,
                                                               std::uint32_t options) {
  std::vector<ax::BatchResult> out(elements.size(), std::unexpected(ax::CANNOT_COMPLETE));
  Connection* c = connection();
  std::optional<Connection::Scope> scope;
  if (c) scope.emplace(*c);
  std::uint32_t need = 0;
  bool root = false, frame = false;
  for (const auto& name : attributes) {
    need |= need_of(name);
    root = root || needs_root(name);
    frame = frame || name == "AXPosition" || name == "AXSize";
  }
  std::vector<std::size_t> windows;
  float timeout = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    XElement* e = as_x(elements[i]);
    if (e == nullptr || e->kind != ElementKind::Window) {
      out[i] = copy_multiple_attribute_values(elements[i], attributes, options);
      continue;
    }
    if (frame) forget_asked(e->window);
    if (!c) continue;
    if (owner_departed(c, *e)) {
      out[i] = std::unexpected(ax::INVALID_ELEMENT);
      continue;
    }
    windows.push_back(i);
    timeout = std::max(timeout, timeout_of(*e));
  }
  if (windows.empty()) return out;
  const Deadline deadline = deadline_after(timeout);
  // What read_window does for one, for all: the shows and writes awaited together, one fetch.
  std::vector<xcb_window_t> ids;
  std::vector<std::optional<Rect>> arriving;
  for (std::size_t i : windows) {
    const xcb_window_t w = as_x(elements[i])->window;
    ids.push_back(w);
    arriving.push_back((need & ~NEED_FRAME) == 0 ? showing(w) : std::nullopt);
    if (!arriving.back()) settle_shows(*c, deadline, w);
  }
  for (xcb_window_t w : ids) settle_writes(*c, deadline, w);
  std::vector<Facts> facts;
  RootFacts root_facts;
  Fetched f = fetch_facts(*c, ids, need, deadline, facts);
  if (f == Fetched::Ok && root) f = fetch_root(*c, deadline, root_facts, false);
  for (std::size_t k = 0; k < windows.size(); ++k) {
    ax::BatchResult& slot = out[windows[k]];
    if (f != Fetched::Ok) {
      slot = std::unexpected(error_of(f));
      continue;
    }
    if (k >= facts.size() || !facts[k].exists) {
      slot = std::unexpected(ax::INVALID_ELEMENT);
      continue;
    }
    WindowRead r{std::move(facts[k]), root_facts, {}};
    r.attrs = attributes_of(r.facts, r.root, c->atoms());
    if (arriving[k] && r.attrs.frame) r.attrs.frame = arriving[k];
    ax::Array values;
    values.reserve(attributes.size());
    bool failed = false;
    for (const auto& name : attributes) {
      auto v = window_value(*this, *as_x(elements[windows[k]]), r, name);
      if (!v && options != 0) {
        slot = std::unexpected(v.error());
        failed = true;
        break;
      }
      values.push_back(v ? std::move(*v) : Value(ax::ErrorValue{v.error()}));
    }
    if (!failed) slot = std::optional<ax::Array>(std::move(values));
  }
  return out;
}

std::vector<ax::Accessibility::FrameAnswer> Session::set_frames(std::span<const FrameWrite> writes) {
  std::vector<FrameAnswer> out(writes.size());
  std::vector<std::size_t> single, windows;
  float timeout = 0;
  Connection* c = connection();
  std::optional<Connection::Scope> scope;
  if (c) scope.emplace(*c);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    XElement* e = as_x(writes[i].element);
    // A window on its way back from a hide is placed once it is back: the single way waits.
    if (!c || e == nullptr || e->kind != ElementKind::Window || owner_departed(c, *e) || showing(e->window)) {
      single.push_back(i);
      continue;
    }
    windows.push_back(i);
    timeout = std::max(timeout, timeout_of(*e));
  }
  const Deadline deadline = deadline_after(timeout);
  // Without a manager nothing waits on a write: the single way costs no more.
  if (!windows.empty() && !window_manager(*c, deadline)) {
    single.insert(single.end(), windows.begin(), windows.end());
    windows.clear();
  }
  if (!windows.empty()) place_managed(*c, writes, windows, deadline, out, single);
  std::ranges::sort(single);
  for (std::size_t i : single) out[i] = Accessibility::set_frames(writes.subspan(i, 1)).front();
  return out;
}

// Under a manager, each window's size and move go out as one request, all before one wait; the
// frames are read in one round trip before. A window hidden, or whose frame would not lie
// wholly on a monitor (a park, or a tile off every monitor), is left to `single`.
void Session::place_managed(Connection& c, std::span<const FrameWrite> writes, std::span<const std::size_t> windows,
                            Deadline deadline, std::span<FrameAnswer> out, std::vector<std::size_t>& single) {
  std::vector<xcb_window_t> ids;
  for (std::size_t i : windows) ids.push_back(as_x(writes[i].element)->window);
  std::vector<Facts> facts;
  if (Fetched f = fetch_facts(c, ids, NEED_FRAME | NEED_HINTS, deadline, facts); f != Fetched::Ok) {
    for (std::size_t i : windows) out[i] = {error_of(f), error_of(f)};
    return;
  }
  std::vector<Rect> shown;
  for (const auto& m : monitors(c, deadline)) shown.push_back(m.frame);
  const auto [ox, oy] = origin();
  struct Sent {
    std::size_t i;
    xcb_window_t w;
    Rect before, wanted;
  };
  std::vector<Sent> sent;
  std::vector<Pending> pending;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const std::size_t i = windows[k];
    const xcb_window_t w = ids[k];
    if (k >= facts.size() || !facts[k].exists) {
      out[i] = {ax::INVALID_ELEMENT, ax::INVALID_ELEMENT};
      continue;
    }
    const auto frame = outer_frame(facts[k]);
    if (!frame || !facts[k].client) {
      out[i] = {ax::CANNOT_COMPLETE, ax::CANNOT_COMPLETE};
      continue;
    }
    if (facts[k].hidden_at) {
      single.push_back(i);
      continue;
    }
    const SizeBasis now = basis_of(*frame, *facts[k].client, facts[k].hints);
    remember_basis(w, now);
    const auto wh = client_size(now, writes[i].size, true);
    Rect wanted{to_i16(writes[i].position.x + ox), to_i16(writes[i].position.y + oy),
                static_cast<std::int32_t>(wh.first) + now.extra_w, static_cast<std::int32_t>(wh.second) + now.extra_h};
    const auto tile_w = static_cast<std::int32_t>(to_side(writes[i].size.width));
    const auto tile_h = static_cast<std::int32_t>(to_side(writes[i].size.height));
    const auto on = monitor_holding(Rect{wanted.x, wanted.y, tile_w, tile_h}, shown);
    if (!on) {
      single.push_back(i);
      continue;
    }
    // A frame larger than the tile (the client's minimum) is kept on the monitor.
    std::tie(wanted.x, wanted.y) =
        kept_on(*on, wanted.x, wanted.y, std::max(tile_w, wanted.width), std::max(tile_h, wanted.height));
    if (wanted == *frame) continue;
    sent.push_back({i, w, *frame, wanted});
    pending.push_back(Pending{send_to_root(c, w, Atom::NET_MOVERESIZE_WINDOW,
                                           {GRAVITY_NORTH_WEST | (0xfu << 8) | (SOURCE_PAGER << 12),
                                            static_cast<std::uint32_t>(wanted.x), static_cast<std::uint32_t>(wanted.y),
                                            wh.first, wh.second})});
    c.moved(w, pending.back().sequence);
    c.configure_asked();
  }
  if (sent.empty()) return;
  pending.push_back(Pending{xcb_get_input_focus(c.get()).sequence});
  const WaitResult waited = c.wait(pending, deadline);
  for (std::size_t s = 0; s < sent.size(); ++s) {
    const AXError result = answer_of(*this, waited, std::span(pending).subspan(s, 1));
    out[sent[s].i] = {result, result};
    // The manager applies it when it gets to it: the next read of the window waits.
    if (result == ax::SUCCESS)
      note_write(sent[s].w, sent[s].before, std::pair{sent[s].wanted.x, sent[s].wanted.y},
                 std::pair{sent[s].wanted.width, sent[s].wanted.height});
  }
  Connection::free_all(pending);
}

std::vector<AXError> Session::set_positions(std::span<const PositionWrite> writes) {
  std::vector<AXError> out(writes.size(), ax::SUCCESS);
  std::vector<std::size_t> windows;
  float timeout = 0;
  Connection* c = connection();
  std::optional<Connection::Scope> scope;
  if (c) scope.emplace(*c);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    XElement* e = as_x(writes[i].element);
    if (e == nullptr || e->kind != ElementKind::Window || owner_departed(c, *e)) {
      out[i] = set_attribute_value(writes[i].element, "AXPosition", Value(writes[i].position));
      continue;
    }
    windows.push_back(i);
    timeout = std::max(timeout, timeout_of(*e));
  }
  if (windows.empty()) return out;
  if (!c) {
    for (std::size_t i : windows) out[i] = ax::CANNOT_COMPLETE;
    return out;
  }
  const Deadline deadline = deadline_after(timeout);
  const auto [ox, oy] = origin();
  std::vector<XElement*> elements;
  std::vector<std::pair<std::int32_t, std::int32_t>> at;
  for (std::size_t i : windows) {
    elements.push_back(as_x(writes[i].element));
    at.emplace_back(to_i16(writes[i].position.x + ox), to_i16(writes[i].position.y + oy));
  }
  if (window_manager(*c, deadline)) {
    // A switch's parks are hides and its restores shows, sent together; the other moves go one
    // by one. The shows and writes are awaited together later (settle_shows, settle_writes).
    std::vector<std::optional<AXError>> hidden(windows.size());
    hide_and_show(*c, elements, at, deadline, hidden);
    for (std::size_t k = 0; k < windows.size(); ++k)
      out[windows[k]] = hidden[k] ? *hidden[k]
                                  : write_window(*elements[k], "AXPosition", Value(writes[windows[k]].position));
    return out;
  }
  std::vector<AXError> moved(windows.size(), ax::SUCCESS);
  move_unmanaged(*c, elements, at, deadline, moved);
  for (std::size_t k = 0; k < windows.size(); ++k) out[windows[k]] = moved[k];
  return out;
}

void Session::note_write(xcb_window_t w, const Rect& frame, std::optional<std::pair<std::int32_t, std::int32_t>> at,
                         std::optional<std::pair<std::int32_t, std::int32_t>> size) {
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find(pending_writes_, w, &PendingWrite::window);
  if (it == pending_writes_.end()) it = pending_writes_.insert(pending_writes_.end(), PendingWrite{w, frame, frame, {}});
  if (at) std::tie(it->wanted.x, it->wanted.y) = *at;
  if (size) std::tie(it->wanted.width, it->wanted.height) = *size;
  it->sent = std::chrono::steady_clock::now();
}

void Session::settle_writes(Connection& c, Deadline deadline, std::optional<xcb_window_t> only) {
  std::vector<PendingWrite> waiting;
  {
    std::lock_guard lock(mutex_);
    if (pending_writes_.empty()) return;
    if (only && std::ranges::find(pending_writes_, *only, &PendingWrite::window) == pending_writes_.end()) return;
    waiting.swap(pending_writes_);
  }
  const WaitMark mark{"x11: writes settled, ms"};
  // Each write is given a brief bound from when it was sent; the caller's read tells what the
  // manager did. A frame that changed otherwise (the manager's or client's own constraint)
  // ends the wait once it holds still for a while: a busy manager can stand a while on a
  // frame of its own between two of the writes (the size taken and the frame kept on the
  // screen, the move not yet).
  constexpr auto BOUND = std::chrono::milliseconds(150);
  constexpr auto STILL = std::chrono::milliseconds(30);
  const Deadline until = deadline - std::chrono::milliseconds(100);
  struct Seen {
    std::optional<Rect> frame;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<Seen> seen(waiting.size());
  while (!waiting.empty()) {
    std::vector<xcb_window_t> windows;
    for (const auto& p : waiting) windows.push_back(p.window);
    std::vector<Facts> facts;
    if (fetch_facts(c, windows, NEED_FRAME, deadline, facts) != Fetched::Ok) break;
    const auto now = std::chrono::steady_clock::now();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      const PendingWrite& p = waiting[i];
      auto f = std::ranges::find(facts, p.window, &Facts::window);
      const auto frame = f != facts.end() && f->exists ? outer_frame(*f) : std::nullopt;
      // A frame with part of what was asked and the rest as before is one the manager is still
      // working through (a size taken, the move after it not yet): no hold of it ends the wait.
      const auto part_of = [&](const Rect& r) {
        const bool at = (r.x == p.wanted.x && r.y == p.wanted.y) || (r.x == p.before.x && r.y == p.before.y);
        const bool sized = (r.width == p.wanted.width && r.height == p.wanted.height) ||
                           (r.width == p.before.width && r.height == p.before.height);
        return at && sized;
      };
      Seen s = seen[i];
      if (s.frame != frame || s.since == std::chrono::steady_clock::time_point{}) s = Seen{frame, now};
      const bool held = frame && *frame != p.before && !part_of(*frame) && now - s.since >= STILL;
      const bool done = !frame || *frame == p.wanted || held || now - p.sent >= BOUND;
      if (done) continue;
      waiting[kept] = waiting[i];
      seen[kept] = s;
      ++kept;
    }
    waiting.resize(kept);
    seen.resize(kept);
    if (waiting.empty() || now >= until) break;
    c.pause(std::chrono::milliseconds(3));
  }
}

unsigned int Session::send_hidden_mark(Connection& c, xcb_window_t w, const Rect& at) {
  const std::uint32_t v[4] = {static_cast<std::uint32_t>(at.x), static_cast<std::uint32_t>(at.y),
                              static_cast<std::uint32_t>(at.width), static_cast<std::uint32_t>(at.height)};
  const unsigned int sent = xcb_change_property_checked(c.get(), XCB_PROP_MODE_REPLACE, w,
                                                        c.atom(Atom::VELLORAN_HIDDEN_AT), XCB_ATOM_CARDINAL, 32, 4, v)
                                .sequence;
  c.wrote_property(w, c.atom(Atom::VELLORAN_HIDDEN_AT), sent);
  return sent;
}

std::array<unsigned int, 2> Session::send_hide(Connection& c, xcb_window_t w, const Rect& at) {
  // The frame goes on first: the manager's state change then reads as a hide, not a minimize.
  const unsigned int marked = send_hidden_mark(c, w, at);
  c.hide_asked();
  return {marked, send_to_root(c, w, Atom::WM_CHANGE_STATE, {WM_STATE_ICONIC, 0, 0, 0, 0})};
}

std::array<unsigned int, 2> Session::send_show(Connection& c, xcb_window_t w) {
  // The mark goes, and a map request brings the window back without taking the focus.
  const unsigned int unmarked = xcb_delete_property_checked(c.get(), w, c.atom(Atom::VELLORAN_HIDDEN_AT)).sequence;
  c.wrote_property(w, c.atom(Atom::VELLORAN_HIDDEN_AT), unmarked);
  const unsigned int mapped = xcb_map_window_checked(c.get(), w).sequence;
  c.mapped_here(w, mapped);
  c.show_asked();
  return {unmarked, mapped};
}

ax::AXError Session::mark_hidden(Connection& c, xcb_window_t w, const Rect& at, Deadline deadline) {
  return finish(*this, c, {send_hidden_mark(c, w, at)}, deadline);
}

std::optional<ax::AXError> Session::hide_or_show(Connection& c, xcb_window_t w, std::int32_t& x, std::int32_t& y,
                                                 Deadline deadline) {
  std::vector<Facts> facts;
  if (Fetched f = fetch_facts(c, std::span<const xcb_window_t>(&w, 1), NEED_FRAME, deadline, facts); f != Fetched::Ok)
    return error_of(f);
  if (facts.empty() || !facts[0].exists) return ax::INVALID_ELEMENT;
  const Facts& was = facts[0];
  const auto frame = outer_frame(was);
  if (!frame) return ax::CANNOT_COMPLETE;
  std::vector<Rect> shown;
  for (const auto& m : monitors(c, deadline)) shown.push_back(m.frame);
  if (shown.empty()) return std::nullopt;
  // A tile squeezed into a monitor's far corner is asked to stand where a park would, but
  // wholly on the monitor; the manager's frame, larger than asked, is kept on it instead.
  std::optional<std::pair<std::int32_t, std::int32_t>> asked;
  {
    std::lock_guard lock(mutex_);
    if (auto it = asked_size_.find(w); it != asked_size_.end()) {
      asked = it->second;
      asked_size_.erase(it);
    }
  }
  bool placed = false;
  if (asked) {
    const Rect tile{x, y, asked->first, asked->second};
    if (const auto m = monitor_holding(tile, shown)) {
      placed = true;
      // The frame it gets: the size asked, or the least the manager's frame and the client's
      // own minimum allow (the frame read now may still be the one before the size write).
      const auto b = basis(w);
      const auto least = [&](std::int32_t extra, std::optional<std::int32_t> min) {
        return extra + std::max<std::int32_t>(1, min.value_or(1));
      };
      const bool has_min = b && b->hints && b->hints->min;
      const std::int32_t fw = b ? std::max(tile.width, least(b->extra_w, has_min ? std::optional(b->hints->min->first)
                                                                               : std::nullopt))
                                : tile.width;
      const std::int32_t fh = b ? std::max(tile.height, least(b->extra_h, has_min ? std::optional(b->hints->min->second)
                                                                                : std::nullopt))
                                : tile.height;
      std::tie(x, y) = kept_on(*m, x, y, fw, fh);
    }
  }
  const Rect wanted{x, y, frame->width, frame->height};
  if (!placed && parked_off(wanted, shown)) {
    // The frame goes on first: the manager's state change then reads as a hide, not a minimize.
    if (was.hidden_at) return mark_hidden(c, w, wanted, deadline);
    const auto [marked, iconic] = send_hide(c, w, wanted);
    if (AXError sent = finish(*this, c, {marked, iconic}, deadline); sent != ax::SUCCESS) return sent;
    base::trace::mark("x11: hide requested");
    // The manager hides it when it gets to it: the next read of the window waits, together
    // with the other windows hidden meanwhile, so a switch's hides are done side by side.
    std::lock_guard lock(mutex_);
    pending_shows_.push_back({w, wanted, std::chrono::steady_clock::now(), true});
    note_most(most_hides_seen, static_cast<std::uint64_t>(std::ranges::count(pending_shows_, true, &PendingShow::hide)));
    return ax::SUCCESS;
  }
  if (!was.hidden_at) return std::nullopt;
  // Shown again: a map request brings it back without taking the focus; the ordinary move
  // follows once the manager shows it where it was. A hide still animating ends first, or
  // the manager would finish it after the show; its frame can go on moving after the client
  // was unmapped, so the frame's state tells.
  Facts standing = was;
  auto framed = frame_mapped(c, w, deadline);
  if (!framed) return error_of(framed.error());
  if (was.viewable || *framed) {
    if (AXError r = await_state(c, w, true, deadline, std::nullopt, true); r != ax::SUCCESS) return r;
    // Read mid-animation, the frame was on its way; where it stands is read again.
    std::vector<Facts> again;
    if (Fetched f = fetch_facts(c, std::span<const xcb_window_t>(&w, 1), NEED_FRAME, deadline, again);
        f != Fetched::Ok)
      return error_of(f);
    if (again.empty() || !again[0].exists) return ax::INVALID_ELEMENT;
    standing = std::move(again[0]);
  }
  const auto [unmarked, mapped] = send_show(c, w);
  if (AXError r = finish(*this, c, {unmarked, mapped}, deadline); r != ax::SUCCESS) return r;
  base::trace::mark("x11: show requested");
  // A manager may animate the frame back from its icon: until it stands where it stood, a
  // read would see it on the way.
  standing.hidden_at.reset();
  const auto back_at = outer_frame(standing);
  if (back_at && back_at->x == x && back_at->y == y) {
    // Back where it stood, so no move follows: the next read of it waits instead, together
    // with the other windows shown meanwhile. (The write that got here dropped any earlier
    // show of it.)
    std::lock_guard lock(mutex_);
    pending_shows_.push_back({w, *back_at, std::chrono::steady_clock::now()});
    return ax::SUCCESS;
  }
  if (AXError r = await_state(c, w, false, deadline, back_at); r != ax::SUCCESS) return r;
  return std::nullopt;
}

void Session::hide_and_show(Connection& c, std::span<XElement* const> elements,
                            std::span<const std::pair<std::int32_t, std::int32_t>> at, Deadline deadline,
                            std::span<std::optional<AXError>> out) {
  std::vector<xcb_window_t> windows;
  windows.reserve(elements.size());
  for (const XElement* e : elements) windows.push_back(e->window);
  std::vector<Facts> facts;
  if (fetch_facts(c, windows, NEED_FRAME, deadline, facts) != Fetched::Ok || facts.size() != windows.size()) return;
  std::vector<Rect> shown;
  for (const auto& m : monitors(c, deadline)) shown.push_back(m.frame);
  if (shown.empty()) return;
  enum class Kind : std::uint8_t { Hide, Mark, Show };
  struct Change {
    std::size_t k;
    Rect wanted;
    Kind kind;
    std::size_t first = 0;  // its requests in `pending`
  };
  std::vector<Change> changes;
  std::vector<std::size_t> shows;  // windows that may be shown, their frames' map state still unread
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const auto frame = facts[k].exists ? outer_frame(facts[k]) : std::nullopt;
    if (!frame) continue;
    const Rect wanted{at[k].first, at[k].second, frame->width, frame->height};
    const bool park = parked_off(wanted, shown);
    if (!park && !facts[k].hidden_at) continue;  // an ordinary move
    {
      std::lock_guard lock(mutex_);
      // A size asked for may make the move a placement on a monitor: hide_or_show decides.
      if (asked_size_.contains(windows[k])) continue;
    }
    if (park) changes.push_back({k, wanted, facts[k].hidden_at ? Kind::Mark : Kind::Hide});
    else shows.push_back(k);
  }
  // A show waits for a hide still animating: such a window goes the single way.
  if (!shows.empty()) {
    std::vector<xcb_window_t> showing;
    for (std::size_t k : shows) showing.push_back(windows[k]);
    if (auto framed = frames_mapped(c, showing, deadline)) {
      for (std::size_t i = 0; i < shows.size(); ++i) {
        const std::size_t k = shows[i];
        if ((*framed)[i] && !*(*framed)[i] && !facts[k].viewable)
          changes.push_back({k, Rect{at[k].first, at[k].second, 0, 0}, Kind::Show});
      }
    }
  }
  if (changes.empty()) return;
  std::ranges::sort(changes, {}, &Change::k);
  {
    std::lock_guard lock(mutex_);
    for (const Change& ch : changes)
      std::erase_if(pending_shows_, [&](const PendingShow& p) { return p.window == windows[ch.k]; });
  }
  std::vector<Pending> pending;
  for (Change& ch : changes) {
    const xcb_window_t w = windows[ch.k];
    ch.first = pending.size();
    if (ch.kind == Kind::Mark) {
      pending.push_back(Pending{send_hidden_mark(c, w, ch.wanted)});
      continue;
    }
    const auto [first, second] = ch.kind == Kind::Show ? send_show(c, w) : send_hide(c, w, ch.wanted);
    pending.push_back(Pending{first});
    pending.push_back(Pending{second});
  }
  pending.push_back(Pending{xcb_get_input_focus(c.get()).sequence});
  const WaitResult waited = c.wait(pending, deadline);
  const auto now = std::chrono::steady_clock::now();
  // Shown away from where they stood: awaited there, then moved.
  std::vector<std::pair<std::size_t, std::optional<Rect>>> moved_on;
  for (std::size_t h = 0; h < changes.size(); ++h) {
    const Change& ch = changes[h];
    const std::size_t end = h + 1 < changes.size() ? changes[h + 1].first : pending.size() - 1;
    const AXError result = answer_of(*this, waited, std::span(pending).subspan(ch.first, end - ch.first));
    const xcb_window_t w = windows[ch.k];
    if (result != ax::SUCCESS || ch.kind == Kind::Mark) {
      out[ch.k] = result;
      continue;
    }
    base::trace::mark(ch.kind == Kind::Hide ? "x11: hide requested" : "x11: show requested");
    std::lock_guard lock(mutex_);
    if (ch.kind == Kind::Hide) {
      pending_shows_.push_back({w, ch.wanted, now, true});
      out[ch.k] = ax::SUCCESS;
      continue;
    }
    // Back where it stood, so no move follows: the next read of it waits, with the others.
    Facts standing = facts[ch.k];
    standing.hidden_at.reset();
    const auto back_at = outer_frame(standing);
    if (back_at && back_at->x == ch.wanted.x && back_at->y == ch.wanted.y) {
      pending_shows_.push_back({w, *back_at, now});
      out[ch.k] = ax::SUCCESS;
    } else {
      moved_on.emplace_back(ch.k, back_at);
    }
  }
  Connection::free_all(pending);
  {
    std::lock_guard lock(mutex_);
    note_most(most_hides_seen, static_cast<std::uint64_t>(std::ranges::count(pending_shows_, true, &PendingShow::hide)));
  }
  // The manager shows them side by side; each is awaited where it stood before the single
  // write sends its move (its mark is gone, so that write is an ordinary move).
  for (const auto& [k, back_at] : moved_on)
    if (AXError r = await_state(c, windows[k], false, deadline, back_at); r != ax::SUCCESS) out[k] = r;
}

std::optional<Rect> Session::showing(xcb_window_t w) const {
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find(pending_shows_, w, &PendingShow::window);
  if (it == pending_shows_.end() || it->hide) return std::nullopt;
  return it->at;
}

void Session::settle_shows(Connection& c, Deadline deadline, std::optional<xcb_window_t> only) {
  std::vector<PendingShow> waiting;
  {
    std::lock_guard lock(mutex_);
    if (pending_shows_.empty()) return;
    if (!only) {
      waiting.swap(pending_shows_);
    } else if (auto it = std::ranges::find(pending_shows_, *only, &PendingShow::window); it != pending_shows_.end()) {
      // The others are read in the same round trips and leave the list once done: a switch's
      // readback, window after window, then waits once. They stay listed meanwhile.
      waiting = pending_shows_;
      pending_shows_.erase(it);
    } else {
      return;
    }
  }
  const auto waits_for = [&](const PendingShow& p) { return !only || p.window == *only; };
  std::vector<PendingShow> others_done;
  // As await_state: the bound ends the wait, the caller's read tells what the manager did.
  const Deadline until = deadline - std::chrono::milliseconds(100);
  const WaitMark mark{"x11: shows settled, ms"};
  while (std::ranges::any_of(waiting, waits_for)) {
    std::vector<xcb_window_t> windows;
    for (const auto& p : waiting) windows.push_back(p.window);
    std::vector<Facts> facts;
    if (fetch_facts(c, windows, NEED_FRAME | NEED_WM_STATE, deadline, facts) != Fetched::Ok) break;
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(waiting, [&](const PendingShow& p) {
      auto f = std::ranges::find(facts, p.window, &Facts::window);
      const bool iconic = f != facts.end() && f->wm_state && *f->wm_state == WM_STATE_ICONIC;
      const bool done = f == facts.end() || !f->exists ||
                        (p.hide ? iconic : f->viewable && !iconic && outer_frame(*f) == p.at) ||
                        now - p.sent >= std::chrono::milliseconds(1500);
      if (done && !waits_for(p)) others_done.push_back(p);
      return done;
    });
    if (now >= until || !std::ranges::any_of(waiting, waits_for)) break;
    c.pause(std::chrono::milliseconds(3));
  }
  if (others_done.empty()) return;
  std::lock_guard lock(mutex_);
  std::erase_if(pending_shows_, [&](const PendingShow& p) {
    return std::ranges::any_of(others_done,
                               [&](const PendingShow& d) { return d.window == p.window && d.sent == p.sent; });
  });
}

ax::AXError Session::await_state(Connection& c, xcb_window_t w, bool iconic, Deadline deadline,
                                 std::optional<Rect> at, bool unmapped) {
  // The manager acts when it gets to it; a brief bounded wait lets the readback show it. The
  // bound ends the wait, it does not fail the call: the caller reads back what the manager
  // did. Part of the call's time is left for the requests that follow the wait.
  const Deadline until = std::min(deadline - std::chrono::milliseconds(100), deadline_after(1.5f));
  const WaitMark mark{"x11: state awaited, ms"};
  for (bool first = true;; first = false) {
    std::vector<Facts> facts;
    if (Fetched f = fetch_facts(c, std::span<const xcb_window_t>(&w, 1), NEED_FRAME | NEED_WM_STATE, deadline, facts);
        f != Fetched::Ok)
      return f == Fetched::TimedOut && !first ? ax::SUCCESS : error_of(f);
    if (facts.empty() || !facts[0].exists) return ax::INVALID_ELEMENT;
    const bool now = facts[0].wm_state && *facts[0].wm_state == WM_STATE_ICONIC;
    bool done = iconic ? !unmapped || !facts[0].viewable : facts[0].viewable && (!at || outer_frame(facts[0]) == at);
    if (done && iconic && unmapped) {
      auto framed = frame_mapped(c, w, deadline);
      if (!framed) return framed.error() == Fetched::TimedOut ? ax::SUCCESS : error_of(framed.error());
      done = !*framed;
    }
    if (now == iconic && done) return ax::SUCCESS;
    if (std::chrono::steady_clock::now() >= until) return ax::SUCCESS;
    c.pause(std::chrono::milliseconds(3));
  }
}

Session::SizeBasis Session::basis_of(const Rect& frame, const Rect& client, const std::optional<SizeHints>& hints) {
  return SizeBasis{frame.width - client.width, frame.height - client.height, hints};
}

std::optional<Session::SizeBasis> Session::basis(xcb_window_t w) {
  std::lock_guard lock(mutex_);
  auto it = size_basis_.find(w);
  if (it == size_basis_.end()) return std::nullopt;
  return it->second;
}

void Session::forget_asked(xcb_window_t w) {
  std::lock_guard lock(mutex_);
  asked_size_.erase(w);
}

void Session::remember_basis(xcb_window_t w, const SizeBasis& b) {
  std::lock_guard lock(mutex_);
  if (size_basis_.size() > 4096) size_basis_.clear();
  size_basis_[w] = b;
}

ax::AXError Session::set_attribute_value(const ax::Element& element, std::string_view attribute, const Value& value) {
  XElement* e = as_x(element);
  if (e == nullptr) return ax::ILLEGAL_ARGUMENT;
  if (e->kind == ElementKind::Application) {
    if (application_gone(connection(), e->pid)) return ax::INVALID_ELEMENT;
    if (attribute != "AXFrontmost") return ax::ATTRIBUTE_UNSUPPORTED;
    const bool* b = value.get_if<bool>();
    if (b == nullptr) return ax::ILLEGAL_ARGUMENT;
    if (*b && !activate(e->pid)) return ax::CANNOT_COMPLETE;
    return ax::SUCCESS;
  }
  if (e->kind != ElementKind::Window) return ax::ATTRIBUTE_UNSUPPORTED;
  return write_window(*e, attribute, value);
}

ax::AXError Session::perform_action(const ax::Element& element, std::string_view action) {
  XElement* e = as_x(element);
  if (e == nullptr) return ax::ILLEGAL_ARGUMENT;
  if (e->kind != ElementKind::Window && e->kind != ElementKind::Button) return ax::ACTION_UNSUPPORTED;
  Connection* c = connection();
  if (!c) return ax::CANNOT_COMPLETE;
  Connection::Scope scope(*c);
  const Deadline deadline = deadline_after(timeout_of(*e));
  if (e->kind == ElementKind::Window) {
    if (action != "AXRaise") return ax::ACTION_UNSUPPORTED;
    if (owner_departed(c, *e)) return ax::INVALID_ELEMENT;
    std::vector<unsigned int> sent;
    const bool wm = window_manager(*c, deadline);
    // Our focus raised it, and any restack or end of it since would have been heard.
    if (!wm && c->focus_stands(e->window, false)) return ax::SUCCESS;
    if (wm) {
      sent.push_back(send_to_root(*c, e->window, Atom::NET_RESTACK_WINDOW, {SOURCE_PAGER, 0, XCB_STACK_MODE_ABOVE, 0, 0}));
    } else {
      sent.push_back(raise_unmanaged(*c, e->window, deadline));
    }
    // A message to the root names the window only in its data: ask the window itself too.
    auto exists = read_window(*this, *c, *e, 0, false, deadline);
    if (!exists) return exists.error();
    return finish(*this, *c, std::move(sent), deadline);
  }
  if (action != "AXPress") return ax::ACTION_UNSUPPORTED;
  if (owner_departed(c, *e)) return ax::INVALID_ELEMENT;
  switch (e->button) {
    case ButtonKind::Close: return close_window(*c, e->window, deadline);
    case ButtonKind::Minimize: return minimize_window(*c, e->window, true, deadline);
    default: break;
  }
  return ax::ACTION_UNSUPPORTED;
}

// ------------------------------------------------------------------ observers

std::expected<ax::ObserverRef, AXError> Session::observer_create(std::int32_t pid, ax::ObserverCallback callback) {
  if (!callback) return std::unexpected(ax::ILLEGAL_ARGUMENT);
  if (lost_.load() || !process_exists(pid)) return std::unexpected(ax::CANNOT_COMPLETE);
  auto obs = std::make_shared<XObserver>();
  obs->pid = pid;
  obs->callback = std::move(callback);
  obs->source->observer = obs;
  {
    std::lock_guard lock(observers_mutex_);
    std::erase_if(observers_, [](const auto& w) { return w.expired(); });
    observers_.push_back(obs);
  }
  start_events();
  return ax::ObserverRef(obs);
}

AXError Session::observer_add_notification(const ax::ObserverRef& observer, const ax::Element& element,
                                           std::string_view notification, void* refcon) {
  auto* obs = dynamic_cast<XObserver*>(observer.get());
  if (obs == nullptr) return ax::INVALID_OBSERVER;
  XElement* e = as_x(element);
  if (e == nullptr || e->pid != obs->pid) return ax::ILLEGAL_ARGUMENT;
  if (e->kind != ElementKind::Application && e->kind != ElementKind::Window) return ax::NOTIFICATION_UNSUPPORTED;
  const xcb_window_t window = e->kind == ElementKind::Window ? e->window : 0;
  {
    std::lock_guard lock(obs->mutex);
    for (const auto& r : obs->registrations)
      if (r.window == window && r.notification == notification) return ax::NOTIFICATION_ALREADY_REGISTERED;
    obs->registrations.push_back(XObserver::Registration{window, std::string(notification), refcon});
  }
  if (window != 0 && events_) events_->watch(window);
  return ax::SUCCESS;
}

AXError Session::observer_remove_notification(const ax::ObserverRef& observer, const ax::Element& element,
                                              std::string_view notification) {
  auto* obs = dynamic_cast<XObserver*>(observer.get());
  if (obs == nullptr) return ax::INVALID_OBSERVER;
  XElement* e = as_x(element);
  if (e == nullptr) return ax::ILLEGAL_ARGUMENT;
  const xcb_window_t window = e->kind == ElementKind::Window ? e->window : 0;
  std::lock_guard lock(obs->mutex);
  const auto before = obs->registrations.size();
  std::erase_if(obs->registrations,
                [&](const auto& r) { return r.window == window && r.notification == notification; });
  return obs->registrations.size() == before ? ax::NOTIFICATION_NOT_REGISTERED : ax::SUCCESS;
}

std::shared_ptr<ax::RunLoopSource> Session::observer_run_loop_source(const ax::ObserverRef& observer) {
  auto* obs = dynamic_cast<XObserver*>(observer.get());
  if (obs == nullptr) return nullptr;
  return obs->source;
}

std::vector<std::shared_ptr<XObserver>> Session::live_observers() {
  std::lock_guard lock(observers_mutex_);
  std::vector<std::shared_ptr<XObserver>> out;
  for (const auto& w : observers_)
    if (auto o = w.lock()) out.push_back(std::move(o));
  return out;
}

namespace {
// How long a configure of ours may take to come back as the server's notice.
constexpr auto OWN_CONFIGURE_ECHO = std::chrono::seconds(1);
constexpr int RESTACK = 4;  // the side of an OwnConfigure that raised the window
}  // namespace

void Session::expect_configure(xcb_window_t w, std::uint16_t mask, const std::uint32_t* values) {
  const auto at = std::chrono::steady_clock::now();
  std::lock_guard lock(own_configures_mutex_);
  auto& list = own_configures_[w];
  std::erase_if(list, [&](const OwnConfigure& o) { return at - o.sent > OWN_CONFIGURE_ECHO; });
  std::size_t i = 0;
  int side = 0;
  for (std::uint16_t bit : {XCB_CONFIG_WINDOW_X, XCB_CONFIG_WINDOW_Y, XCB_CONFIG_WINDOW_WIDTH, XCB_CONFIG_WINDOW_HEIGHT}) {
    if (mask & bit) list.push_back(OwnConfigure{side, static_cast<std::int32_t>(values[i++]), at});
    ++side;
  }
  // A raise: its place in the stacking is the server's to tell, not a value to compare.
  if (mask & XCB_CONFIG_WINDOW_STACK_MODE) list.push_back(OwnConfigure{RESTACK, 0, at});
}

bool Session::echo_of_own_configure(const xcb_configure_notify_event_t& e) {
  const HeardGeometry now{e.x, e.y, e.width, e.height, e.border_width, e.above_sibling};
  const auto at = std::chrono::steady_clock::now();
  std::lock_guard lock(own_configures_mutex_);
  auto heard = heard_geometry_.find(e.window);
  if (heard == heard_geometry_.end()) {
    // Nothing to tell what changed against: told, and known from now on.
    heard_geometry_.emplace(e.window, now);
    return false;
  }
  const HeardGeometry before = heard->second;
  heard->second = now;
  // The same notice again (the root's copy of the window's own, or a configure that changed
  // nothing): no change to tell.
  if (before.x == now.x && before.y == now.y && before.width == now.width && before.height == now.height &&
      before.border == now.border && before.above == now.above)
    return true;
  // A border is never ours to explain.
  if (before.border != now.border) return false;
  auto own = own_configures_.find(e.window);
  if (own == own_configures_.end()) return false;
  auto& list = own->second;
  std::erase_if(list, [&](const OwnConfigure& o) { return at - o.sent > OWN_CONFIGURE_ECHO; });
  const std::array<std::pair<std::int32_t, std::int32_t>, 4> sides{
      {{before.x, now.x}, {before.y, now.y}, {before.width, now.width}, {before.height, now.height}}};
  const bool reshaped = std::ranges::any_of(sides, [](const auto& side) { return side.first != side.second; });
  std::optional<std::size_t> raised;
  if (before.above != now.above) {
    for (std::size_t k = list.size(); k-- > 0 && !raised;)
      if (list[k].side == RESTACK) raised = k;
    // A move or size keeps the window's place in the stacking: a new window under it since the
    // last notice is another window's restack, told to that window.
    if (!raised && !reshaped) return false;
  }
  // Every side that changed reached what one of our configures asked of it; that configure
  // and the ones of the side before it are then seen through, so a later change by someone
  // else to a value we once asked for is still told.
  std::array<std::optional<std::size_t>, 4> matched;
  for (int side = 0; side < 4; ++side) {
    if (sides[side].first == sides[side].second) continue;
    for (std::size_t k = list.size(); k-- > 0;)
      if (list[k].side == side && list[k].value == sides[side].second) {
        matched[side] = k;
        break;
      }
    if (!matched[side]) return false;
  }
  std::vector<OwnConfigure> left;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::optional<std::size_t> seen = list[k].side == RESTACK ? raised : matched[list[k].side];
    if (!seen || k > *seen) left.push_back(list[k]);
  }
  list = std::move(left);
  if (list.empty()) own_configures_.erase(own);
  return true;
}

void Session::forget_configures(xcb_window_t w) {
  std::lock_guard lock(own_configures_mutex_);
  own_configures_.erase(w);
  heard_geometry_.erase(w);
}

void Session::deliver(std::int32_t pid, xcb_window_t window, std::string_view notification) {
  for (const auto& obs : live_observers()) {
    if (obs->pid != pid) continue;
    std::vector<void*> refcons;
    // Window notifications go to the window's registration; creation and focus to the application's.
    const bool app_level = notification == "AXWindowCreated" || notification == "AXFocusedWindowChanged" ||
                           notification == "AXMainWindowChanged";
    {
      std::lock_guard lock(obs->mutex);
      for (const auto& r : obs->registrations)
        if (r.notification == notification && (app_level ? r.window == 0 : r.window == window))
          refcons.push_back(r.refcon);
    }
    if (refcons.empty()) continue;
    auto element = make(window != 0 ? ElementKind::Window : ElementKind::Application, pid, window);
    std::function<void()> signal;
    {
      std::lock_guard lock(obs->source->mutex);
      const bool was_empty = obs->source->queue.empty();
      for (void* refcon : refcons)
        obs->source->queue.push_back(XSource::Queued{element, std::string(notification), refcon});
      if (was_empty) signal = obs->source->signal;
    }
    if (signal) signal();
  }
}

std::size_t XSource::dispatch_pending() {
  auto obs = observer.lock();
  if (!obs) return 0;
  std::deque<Queued> batch;
  {
    std::lock_guard lock(mutex);
    batch.swap(queue);
  }
  ax::ObserverRef ref = obs;
  for (const auto& q : batch) obs->callback(ref, q.element, q.notification, q.refcon);
  return batch.size();
}

std::size_t XSource::pending() const {
  std::lock_guard lock(mutex);
  return queue.size();
}

bool XSource::set_signal(std::function<void()> next) {
  std::lock_guard lock(mutex);
  signal = std::move(next);
  return true;
}

std::uint64_t most_hides_in_flight() { return most_hides_seen.load(std::memory_order_relaxed); }
void reset_hides_in_flight() { most_hides_seen.store(0, std::memory_order_relaxed); }

}  // namespace platform::x11
