#include "x11/events.hpp"

#include <platform/main_loop.hpp>

#include <xcb/randr.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace platform::x11 {

namespace {

constexpr std::uint32_t CLIENT_MASK = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t ROOT_MASK = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

}  // namespace

void Session::start_events() {
  std::lock_guard lock(observers_mutex_);
  if (!events_ && !lost_.load()) events_ = std::make_unique<EventReader>(*this);
}

bool Session::watch_changes(std::function<void()> changed) {
  screen_changes_.add(std::move(changed));
  start_events();
  std::lock_guard lock(observers_mutex_);
  return events_ != nullptr;
}

EventReader::EventReader(Session& session) : session_(session) {
  // Not inherited: a child holding the write end would keep the reader's wait open.
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

EventReader::~EventReader() {
  stop_.store(true);
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto n = write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (wake_[0] >= 0) close(wake_[0]);
  if (wake_[1] >= 0) close(wake_[1]);
}

void EventReader::select(Connection& c, xcb_window_t window) {
  const std::uint32_t mask[] = {CLIENT_MASK};
  // A window that is gone by now answers BadWindow, which nobody needs to hear.
  xcb_change_window_attributes(c.get(), window, XCB_CW_EVENT_MASK, mask);
}

void EventReader::watch(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  if (!connection_) return;  // the thread selects every client when it starts
  select(*connection_, window);
  xcb_flush(connection_->get());
}

void EventReader::resync(Connection& c) {
  ClientList list;
  Fetched f = session_.list_clients(c, deadline_after(2.0f), list);
  if (f == Fetched::Lost) session_.note_lost();
  if (f != Fetched::Ok) return;
  std::map<xcb_window_t, std::int32_t> now;
  for (std::size_t i = 0; i < list.windows.size(); ++i) now.emplace(list.windows[i], list.pids[i]);
  std::set<std::int32_t> pids_before, pids_now;
  for (const auto& [w, pid] : known_) pids_before.insert(pid);
  for (const auto& [w, pid] : now) pids_now.insert(pid);
  for (std::int32_t pid : pids_now)
    if (!pids_before.contains(pid)) session_.post_app(apps::Notification::DidLaunchApplication, pid);
  for (const auto& [w, pid] : now) {
    if (auto it = known_.find(w); it != known_.end()) {
      if (it->second == pid) continue;
      // The id went to another client: the old window is gone, this one is new.
      minimized_.erase(w);
      session_.deliver(it->second, w, "AXUIElementDestroyed");
    }
    {
      std::lock_guard lock(mutex_);
      select(c, w);
    }
    session_.deliver(pid, w, "AXWindowCreated");
  }
  for (const auto& [w, pid] : known_) {
    if (now.contains(w)) continue;  // reused ids were told above
    minimized_.erase(w);
    session_.deliver(pid, w, "AXUIElementDestroyed");
  }
  for (std::int32_t pid : pids_before)
    if (!pids_now.contains(pid)) session_.post_app(apps::Notification::DidTerminateApplication, pid);
  known_ = std::move(now);
  xcb_flush(c.get());

  // The active window, and with it the frontmost application.
  std::optional<xcb_window_t> active = list.root.active && *list.root.active ? list.root.active : list.root.focus;
  if (active != active_) {
    active_ = active;
    auto it = active ? known_.find(*active) : known_.end();
    const std::int32_t pid = it != known_.end() ? it->second : 0;
    if (pid > 0) {
      session_.deliver(pid, *active, "AXFocusedWindowChanged");
      session_.deliver(pid, *active, "AXMainWindowChanged");
    }
    if (pid != active_pid_ && pid > 0) session_.post_app(apps::Notification::DidActivateApplication, pid);
    active_pid_ = pid;
  }
}

void EventReader::handle(Connection& c, xcb_generic_event_t* event, bool& resync_due) {
  const std::uint8_t type = event->response_type & 0x7F;
  const Atoms& a = c.atoms();
  auto pid_of = [&](xcb_window_t w) -> std::int32_t {
    auto it = known_.find(w);
    return it != known_.end() ? it->second : 0;
  };
  switch (type) {
    case XCB_PROPERTY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (e->window == c.root()) {
        if (e->atom == a[Atom::NET_CLIENT_LIST] || e->atom == a[Atom::NET_CLIENT_LIST_STACKING] ||
            e->atom == a[Atom::NET_ACTIVE_WINDOW] || e->atom == a[Atom::NET_SUPPORTING_WM_CHECK])
          resync_due = true;
        if (e->atom == a[Atom::NET_WORKAREA]) {
          platform::main_loop::wake();
          session_.screens_changed();  // the visible frames moved
        }
        return;
      }
      const std::int32_t pid = pid_of(e->window);
      if (pid <= 0) return;
      if (e->atom == XCB_ATOM_WM_NAME || e->atom == a[Atom::NET_WM_NAME]) {
        session_.deliver(pid, e->window, "AXTitleChanged");
      } else if (e->atom == a[Atom::VELLORAN_HIDDEN_AT]) {
        session_.deliver(pid, e->window, "AXMoved");
      } else if (e->atom == a[Atom::WM_STATE] || e->atom == a[Atom::NET_WM_STATE]) {
        std::vector<Facts> facts;
        const xcb_window_t w = e->window;
        if (fetch_facts(c, std::span<const xcb_window_t>(&w, 1), NEED_WM_STATE | NEED_STATE, deadline_after(1.0f),
                        facts) != Fetched::Ok ||
            facts.empty() || !facts[0].exists)
          return;
        const bool now = attributes_of(facts[0], RootFacts{}, a).minimized;
        bool& was = minimized_[w];
        if (now != was)
          session_.deliver(pid, w, now ? "AXWindowMiniaturized" : "AXWindowDeminiaturized");
        was = now;
        resync_due = true;  // without a manager an iconic window may join or leave the list
      }
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
      const std::int32_t pid = pid_of(e->window);
      if (pid <= 0) return;
      session_.deliver(pid, e->window, "AXMoved");
      session_.deliver(pid, e->window, "AXResized");
      return;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_REPARENT_NOTIFY:
      resync_due = true;
      return;
    default: break;
  }
  // A monitor added, removed or resized: the screen's size, one of its CRTCs or outputs, or its
  // resources (a monitor set by hand is only that).
  if (c.has_randr() && (type == c.randr_event_base() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                        type == c.randr_event_base() + XCB_RANDR_NOTIFY)) {
    // The screens are read again on the main thread, which decides what changed.
    platform::main_loop::wake();
    session_.screens_changed();
  }
}

void EventReader::run() {
  pthread_setname_np(pthread_self(), "velloran-x11-ev");
  Connection* c = session_.connection();
  if (!c) return;
  {
    std::lock_guard lock(mutex_);
    connection_ = c;
  }
  const std::uint32_t root_mask[] = {ROOT_MASK};
  xcb_change_window_attributes(c->get(), c->root(), XCB_CW_EVENT_MASK, root_mask);
  if (c->has_randr())
    xcb_randr_select_input(c->get(), c->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
  // The windows present now are known without announcing them; later ones are new.
  {
    ClientList list;
    if (session_.list_clients(*c, deadline_after(2.0f), list) == Fetched::Ok) {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < list.windows.size(); ++i) {
        known_.emplace(list.windows[i], list.pids[i]);
        select(*c, list.windows[i]);
      }
      active_ = list.root.active && *list.root.active ? list.root.active : list.root.focus;
      if (active_) {
        auto it = known_.find(*active_);
        active_pid_ = it != known_.end() ? it->second : 0;
      }
    }
    xcb_flush(c->get());
  }
  while (!stop_.load()) {
    bool resync_due = false;
    // Events that arrived while a read waited for its replies come first.
    while (!c->stashed().empty()) {
      xcb_generic_event_t* e = c->stashed().front();
      c->stashed().pop_front();
      handle(*c, e, resync_due);
      std::free(e);
    }
    while (xcb_generic_event_t* e = xcb_poll_for_event(c->get())) {
      handle(*c, e, resync_due);
      std::free(e);
    }
    if (c->lost()) {
      session_.note_lost();
      break;
    }
    if (resync_due) {
      resync(*c);
      continue;
    }
    if (!c->stashed().empty()) continue;
    pollfd fds[2] = {{c->fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The refresh is a safety net; every change that matters arrives as an event.
    int ready = poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? 5000 : 100);
    if (ready == 0) resync(*c);
    if (fds[0].revents & (POLLERR | POLLHUP)) {
      // Let XCB see the closed socket, then report it above.
      while (xcb_generic_event_t* e = xcb_poll_for_event(c->get())) std::free(e);
    }
  }
  std::lock_guard lock(mutex_);
  connection_ = nullptr;
}

}  // namespace platform::x11
