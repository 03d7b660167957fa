#pragma once
// The reader of X events: a thread with its own connection that watches the root and the
// client windows and turns what it sees into observer notifications and application news.
#include "x11/session.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>

namespace platform::x11 {

class EventReader {
 public:
  explicit EventReader(Session& session);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // Starts watching a client window (idempotent; any thread).
  void watch(xcb_window_t window);

 private:
  void run();
  void resync(Connection& c);
  // The windows whose WM_STATE or _NET_WM_STATE changed since the last read: their
  // minimized state told, a bare server's full-screen asked answered.
  void read_states(Connection& c);
  void handle(Connection& c, xcb_generic_event_t* event, bool& resync_due);
  void select(Connection& c, xcb_window_t window);
  // What a window manager would do and none runs to do it: a request to enter or leave full
  // screen, and where a new dialog opens.
  void answer_state_request(Connection& c, const xcb_client_message_event_t& request);
  void answer_full_screen(Connection& c, const Facts& facts);
  void place_new_windows(Connection& c, std::span<const xcb_window_t> fresh);
  // This process's own shown windows (the settings window, the tour) stay inside a monitor and
  // above every other client they overlap: run when the stacking, the client list or the
  // monitors changed, and only while one of them is shown. `list` is bottom to top.
  void keep_own_windows_above(Connection& c, const ClientList& list);
  bool own_window_listed() const;
  // This process's override-redirect panels (the HUD) float above every other window they
  // overlap while shown; nothing else keeps them there. From the root's stacking order.
  void keep_own_panels_above(Connection& c);

  Session& session_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Connection* connection_ = nullptr;  // the thread's, once open
  std::map<xcb_window_t, std::int32_t> known_;  // client → pid
  // Clients the thread's connection asked for their notices itself; a watch from another
  // thread leaves them be (under mutex_).
  std::set<xcb_window_t> selected_;
  std::map<xcb_window_t, bool> minimized_;
  std::map<xcb_window_t, bool> states_due_;  // true: its _NET_WM_STATE changed
  struct FullScreen {
    Rect before;  // where the window came from
    Rect at;      // the frame it was given
  };
  std::map<xcb_window_t, FullScreen> before_full_screen_;  // windows we made full screen
  std::optional<xcb_window_t> active_;
  std::int32_t active_pid_ = 0;
  bool own_panel_shown_ = false;  // one of this process's override-redirect windows is viewable
  // An override-redirect window came or went since the panels were last looked at (it may be
  // one of ours), or a window moved while one of ours shows. Looked at without the client
  // list, which such windows never join; otherwise a resync leaves them be.
  bool panels_due_ = true;
  std::thread thread_;
};

}  // namespace platform::x11
