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
  // Reading an event pulls everything the socket holds into XCB's queues, replies included.
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    // Errors of unchecked requests are of no use to anyone; a window that vanished mid-way
    // shows as INVALID_ELEMENT on the request that asked about it.
    if (e->response_type == 0 || stashed_.size() >= 4096) {
      std::free(e);
      continue;
    }
    stashed_.push_back(e);
  }
}

namespace {
std::atomic<std::uint64_t> blocking_waits_seen{0};
}  // namespace

std::uint64_t blocking_waits() { return blocking_waits_seen.load(std::memory_order_relaxed); }

WaitResult Connection::wait(std::span<Pending> pending, Deadline deadline) {
  xcb_flush(c_);
  if (std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return !p.answered && p.sequence != 0; }))
    blocking_waits_seen.fetch_add(1, std::memory_order_relaxed);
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
    if (all) return WaitResult::Done;
    if (progressed && !ordered) continue;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd entry{fd(), POLLIN, 0};
    // The slice bounds what a caller that handed requests out of order could lose.
    (void)poll(&entry, 1, static_cast<int>(std::clamp<long long>(left, 0, 20)));
    read_available();
  }
  const bool gone = lost();
  for (auto& p : pending)
    if (!p.answered && p.sequence != 0 && !gone) xcb_discard_reply(c_, p.sequence);
  return gone ? WaitResult::Lost : WaitResult::TimedOut;
}

void Connection::free_all(std::span<Pending> pending) {
  for (auto& p : pending) {
    std::free(p.reply);
    std::free(p.error);
    p.reply = nullptr;
    p.error = nullptr;
  }
}

}  // namespace platform::x11
