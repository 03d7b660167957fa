#include "x11/events.hpp"

#include <platform/main_loop.hpp>

#include <base/trace.hpp>

#include <xcb/randr.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

namespace platform::x11 {

namespace {

// Focus changes too: the reader's connection keeps what it reads as every connection does,
// and its focus kept must hear the focus move (a select replaces the one before it).
constexpr std::uint32_t CLIENT_MASK =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
// The root's own structure too: a monitor set or removed by hand sets the screen again and
// sends no RandR notice.
constexpr std::uint32_t ROOT_MASK = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;

constexpr std::uint32_t STATE_REMOVE = 0, STATE_ADD = 1, STATE_TOGGLE = 2;

// The monitor that shows most of the frame, else the first one.
std::optional<Rect> monitor_for(const std::vector<Rect>& monitors, const Rect& frame) {
  std::optional<Rect> best;
  long best_area = -1;
  for (const Rect& m : monitors) {
    const long w = std::min(frame.x + frame.width, m.x + m.width) - std::max(frame.x, m.x);
    const long h = std::min(frame.y + frame.height, m.y + m.height) - std::max(frame.y, m.y);
    const long area = w > 0 && h > 0 ? w * h : 0;
    if (area > best_area) {
      best = m;
      best_area = area;
    }
  }
  return best;
}

void configure(Connection& c, xcb_window_t w, const Rect& outer, std::uint32_t border, bool raise) {
  const std::uint32_t values[] = {static_cast<std::uint32_t>(outer.x), static_cast<std::uint32_t>(outer.y),
                                  static_cast<std::uint32_t>(std::max<std::int32_t>(1, outer.width - 2 * std::int32_t(border))),
                                  static_cast<std::uint32_t>(std::max<std::int32_t>(1, outer.height - 2 * std::int32_t(border))),
                                  XCB_STACK_MODE_ABOVE};
  std::uint16_t mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
  if (raise) mask |= XCB_CONFIG_WINDOW_STACK_MODE;
  c.moved(w, c.configure(w, mask, values, false), raise);
}

bool overlaps(const Rect& a, const Rect& b) {
  return std::min(a.x + a.width, b.x + b.width) > std::max(a.x, b.x) &&
         std::min(a.y + a.height, b.y + b.height) > std::max(a.y, b.y);
}

bool holds_centre(const Rect& m, const Rect& f) {
  const std::int32_t cx = f.x + f.width / 2, cy = f.y + f.height / 2;
  return cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height;
}

// A request about the window to the manager, sent to the root as pagers send it.
void send_to_manager(Connection& c, xcb_window_t window, Atom type, std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = c.atom(type);
  for (std::size_t i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
  xcb_send_event(c.get(), 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

constexpr std::uint32_t SOURCE_PAGER = 2;
constexpr std::uint32_t GRAVITY_NORTH_WEST = 1;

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
  // Through the connection, which asks a child of the root for no structure notices of its
  // own (the root's bring them) and asks again once a frame takes it in.
  c.watch(window);
  selected_.insert(window);
}

void EventReader::watch(xcb_window_t window) {
  std::lock_guard lock(mutex_);
  // The thread selects every client when it starts, and every new one it lists.
  if (!connection_ || selected_.contains(window)) return;
  // Not yet listed: asked here for all its notices, what the connection keeps being the
  // thread's alone. A window that is gone by now answers BadWindow, which nobody needs to hear.
  const std::uint32_t mask[] = {CLIENT_MASK};
  xcb_change_window_attributes(connection_->get(), window, XCB_CW_EVENT_MASK, mask);
  xcb_flush(connection_->get());
  // A flush may read events into XCB's queue, which the reader's wait on the socket would miss.
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto n = write(wake_[1], &byte, 1);
  }
}

void EventReader::read_states(Connection& c) {
  if (states_due_.empty()) return;
  const std::map<xcb_window_t, bool> due = std::move(states_due_);
  states_due_.clear();
  std::vector<xcb_window_t> windows;
  for (const auto& [w, net] : due) windows.push_back(w);
  std::vector<Facts> facts;
  const Fetched read = fetch_facts(c, windows, NEED_WM_STATE | NEED_STATE | NEED_GEOMETRY, deadline_after(1.0f), facts);
  if (read != Fetched::Ok) {
    // A slow server's answer is asked for again with the next burst's.
    if (read == Fetched::TimedOut)
      for (const auto& [w, net] : due) states_due_[w] |= net;
    return;
  }
  std::optional<bool> managed;
  for (const Facts& f : facts) {
    const auto known = known_.find(f.window);
    if (!f.exists || known == known_.end() || known->second <= 0) continue;
    if (due.at(f.window)) {
      if (!managed) managed = session_.window_manager(c, deadline_after(1.0f));
      if (!*managed) answer_full_screen(c, f);
    }
    const bool now = minimized(f, c.atoms());
    bool& was = minimized_[f.window];
    if (now != was) session_.deliver(known->second, f.window, now ? "AXWindowMiniaturized" : "AXWindowDeminiaturized");
    was = now;
  }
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
  std::vector<xcb_window_t> fresh;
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
    fresh.push_back(w);
  }
  // Placed before the engine hears of them, so it sees where they stand.
  place_new_windows(c, fresh);
  if (!fresh.empty()) base::trace::mark("x11: windows created", static_cast<long long>(fresh.size()));
  for (xcb_window_t w : fresh) session_.deliver(now.at(w), w, "AXWindowCreated");
  for (const auto& [w, pid] : known_) {
    if (now.contains(w)) continue;  // reused ids were told above
    minimized_.erase(w);
    before_full_screen_.erase(w);
    session_.deliver(pid, w, "AXUIElementDestroyed");
  }
  for (std::int32_t pid : pids_before)
    if (!pids_now.contains(pid)) session_.post_app(apps::Notification::DidTerminateApplication, pid);
  known_ = std::move(now);
  {
    std::lock_guard lock(mutex_);
    std::erase_if(selected_, [&](xcb_window_t w) { return !known_.contains(w); });
  }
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
    // A window outside the client list (one of this process, say) still moves the focus away
    // from the application that had it.
    if (pid != active_pid_) session_.post_app(apps::Notification::DidActivateApplication, pid);
    active_pid_ = pid;
  }
  keep_own_windows_above(c, list);
  const bool panels_due = std::exchange(panels_due_, false);
  if (own_panel_shown_ || panels_due) keep_own_panels_above(c);
}

void EventReader::keep_own_panels_above(Connection& c) {
  const Deadline deadline = deadline_after(1.0f);
  Pending tree{xcb_query_tree(c.get(), c.root()).sequence};
  std::vector<xcb_window_t> children;  // bottom to top
  if (c.wait(std::span<Pending>(&tree, 1), deadline) == WaitResult::Done) {
    if (const auto* r = reply_of<xcb_query_tree_reply_t>(tree)) {
      const xcb_window_t* kids = xcb_query_tree_children(r);
      children.assign(kids, kids + xcb_query_tree_children_length(r));
    }
  }
  Connection::free_all(std::span<Pending>(&tree, 1));
  // The attributes first, one round trip: most of the time no panel of ours shows and that is all.
  std::vector<Facts> attrs;
  if (children.empty() || fetch_facts(c, children, NEED_ATTRIBUTES, deadline, attrs) != Fetched::Ok ||
      attrs.size() != children.size())
    return;
  std::vector<xcb_window_t> floating;  // viewable override-redirect windows
  for (const Facts& f : attrs)
    if (f.exists && f.viewable && f.override_redirect) floating.push_back(f.window);
  std::vector<Facts> owners;
  if (floating.empty() || fetch_facts(c, floating, NEED_PID, deadline, owners) != Fetched::Ok ||
      owners.size() != floating.size()) {
    own_panel_shown_ = false;
    return;
  }
  const auto self = static_cast<std::uint32_t>(getpid());
  std::set<xcb_window_t> own;
  for (const Facts& o : owners)
    if (o.pid == self) own.insert(o.window);
  own_panel_shown_ = !own.empty();
  if (own.empty()) return;
  // Where they stand, and the other viewable windows from the lowest of them up.
  std::size_t lowest = 0;
  while (!own.contains(children[lowest])) ++lowest;
  std::vector<xcb_window_t> placed;
  for (std::size_t i = lowest; i < children.size(); ++i)
    if (own.contains(children[i]) || (attrs[i].exists && attrs[i].viewable && !attrs[i].override_redirect))
      placed.push_back(children[i]);
  std::vector<Facts> facts;  // bottom to top
  if (fetch_facts(c, placed, NEED_GEOMETRY, deadline, facts) != Fetched::Ok || facts.size() != placed.size()) return;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const Facts& f = facts[i];
    if (!own.contains(f.window) || !f.client) continue;
    for (std::size_t k = i + 1; k < facts.size(); ++k) {
      const Facts& g = facts[k];
      // Other override-redirect windows (menus, tooltips, our own) float as they are.
      if (own.contains(g.window) || !g.exists || !g.client) continue;
      const std::int32_t b = static_cast<std::int32_t>(2 * g.border);
      if (!overlaps(Rect{g.client->x, g.client->y, g.client->width + b, g.client->height + b}, *f.client)) continue;
      const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
      (void)c.configure(f.window, XCB_CONFIG_WINDOW_STACK_MODE, above, false);
      break;
    }
  }
  xcb_flush(c.get());
}

bool EventReader::own_window_listed() const {
  const std::int32_t self = this_process();
  return std::any_of(known_.begin(), known_.end(), [&](const auto& kv) { return kv.second == self; });
}

void EventReader::keep_own_windows_above(Connection& c, const ClientList& list) {
  const std::int32_t self = this_process();
  if (std::find(list.pids.begin(), list.pids.end(), self) == list.pids.end()) return;
  const Deadline deadline = deadline_after(1.0f);
  std::vector<Facts> facts;
  if (fetch_facts(c, list.windows, NEED_FRAME, deadline, facts) != Fetched::Ok || facts.size() != list.windows.size())
    return;
  const bool wm = list.root.window_manager;
  std::vector<Rect> monitors;
  for (const auto& m : session_.monitors(c, deadline)) monitors.push_back(m.frame);
  // The monitor for a window that lies on none: the pointer's, else the first.
  std::optional<Rect> home;
  auto home_monitor = [&]() -> std::optional<Rect> {
    if (home || monitors.empty()) return home;
    home = monitors.front();
    if (auto* p = xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), c.root()), nullptr)) {
      for (const Rect& m : monitors)
        if (p->root_x >= m.x && p->root_x < m.x + m.width && p->root_y >= m.y && p->root_y < m.y + m.height) home = m;
      std::free(p);
    }
    return home;
  };
  std::optional<xcb_window_t> lowest_own;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const Facts& f = facts[i];
    if (list.pids[i] != self || !f.exists || !f.viewable) continue;
    auto frame = outer_frame(f);
    if (!frame) continue;
    // Its monitor went: it moves into the pointer's, whole where it fits.
    if (!monitors.empty() && std::none_of(monitors.begin(), monitors.end(), [&](const Rect& m) { return holds_centre(m, *frame); })) {
      if (auto m = home_monitor()) {
        // Inside what the docks leave of it.
        if (const auto area = session_.work_area(c, deadline)) {
          const std::int32_t x0 = std::max(m->x, area->x), y0 = std::max(m->y, area->y);
          const std::int32_t x1 = std::min(m->x + m->width, area->x + area->width);
          const std::int32_t y1 = std::min(m->y + m->height, area->y + area->height);
          if (x1 > x0 && y1 > y0) m = Rect{x0, y0, x1 - x0, y1 - y0};
        }
        const std::int32_t x = m->x + std::max(0, (m->width - frame->width) / 2);
        const std::int32_t y = m->y + std::max(0, (m->height - frame->height) / 2);
        if (wm) {
          send_to_manager(c, f.window, Atom::NET_MOVERESIZE_WINDOW,
                          {GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (SOURCE_PAGER << 12), static_cast<std::uint32_t>(x),
                           static_cast<std::uint32_t>(y), 0, 0});
        } else {
          const std::uint32_t xy[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
          c.moved(f.window, c.configure(f.window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy, false));
        }
        frame->x = x;
        frame->y = y;
      }
    }
    if (!lowest_own) lowest_own = f.window;
    bool buried = false;
    for (std::size_t k = i + 1; k < facts.size(); ++k) {
      const Facts& g = facts[k];
      if (list.pids[k] == self || !g.exists || !g.viewable) continue;
      const auto above = outer_frame(g);
      if (!above || !overlaps(*above, *frame)) continue;
      if (wm) {
        buried = true;
      } else {
        // Nothing else would keep it there: the other window goes under this process's lowest.
        const std::uint32_t below[] = {*lowest_own, XCB_STACK_MODE_BELOW};
        c.moved(g.window, c.configure(g.window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below, false),
                true);
      }
    }
    // Under a manager the frames are its own: it is asked to raise ours, lowest first, so their
    // order among themselves stays.
    if (buried) send_to_manager(c, f.window, Atom::NET_RESTACK_WINDOW, {SOURCE_PAGER, 0, XCB_STACK_MODE_ABOVE, 0, 0});
  }
  xcb_flush(c.get());
}

void EventReader::answer_state_request(Connection& c, const xcb_client_message_event_t& request) {
  const Atoms& a = c.atoms();
  const std::uint32_t full = a[Atom::NET_WM_STATE_FULLSCREEN];
  // The window may not be listed yet: a client asks as soon as it maps.
  if (request.format != 32) return;
  if (request.data.data32[1] != full && request.data.data32[2] != full) return;
  const Deadline deadline = deadline_after(1.0f);
  if (session_.window_manager(c, deadline)) return;  // the manager answers it
  std::vector<Facts> facts;
  const xcb_window_t w = request.window;
  if (fetch_facts(c, std::span<const xcb_window_t>(&w, 1), NEED_STATE, deadline, facts) != Fetched::Ok ||
      facts.empty() || !facts[0].exists)
    return;
  std::vector<std::uint32_t> states = facts[0].states.value_or(std::vector<std::uint32_t>{});
  const bool was = has_atom(states, full);
  const std::uint32_t action = request.data.data32[0];
  const bool now = action == STATE_ADD || (action == STATE_TOGGLE && !was);
  if (now == was) return;
  if (now)
    states.push_back(full);
  else
    std::erase(states, full);
  // The property change comes back as an event, which moves the window.
  c.wrote_property(w, a[Atom::NET_WM_STATE],
                   xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, w, a[Atom::NET_WM_STATE], XCB_ATOM_ATOM, 32,
                                       static_cast<std::uint32_t>(states.size()), states.data())
                       .sequence);
  xcb_flush(c.get());
}

void EventReader::answer_full_screen(Connection& c, const Facts& facts) {
  if (!facts.client || !facts.states) return;
  const xcb_window_t w = facts.window;
  const bool full = has_atom(facts.states, c.atoms()[Atom::NET_WM_STATE_FULLSCREEN]);
  const std::int32_t b = static_cast<std::int32_t>(facts.border);
  const Rect outer{facts.client->x - b, facts.client->y - b, facts.client->width + 2 * b, facts.client->height + 2 * b};
  auto before = before_full_screen_.find(w);
  if (full) {
    std::vector<Rect> monitors;
    for (const auto& m : session_.monitors(c, deadline_after(1.0f))) monitors.push_back(m.frame);
    const Rect from = before != before_full_screen_.end() ? before->second.before : outer;
    // A window on no monitor is parked with a hidden workspace: full screen would show it over
    // another one. It takes its monitor when it is shown again and asks once more.
    const bool on_a_monitor = std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
      return std::min(from.x + from.width, m.x + m.width) > std::max(from.x, m.x) &&
             std::min(from.y + from.height, m.y + m.height) > std::max(from.y, m.y);
    });
    if (!on_a_monitor) return;
    const auto target = monitor_for(monitors, from);
    if (!target || outer == *target) return;
    if (before == before_full_screen_.end()) before_full_screen_.emplace(w, FullScreen{outer, *target});
    configure(c, w, *target, facts.border, true);
  } else {
    if (before == before_full_screen_.end()) return;
    const FullScreen was = before->second;
    before_full_screen_.erase(before);
    // Moved since it went full screen (parked, shown again, laid out): where it stands now is
    // newer than where it came from.
    auto near = [](const Rect& a, const Rect& b) {
      return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2 && std::abs(a.width - b.width) <= 2 &&
             std::abs(a.height - b.height) <= 2;
    };
    if (!near(outer, was.at)) return;
    configure(c, w, was.before, facts.border, false);
  }
  xcb_flush(c.get());
}

void EventReader::place_new_windows(Connection& c, std::span<const xcb_window_t> fresh) {
  const Deadline deadline = deadline_after(1.0f);
  if (fresh.empty() || session_.window_manager(c, deadline)) return;
  std::vector<Facts> facts;
  if (fetch_facts(c, fresh, NEED_GEOMETRY | NEED_STATE | NEED_TYPE | NEED_HINTS, deadline, facts) != Fetched::Ok)
    return;
  std::vector<Rect> monitors;
  for (const Facts& f : facts) {
    if (!f.exists || !f.client) continue;
    if (f.states && has_atom(f.states, c.atoms()[Atom::NET_WM_STATE_FULLSCREEN])) {
      answer_full_screen(c, f);
      continue;
    }
    // A dialog opens centred over the window it belongs to, unless the user placed it.
    if (!f.transient_for || *f.transient_for == 0 || (f.hints && f.hints->user_position)) continue;
    const xcb_window_t parent = *f.transient_for;
    std::vector<Facts> parents;
    if (fetch_facts(c, std::span<const xcb_window_t>(&parent, 1), NEED_GEOMETRY, deadline, parents) != Fetched::Ok ||
        parents.empty() || !parents[0].exists || !parents[0].client || !parents[0].viewable)
      continue;
    const Rect& p = *parents[0].client;
    const std::int32_t b = static_cast<std::int32_t>(f.border);
    const std::int32_t w = f.client->width + 2 * b, h = f.client->height + 2 * b;
    Rect at{p.x + (p.width - w) / 2, p.y + (p.height - h) / 2, w, h};
    if (monitors.empty())
      for (const auto& m : session_.monitors(c, deadline)) monitors.push_back(m.frame);
    // Kept on the parent's monitor where it fits.
    if (const auto m = monitor_for(monitors, p)) {
      at.x = std::clamp(at.x, m->x, std::max(m->x, m->x + m->width - w));
      at.y = std::clamp(at.y, m->y, std::max(m->y, m->y + m->height - h));
    }
    configure(c, f.window, at, f.border, false);
  }
  xcb_flush(c.get());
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
        // Read with the others of the burst (a switch changes every window's state).
        states_due_[e->window] |= e->atom == a[Atom::NET_WM_STATE];
        resync_due = true;  // without a manager an iconic window may join or leave the list
      }
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
      if (e->window == c.root()) {
        platform::main_loop::wake();
        session_.screens_changed();
        if (own_window_listed()) resync_due = true;  // our own windows keep to the monitors left
        return;
      }
      // A top-level window moved or was restacked while one of ours shows: it may now lie over
      // it. Only our listed windows need the client list for that.
      if (e->event == c.root() && own_window_listed()) resync_due = true;
      else if (e->event == c.root() && own_panel_shown_) panels_due_ = true;
      const std::int32_t pid = pid_of(e->window);
      if (pid <= 0) return;
      if (session_.echo_of_own_configure(*e)) return;
      session_.deliver(pid, e->window, "AXMoved");
      session_.deliver(pid, e->window, "AXResized");
      return;
    }
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (e->type == a[Atom::NET_WM_STATE]) answer_state_request(c, *e);
      return;
    }
    case XCB_DESTROY_NOTIFY: {
      const xcb_window_t w = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
      session_.forget_configures(w);
      {
        // Its id may come back as another client's window, which a watch must then select.
        std::lock_guard lock(mutex_);
        selected_.erase(w);
      }
      resync_due = true;
      return;
    }
    case XCB_MAP_NOTIFY:
      // An override-redirect window (a menu, a tooltip, a panel of ours) is never a client: only
      // the panels are looked at again.
      if (reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect) panels_due_ = true;
      else resync_due = true;
      return;
    case XCB_UNMAP_NOTIFY:
      if (c.floats(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window)) {
        if (own_panel_shown_) panels_due_ = true;
        return;
      }
      resync_due = true;
      return;
    case XCB_REPARENT_NOTIFY:
      resync_due = true;
      return;
    case XCB_FOCUS_IN: {
      // Without a manager nobody names the active window: the focus itself moved. Not news: a
      // key grab's own notices (a hotkey pressed), those told to the windows above the focus,
      // and the focus this session gave.
      const auto* f = reinterpret_cast<xcb_focus_in_event_t*>(event);
      if (f->mode == XCB_NOTIFY_MODE_GRAB || f->mode == XCB_NOTIFY_MODE_UNGRAB) return;
      if (f->detail == XCB_NOTIFY_DETAIL_VIRTUAL || f->detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL ||
          f->detail == XCB_NOTIFY_DETAIL_POINTER)
        return;
      if (f->event != c.root() && f->event == session_.own_focus()) return;
      resync_due = true;
      return;
    }
    default: break;
  }
  // A monitor added, removed or resized: the screen's size, one of its CRTCs or outputs, or its
  // resources (a monitor set by hand is only that).
  if (c.has_randr() && (type == c.randr_event_base() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                        type == c.randr_event_base() + XCB_RANDR_NOTIFY)) {
    // The screens are read again on the main thread, which decides what changed.
    platform::main_loop::wake();
    session_.screens_changed();
    // Our own windows keep to the monitors that are left.
    if (own_window_listed()) resync_due = true;
  }
}

void EventReader::run() {
  pthread_setname_np(pthread_self(), "velloran-x11-ev");
  Connection* c = session_.connection();
  if (!c) return;
  c->keep_events();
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
  // A manager's hides and shows come as a burst of events, window after window: the list is
  // read again once the burst ends, not after each event (bounded, so a steady stream waits
  // no longer than that).
  constexpr auto BURST_GAP = std::chrono::milliseconds(2);
  constexpr auto BURST_MOST = std::chrono::milliseconds(25);
  std::optional<std::chrono::steady_clock::time_point> burst_since;
  bool resync_wanted = false;
  while (!stop_.load()) {
    bool resync_due = resync_wanted;
    // Events that arrived while a read waited for its replies come first.
    while (!c->stashed().empty()) {
      xcb_generic_event_t* e = c->stashed().front();
      c->stashed().pop_front();
      handle(*c, e, resync_due);
      std::free(e);
    }
    while (xcb_generic_event_t* e = xcb_poll_for_event(c->get())) {
      c->heard(*e);
      handle(*c, e, resync_due);
      std::free(e);
    }
    if (c->lost()) {
      session_.note_lost();
      break;
    }
    resync_wanted = resync_due;
    if (resync_due || panels_due_) {
      const auto now = std::chrono::steady_clock::now();
      if (!burst_since) burst_since = now;
      if (now - *burst_since < BURST_MOST && c->stashed().empty()) {
        // Looked for once the gap has passed, so a burst wakes the reader once per gap.
        std::this_thread::sleep_for(BURST_GAP);
        pollfd more{c->fd(), POLLIN, 0};
        if (poll(&more, 1, 0) > 0 && !(more.revents & (POLLERR | POLLHUP))) continue;
      }
      burst_since.reset();
      resync_wanted = false;
      if (resync_due) {
        read_states(*c);
        resync(*c);  // the panels with it
      } else {
        panels_due_ = false;
        keep_own_panels_above(*c);
      }
      continue;
    }
    if (!c->stashed().empty()) continue;
    pollfd fds[2] = {{c->fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Every change that matters arrives as an event: at rest the reader reads nothing. Without
    // its wake pipe it looks for the stop flag, and reads the list again, ten times a second.
    int ready = poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 100);
    if (ready == 0) resync(*c);
    // A manager answers a switch with hundreds of events, sent one by one as it goes: they are
    // read a burst gap's worth at a time, not with a wake each.
    if (ready > 0 && (fds[0].revents & POLLIN) && !(fds[0].revents & (POLLERR | POLLHUP)))
      std::this_thread::sleep_for(BURST_GAP);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) {
      // Let XCB see the closed socket, then report it above.
      while (xcb_generic_event_t* e = xcb_poll_for_event(c->get())) std::free(e);
    }
  }
  std::lock_guard lock(mutex_);
  connection_ = nullptr;
}

}  // namespace platform::x11
