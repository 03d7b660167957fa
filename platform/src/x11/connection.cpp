#include "x11/connection.hpp"

#include <platform/x11/desktop.hpp>

#include <xcb/randr.h>
#include <xcb/xcbext.h>
#include <xcb/res.h>

#include <fmt/format.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace platform::x11 {

const char* const ATOM_NAMES[ATOM_COUNT] = {
    "UTF8_STRING",
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_STATE",
    "WM_CHANGE_STATE",
    "WM_CLIENT_LEADER",
    "_NET_SUPPORTED",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "_NET_CLOSE_WINDOW",
    "_NET_MOVERESIZE_WINDOW",
    "_NET_RESTACK_WINDOW",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_ICON",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_CLOSE",
    "_NET_WM_ACTION_FULLSCREEN",
    "_NET_WM_ACTION_MAXIMIZE_HORZ",
    "_NET_WM_ACTION_MAXIMIZE_VERT",
    "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_RESIZE",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_STRUT_PARTIAL",
    "_VELLORAN_HIDDEN_AT",
};

Deadline deadline_after(float seconds) {
  if (!(seconds > 0)) seconds = 0;
  seconds = std::min(seconds, 3600.0f);
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

std::expected<std::unique_ptr<Connection>, std::string> Connection::open(const std::string& display,
                                                                         float timeout_seconds) {
  std::unique_ptr<Connection> out(new Connection());
  int screen_number = 0;
  out->c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  const std::string shown = display.empty() ? std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") : display;
  if (xcb_connection_has_error(out->c_)) return std::unexpected(fmt::format("cannot open X display \"{}\"", shown));
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(out->c_));
  for (int i = 0; it.rem > 0 && i < screen_number; ++i) xcb_screen_next(&it);
  if (it.rem <= 0) return std::unexpected(fmt::format("X display \"{}\" has no screen {}", shown, screen_number));
  out->screen_ = it.data;
  out->root_ = it.data->root;

  // Everything at start-up in one round trip: atoms and the two extensions' versions.
  std::vector<Pending> pending(ATOM_COUNT);
  for (std::size_t i = 0; i < ATOM_COUNT; ++i) {
    const char* name = ATOM_NAMES[i];
    pending[i].sequence = xcb_intern_atom(out->c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name).sequence;
  }
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(out->c_, &xcb_randr_id);
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(out->c_, &xcb_res_id);
  const bool randr_present = randr != nullptr && randr->present;
  const bool res_present = res != nullptr && res->present;
  std::size_t randr_index = pending.size();
  if (randr_present) {
    pending.push_back(Pending{xcb_randr_query_version(out->c_, 1, 5).sequence});
  }
  std::size_t res_index = pending.size();
  if (res_present) pending.push_back(Pending{xcb_res_query_version(out->c_, 1, 2).sequence});
  WaitResult waited = out->wait(pending, deadline_after(timeout_seconds));
  if (waited != WaitResult::Done) {
    free_all(pending);
    return std::unexpected(fmt::format("X display \"{}\" did not answer", shown));
  }
  for (std::size_t i = 0; i < ATOM_COUNT; ++i)
    if (auto* r = reply_of<xcb_intern_atom_reply_t>(pending[i])) out->atoms_.values[i] = r->atom;
  if (randr_present) {
    auto* v = reply_of<xcb_randr_query_version_reply_t>(pending[randr_index]);
    // Monitors arrived with 1.5.
    if (v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5)))
      out->randr_event_base_ = randr->first_event;
  }
  if (res_present) out->has_res_ = reply_of<xcb_res_query_version_reply_t>(pending[res_index]) != nullptr;
  free_all(pending);
  if (out->randr_event_base_ >= 0)
    xcb_randr_select_input(out->c_, out->root_, 0);  // none yet; the event reader asks for its own
  return out;
}

Connection::~Connection() {
  for (auto* e : stashed_) std::free(e);
  if (c_) xcb_disconnect(c_);
}

void Connection::read_available() {
  if (scope_depth_ > 0 && read_in_scope_) return;
  drain();
  if (scope_depth_ > 0) read_in_scope_ = true;
}

void Connection::pause(std::chrono::milliseconds how_long) {
  // Someone else's change to a window read before comes as an event: the pause ends soon after
  // the first one the socket holds. A manager sends a window's change as a run of events, one
  // by one as it goes, so the rest of the run is let in first: a wait wakes once per change.
  constexpr auto GATHER = std::chrono::milliseconds(1);
  if (lost()) {
    std::this_thread::sleep_for(how_long);
  } else {
    xcb_flush(c_);
    pollfd entry{fd(), POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + how_long;
    if (poll(&entry, 1, static_cast<int>(how_long.count())) > 0)
      std::this_thread::sleep_until(std::min(until, std::chrono::steady_clock::now() + GATHER));
  }
  read_in_scope_ = false;
}

void Connection::drain() {
  // Reading an event pulls everything the socket holds into XCB's queues, replies included.
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    if (caching()) note(e);
    // Errors of unchecked requests are of no use to anyone; a window that vanished mid-way
    // shows as INVALID_ELEMENT on the request that asked about it. Only the event reader
    // wants the events.
    if (e->response_type == 0 || !keeps_events_ || stashed_.size() >= 4096) {
      std::free(e);
      continue;
    }
    stashed_.push_back(e);
  }
}

// ------------------------------------------------------------------ what the connection keeps

namespace {

constexpr std::uint32_t KEY_ATTRIBUTES = 0xFFFFFF01u;
constexpr std::uint32_t KEY_GEOMETRY = 0xFFFFFF02u;  // geometry (type 0) and the corner (type 1)
constexpr std::uint32_t KEY_CLIENT_PID = 0xFFFFFF04u;  // the server's word on the window's process
constexpr std::uint32_t KEY_FOCUS = 0xFFFFFF05u;       // the input focus, kept with the root
constexpr std::uint32_t KEY_PARENT = 0xFFFFFF06u;      // QueryTree, for the parent it names
constexpr std::uint32_t KEY_MONITORS = 0xFFFFFF07u;    // RandR's monitors, kept with the root
constexpr std::size_t MAX_KNOWN = 4096;
// Focus events too: the focus leaving a window tells that window (or the root, leaving none
// or the pointer's root), so a focus kept while it is on one of these is as current as asked.
constexpr std::uint32_t WINDOW_EVENTS =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
// The root's own structure: RandR tells a monitor set by hand only with a ConfigureNotify of it.
constexpr std::uint32_t ROOT_EVENTS = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;

constexpr std::uint16_t RANDR_EVENTS = XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE;

// Sequence numbers wrap; the later of two is the one less than half the range ahead.
bool at_or_after(unsigned int a, unsigned int b) { return static_cast<std::int32_t>(a - b) >= 0; }

}  // namespace

void Connection::watch_root() {
  if (root_selected_ == 0) {
    const std::uint32_t mask[] = {ROOT_EVENTS};
    root_selected_ = xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, mask).sequence;
  }
  known_[root_].selected = root_selected_;
}

void Connection::watch_randr() {
  if (randr_selected_ != 0 || !has_randr()) return;
  randr_selected_ = xcb_randr_select_input(c_, root_, RANDR_EVENTS).sequence;
}

Connection::Known* Connection::watched(xcb_window_t w) {
  // A bound on what is kept; whatever is asked for again is read again.
  if (known_.size() >= MAX_KNOWN) {
    known_.clear();
    nested_.clear();
    ++layout_generation_;
  }
  if (w == root_) {
    watch_root();
    return &known_[root_];
  }
  Known& k = known_[w];
  if (k.selected == 0) {
    // The root's children and their stacking come with the root's events.
    watch_root();
    select(w, k);
  }
  return &k;
}

void Connection::select(xcb_window_t w, Known& k) {
  // The root's substructure already tells of a child of the root: asking the child for its
  // own structure too would bring every move twice, each copy its own read. A child that
  // leaves the root for a manager's frame is asked again (see the ReparentNotify).
  k.structure = !top_level(w);
  const std::uint32_t mask[] = {k.structure ? WINDOW_EVENTS : WINDOW_EVENTS & ~XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  k.selected = xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, mask).sequence;
}

bool Connection::top_level(xcb_window_t w) const {
  return children_ && std::find(children_->begin(), children_->end(), w) != children_->end();
}

template <class Send>
Pending Connection::ask(xcb_window_t w, std::uint32_t key, std::uint32_t type, std::uint32_t longs, const Send& send) {
  Pending p;
  if (!caching() || w == XCB_NONE) {
    p.sequence = send();
    return p;
  }
  Known* k = watched(w);
  for (const Slot& s : k->slots) {
    if (s.key != key || s.type != type || s.longs != longs) continue;
    p.kept_bytes = s.reply;
    p.reply = const_cast<std::uint8_t*>(s.reply->data());
    p.answered = true;
    return p;
  }
  p.sequence = send();
  if ((key == KEY_ATTRIBUTES || key == KEY_GEOMETRY) && !top_level(w)) nested_.insert(w);
  p.kept_window = w;
  p.kept_key = key;
  p.kept_type = type;
  p.kept_longs = longs;
  return p;
}

Pending Connection::attributes(xcb_window_t w) {
  return ask(w, KEY_ATTRIBUTES, 0, 0, [&] { return xcb_get_window_attributes(c_, w).sequence; });
}

Pending Connection::geometry(xcb_window_t w) {
  return ask(w, KEY_GEOMETRY, 0, 0, [&] { return xcb_get_geometry(c_, w).sequence; });
}

Pending Connection::translated(xcb_window_t w) {
  return ask(w, KEY_GEOMETRY, 1, 0, [&] { return xcb_translate_coordinates(c_, w, root_, 0, 0).sequence; });
}

Pending Connection::parent(xcb_window_t w) {
  return ask(w, KEY_PARENT, 0, 0, [&] { return xcb_query_tree(c_, w).sequence; });
}

Pending Connection::property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint32_t longs) {
  return ask(w, property, type, longs,
             [&] { return xcb_get_property(c_, 0, w, property, type, 0, longs).sequence; });
}

Pending Connection::client_pid(xcb_window_t w) {
  return ask(w, KEY_CLIENT_PID, 0, 0, [&] {
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(c_, 1, &spec).sequence;
  });
}

Pending Connection::monitors() {
  // Asked for before the read, so any change after it comes as a notice.
  watch_randr();
  return ask(root_, KEY_MONITORS, 0, 0, [&] { return xcb_randr_get_monitors(c_, root_, 1).sequence; });
}

Pending Connection::input_focus() {
  return ask(root_, KEY_FOCUS, 0, 0, [&] { return xcb_get_input_focus(c_).sequence; });
}


std::optional<std::vector<xcb_window_t>> Connection::root_children() {
  if (!caching()) return std::nullopt;
  watch_root();
  read_available();
  if (restacked_at_) return std::nullopt;
  return children_;
}

void Connection::keep_root_children(unsigned int sequence, std::vector<xcb_window_t> children) {
  if (!caching() || root_selected_ == 0 || !at_or_after(sequence, root_selected_ + 1)) return;
  // Events the reply already reflects came before it; any change after it is still to come.
  take_queued();
  if (children_changed_ && at_or_after(*children_changed_, sequence)) return;
  children_ = std::move(children);
  ++generation_;
  ++layout_generation_;
}

void Connection::moved(xcb_window_t w, unsigned int sequence, bool restacked) {
  if (!caching()) return;
  changed(w, KEY_GEOMETRY, sequence);
  // The server's notice of the new order comes before any later reply: until one came, the
  // order kept is the old one.
  if (restacked) {
    restacked_at_ = sequence;
    ++generation_;
  }
}

void Connection::wrote_property(xcb_window_t w, xcb_atom_t property, unsigned int sequence) {
  if (caching()) changed(w, property, sequence);
}

void Connection::mapped_here(xcb_window_t w, unsigned int sequence) {
  if (caching()) changed(w, KEY_ATTRIBUTES, sequence);
}

void Connection::forget(xcb_window_t w) {
  ++generation_;
  // A window that never was a client leaves the displays' answer as it was.
  if (!floating_.erase(w)) ++layout_generation_;
  if (w != root_) known_.erase(w);
  nested_.erase(w);
}

std::optional<std::int32_t> Connection::owner_known(xcb_window_t w) const {
  if (!caching()) return std::nullopt;
  auto it = known_.find(w);
  if (it == known_.end() || it->second.selected == 0) return std::nullopt;
  return it->second.owner;
}

bool Connection::owner_of_a_known_window(std::int32_t pid) const {
  if (!caching()) return false;
  for (const auto& [w, k] : known_)
    if (k.selected != 0 && k.owner == pid) return true;
  return false;
}

void Connection::owner_read(xcb_window_t w, std::int32_t pid) {
  if (!caching()) return;
  // Read after its events were asked for (the facts read watches the window first).
  if (auto it = known_.find(w); it != known_.end() && it->second.selected != 0) it->second.owner = pid;
}

void Connection::changed(xcb_window_t w, std::uint32_t key, unsigned int sequence) {
  ++generation_;
  auto it = known_.find(w);
  if (it == known_.end()) return;
  Known& k = it->second;
  std::erase_if(k.slots, [&](const Slot& s) { return s.key == key; });
  for (auto& [changed_key, at] : k.changed)
    if (changed_key == key) {
      at = sequence;
      return;
    }
  k.changed.emplace_back(key, sequence);
}

void Connection::frame_from(const xcb_configure_notify_event_t& e, unsigned int sequence) {
  auto it = known_.find(e.window);
  if (it == known_.end() || it->second.selected == 0 || !top_level(e.window)) return;
  Known& k = it->second;
  // As GetGeometry and TranslateCoordinates answer them; the depth is not told and not used.
  xcb_get_geometry_reply_t g{};
  g.response_type = 1;
  g.root = root_;
  g.x = e.x;
  g.y = e.y;
  g.width = e.width;
  g.height = e.height;
  g.border_width = e.border_width;
  xcb_translate_coordinates_reply_t t{};
  t.response_type = 1;
  t.same_screen = 1;
  t.dst_x = static_cast<std::int16_t>(e.x + e.border_width);
  t.dst_y = static_cast<std::int16_t>(e.y + e.border_width);
  // A reply is at least 32 bytes; these structures are shorter.
  auto bytes = [](const auto& r) {
    auto out = std::make_shared<std::vector<std::uint8_t>>(std::max<std::size_t>(32, sizeof r), 0);
    std::memcpy(out->data(), &r, sizeof r);
    return std::shared_ptr<const std::vector<std::uint8_t>>(std::move(out));
  };
  k.slots.push_back(Slot{KEY_GEOMETRY, 0, 0, sequence, bytes(g)});
  k.slots.push_back(Slot{KEY_GEOMETRY, 1, 0, sequence, bytes(t)});
}

void Connection::nested_changed(std::uint32_t key, unsigned int sequence) {
  // A window inside another shows (its map state is viewable) only while its ancestors do, and
  // stands where they put it: its own events tell of neither, so any change heard of a
  // window's place or map state ends what is kept of those of windows inside others.
  for (xcb_window_t w : nested_) changed(w, key, sequence);
}

void Connection::mapped(xcb_window_t w, bool told_by_server, std::uint8_t state, unsigned int sequence,
                        std::optional<bool> override_redirect) {
  std::optional<Slot> was;
  if (auto it = known_.find(w); it != known_.end() && told_by_server && top_level(w))
    for (const Slot& s : it->second.slots)
      if (s.key == KEY_ATTRIBUTES) was = s;
  changed(w, KEY_ATTRIBUTES, sequence);
  // Mapping changes only the map state of a child of the root (the root is always shown), and
  // what the notice says of override-redirect.
  if (!was || !was->reply || was->reply->size() < sizeof(xcb_get_window_attributes_reply_t)) return;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(*was->reply);
  auto* attributes = reinterpret_cast<xcb_get_window_attributes_reply_t*>(bytes->data());
  attributes->map_state = state;
  if (override_redirect) attributes->override_redirect = *override_redirect ? 1 : 0;
  was->reply = std::move(bytes);
  was->filled = sequence;
  known_[w].slots.push_back(std::move(*was));
}

void Connection::restack(xcb_window_t w, xcb_window_t above, unsigned int sequence) {
  if (!children_) {
    children_changed_ = sequence;
    return;
  }
  auto& list = *children_;
  std::erase(list, w);
  if (above == XCB_NONE) {
    list.insert(list.begin(), w);
    return;
  }
  auto at = std::find(list.begin(), list.end(), above);
  if (at == list.end()) {
    children_.reset();
    children_changed_ = sequence;
    return;
  }
  list.insert(at + 1, w);
}

void Connection::note(const xcb_generic_event_t* e) {
  ++generation_;
  const unsigned int seq = e->full_sequence;
  const std::uint8_t type = e->response_type & 0x7F;
  auto placed = [&](xcb_window_t w, bool on_top) {
    if (!children_) {
      children_changed_ = seq;
      return;
    }
    std::erase(*children_, w);
    if (on_top) children_->push_back(w);
    else children_->insert(children_->begin(), w);
  };
  switch (type) {
    case 0: {
      // A request about a window the server no longer knows: its event selection, say.
      const auto* err = reinterpret_cast<const xcb_generic_error_t*>(e);
      if (err->error_code == XCB_WINDOW || err->error_code == XCB_DRAWABLE) forget(err->resource_id);
      return;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
      changed(p->window, p->atom, seq);
      for (Atom a : {Atom::NET_WORKAREA, Atom::NET_CURRENT_DESKTOP, Atom::NET_SUPPORTING_WM_CHECK, Atom::NET_CLIENT_LIST,
                     Atom::NET_CLIENT_LIST_STACKING, Atom::WM_STATE, Atom::NET_WM_WINDOW_TYPE, Atom::NET_WM_STRUT_PARTIAL})
        if (p->atom == atoms_[a]) ++layout_generation_;
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
      if (c->window == root_) {
        changed(root_, KEY_MONITORS, seq);
        ++layout_generation_;
        return;
      }
      changed(c->window, KEY_GEOMETRY, seq);
      nested_changed(KEY_GEOMETRY, seq);
      if (c->event == root_ || top_level(c->window)) restack(c->window, c->above_sibling, seq);
      // The server's own notice of a child of the root says where it stands now: the frame
      // a read would get (a client's or manager's sent notice may say anything).
      if (c->event == root_ && (e->response_type & 0x80) == 0) frame_from(*c, seq);
      return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      changed(root_, KEY_FOCUS, seq);
      return;
    case XCB_GRAVITY_NOTIFY:
      changed(reinterpret_cast<const xcb_gravity_notify_event_t*>(e)->window, KEY_GEOMETRY, seq);
      return;
    case XCB_MAP_NOTIFY: {
      const auto* m = reinterpret_cast<const xcb_map_notify_event_t*>(e);
      floated(m->window, m->override_redirect != 0);
      mapped(m->window, m->event == root_ && (e->response_type & 0x80) == 0, XCB_MAP_STATE_VIEWABLE, seq,
             m->override_redirect != 0);
      nested_changed(KEY_ATTRIBUTES, seq);
      return;
    }
    case XCB_UNMAP_NOTIFY: {
      const auto* u = reinterpret_cast<const xcb_unmap_notify_event_t*>(e);
      if (!floating_.contains(u->window)) ++layout_generation_;
      mapped(u->window, u->event == root_ && (e->response_type & 0x80) == 0, XCB_MAP_STATE_UNMAPPED, seq);
      nested_changed(KEY_ATTRIBUTES, seq);
      return;
    }
    case XCB_DESTROY_NOTIFY: {
      const xcb_window_t w = reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window;
      nested_changed(KEY_ATTRIBUTES, seq);
      nested_changed(KEY_GEOMETRY, seq);
      // Its id may go to another client's window, which this connection has not asked about.
      forget(w);
      if (children_) std::erase(*children_, w);
      else children_changed_ = seq;
      return;
    }
    case XCB_CREATE_NOTIFY: {
      const auto* c = reinterpret_cast<const xcb_create_notify_event_t*>(e);
      floated(c->window, c->override_redirect != 0);
      if (c->parent == root_ && !top_level(c->window)) placed(c->window, true);
      return;
    }
    case XCB_REPARENT_NOTIFY: {
      ++layout_generation_;
      const auto* r = reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
      nested_changed(KEY_ATTRIBUTES, seq);
      nested_changed(KEY_GEOMETRY, seq);
      changed(r->window, KEY_ATTRIBUTES, seq);
      changed(r->window, KEY_GEOMETRY, seq);
      changed(r->window, KEY_PARENT, seq);
      if (r->parent == root_) {
        if (!top_level(r->window)) placed(r->window, true);
      } else if (children_) {
        std::erase(*children_, r->window);
      } else {
        children_changed_ = seq;
      }
      // Inside a frame now, its own notices are the only ones that name it: asked for at once,
      // as a reader waiting on the socket sends nothing until it next reads.
      if (auto it = known_.find(r->window); r->parent != root_ && it != known_.end() && it->second.selected != 0 &&
                                            !it->second.structure) {
        select(r->window, it->second);
        xcb_flush(c_);
      }
      return;
    }
    case XCB_CIRCULATE_NOTIFY: {
      const auto* c = reinterpret_cast<const xcb_circulate_notify_event_t*>(e);
      if (top_level(c->window) || !children_) placed(c->window, c->place == XCB_PLACE_ON_TOP);
      return;
    }
    default: break;
  }
  if (has_randr() && (type == randr_event_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                      type == randr_event_base_ + XCB_RANDR_NOTIFY)) {
    changed(root_, KEY_MONITORS, seq);
    ++layout_generation_;
  }
}

// Override-redirect windows (menus, tooltips, this process's panels) are never clients, so their
// coming and going moves nothing the displays leave for windows.
void Connection::floated(xcb_window_t w, bool override_redirect) {
  if (override_redirect) {
    if (floating_.size() < MAX_KNOWN) {
      floating_.insert(w);
      return;
    }
  } else {
    floating_.erase(w);
  }
  ++layout_generation_;
}

void Connection::take_queued() {
  while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
    note(e);
    if (e->response_type == 0 || !keeps_events_ || stashed_.size() >= 4096) std::free(e);
    else stashed_.push_back(e);
  }
}

void Connection::keep(std::span<Pending> pending) {
  // The events that came before these replies are in XCB's queue: they are older than the
  // replies and may say the window is no longer one to keep.
  take_queued();
  if (restacked_at_ && std::any_of(pending.begin(), pending.end(), [&](const Pending& p) {
        return p.sequence != 0 && at_or_after(p.sequence, *restacked_at_ + 1);
      }))
    restacked_at_.reset();
  for (const Pending& p : pending) {
    if (p.kept_window == 0 || p.reply == nullptr || p.error != nullptr || p.sequence == 0) continue;
    auto it = known_.find(p.kept_window);
    if (it == known_.end()) continue;
    Known& k = it->second;
    // Its events must have been asked for before the read, and no change heard of since.
    if (k.selected == 0 || !at_or_after(p.sequence, k.selected + 1)) continue;
    if (std::any_of(k.changed.begin(), k.changed.end(),
                    [&](const auto& c) { return c.first == p.kept_key && at_or_after(c.second, p.sequence); }))
      continue;
    if (p.kept_key == KEY_FOCUS) {
      // Kept only while the focus is on a window whose focus events come here: the next
      // answer is kept once it is.
      const xcb_window_t f = static_cast<const xcb_get_input_focus_reply_t*>(p.reply)->focus;
      if (f != XCB_NONE && f != XCB_INPUT_FOCUS_POINTER_ROOT && f != root_) {
        auto on = known_.find(f);
        if (on == known_.end() || on->second.selected == 0 || !at_or_after(p.sequence, on->second.selected + 1)) {
          (void)watched(f);
          continue;
        }
      }
      it = known_.find(p.kept_window);  // watched() may have added to the map
      if (it == known_.end()) continue;
    }
    Known& k2 = it->second;
    const auto* r = static_cast<const xcb_generic_reply_t*>(p.reply);
    const std::size_t size = 32 + std::size_t{r->length} * 4;
    const auto* from = static_cast<const std::uint8_t*>(p.reply);
    Slot slot{p.kept_key, p.kept_type, p.kept_longs, p.sequence,
              std::make_shared<const std::vector<std::uint8_t>>(from, from + size)};
    auto same = std::find_if(k2.slots.begin(), k2.slots.end(), [&](const Slot& s) {
      return s.key == slot.key && s.type == slot.type && s.longs == slot.longs;
    });
    if (same != k2.slots.end()) *same = std::move(slot);
    else k2.slots.push_back(std::move(slot));
  }
}

namespace {
std::atomic<std::uint64_t> blocking_waits_seen{0};
std::atomic<std::uint64_t> most_configures_seen{0};
std::atomic<std::uint64_t> most_hides_sent{0};
std::atomic<std::uint64_t> most_shows_sent{0};
}  // namespace

std::uint64_t blocking_waits() { return blocking_waits_seen.load(std::memory_order_relaxed); }
std::uint64_t most_configures_per_wait() { return most_configures_seen.load(std::memory_order_relaxed); }
void reset_configures_per_wait() { most_configures_seen.store(0, std::memory_order_relaxed); }
std::uint64_t most_hides_per_wait() { return most_hides_sent.load(std::memory_order_relaxed); }
void reset_hides_per_wait() {
  most_hides_sent.store(0, std::memory_order_relaxed);
  most_shows_sent.store(0, std::memory_order_relaxed);
}
std::uint64_t most_shows_per_wait() { return most_shows_sent.load(std::memory_order_relaxed); }

unsigned int Connection::configure(xcb_window_t w, std::uint16_t mask, const std::uint32_t* values, bool checked) {
  ++configures_unanswered_;
  return (checked ? xcb_configure_window_checked(c_, w, mask, values) : xcb_configure_window(c_, w, mask, values))
      .sequence;
}

WaitResult Connection::wait(std::span<Pending> pending, Deadline deadline) {
  xcb_flush(c_);
  std::optional<std::chrono::steady_clock::time_point> batch_sent;
  std::uint64_t batch = 0;
  if (std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return !p.answered && p.sequence != 0; })) {
    blocking_waits_seen.fetch_add(1, std::memory_order_relaxed);
    // The server moves shown windows one by one (tens of microseconds each) and tells of each
    // as it goes: a batch is waited for once, for about as long as the last ones took.
    if (configures_unanswered_ >= GATHERED_BATCH) {
      batch = configures_unanswered_;
      batch_sent = std::chrono::steady_clock::now();
      const auto gather = std::min(MOST_GATHER, configure_pace_ * static_cast<std::int64_t>(batch) * 3 / 4);
      if (gather > std::chrono::nanoseconds::zero() && *batch_sent + gather < deadline)
        std::this_thread::sleep_for(gather);
    }
    note_most(most_configures_seen, configures_unanswered_);
    note_most(most_hides_sent, hides_unanswered_);
    note_most(most_shows_sent, shows_unanswered_);
    configures_unanswered_ = 0;
    hides_unanswered_ = 0;
    shows_unanswered_ = 0;
  }
  // The server answers in request order. Asking XCB for a reply it does not hold yet reads
  // the socket once (a system call), so with the requests in order a pass stops at the first
  // one still unanswered: that read found nothing for it, hence nothing for those after it,
  // and the socket is worth waiting on. Requests handed out of order are asked from the last
  // back, and the socket waited on only after a pass that answered nothing new.
  bool ordered = true;
  for (std::size_t k = 1; k < pending.size(); ++k)
    if (pending[k].sequence != 0 && pending[k - 1].sequence != 0 && pending[k].sequence <= pending[k - 1].sequence)
      ordered = false;
  for (;;) {
    if (lost()) break;
    bool all = true;
    bool progressed = false;
    auto ask = [&](Pending& p) {
      if (p.answered) return true;
      if (p.sequence == 0 || xcb_poll_for_reply(c_, p.sequence, &p.reply, &p.error)) {
        p.answered = true;
        progressed = true;
        return true;
      }
      all = false;
      return false;
    };
    if (ordered) {
      for (auto& p : pending)
        if (!ask(p)) break;
    } else {
      for (auto p = pending.rbegin(); p != pending.rend(); ++p) (void)ask(*p);
    }
    if (all) {
      if (batch_sent) {
        const auto took = (std::chrono::steady_clock::now() - *batch_sent) / static_cast<std::int64_t>(batch);
        configure_pace_ = std::min<std::chrono::nanoseconds>(
            configure_pace_ == std::chrono::nanoseconds::zero() ? took : (configure_pace_ * 3 + took) / 4, MOST_GATHER);
      }
      if (caching()) keep(pending);
      return WaitResult::Done;
    }
    if (progressed && !ordered) continue;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd entry{fd(), POLLIN, 0};
    // The slice bounds what a caller that handed requests out of order could lose.
    (void)poll(&entry, 1, static_cast<int>(std::clamp<long long>(left, 0, 20)));
    drain();
  }
  const bool gone = lost();
  for (auto& p : pending)
    if (!p.answered && p.sequence != 0 && !gone) xcb_discard_reply(c_, p.sequence);
  return gone ? WaitResult::Lost : WaitResult::TimedOut;
}

void Connection::free_all(std::span<Pending> pending) {
  for (auto& p : pending) {
    if (!p.kept_bytes) std::free(p.reply);
    std::free(p.error);
    p.kept_bytes.reset();
    p.reply = nullptr;
    p.error = nullptr;
  }
}

}  // namespace platform::x11
