#pragma once
// One XCB connection with the atoms the window services use, and waits for pipelined
// replies that end at the caller's deadline instead of blocking on a silent server.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace platform::x11 {

using Deadline = std::chrono::steady_clock::time_point;
Deadline deadline_after(float seconds);

// The atoms by name; NAMES below holds their texts in this order.
enum class Atom : std::uint8_t {
  UTF8_STRING,
  WM_PROTOCOLS,
  WM_DELETE_WINDOW,
  WM_STATE,
  WM_CHANGE_STATE,
  WM_CLIENT_LEADER,
  NET_SUPPORTED,
  NET_SUPPORTING_WM_CHECK,
  NET_CLIENT_LIST,
  NET_CLIENT_LIST_STACKING,
  NET_ACTIVE_WINDOW,
  NET_WORKAREA,
  NET_CURRENT_DESKTOP,
  NET_CLOSE_WINDOW,
  NET_MOVERESIZE_WINDOW,
  NET_RESTACK_WINDOW,
  NET_WM_NAME,
  NET_WM_PID,
  NET_WM_ICON,
  NET_WM_WINDOW_TYPE,
  NET_WM_WINDOW_TYPE_NORMAL,
  NET_WM_WINDOW_TYPE_DIALOG,
  NET_WM_WINDOW_TYPE_UTILITY,
  NET_WM_WINDOW_TYPE_TOOLBAR,
  NET_WM_WINDOW_TYPE_MENU,
  NET_WM_WINDOW_TYPE_DOCK,
  NET_WM_WINDOW_TYPE_DESKTOP,
  NET_WM_WINDOW_TYPE_SPLASH,
  NET_WM_WINDOW_TYPE_NOTIFICATION,
  NET_WM_WINDOW_TYPE_DROPDOWN_MENU,
  NET_WM_WINDOW_TYPE_POPUP_MENU,
  NET_WM_WINDOW_TYPE_TOOLTIP,
  NET_WM_WINDOW_TYPE_COMBO,
  NET_WM_WINDOW_TYPE_DND,
  NET_WM_STATE,
  NET_WM_STATE_HIDDEN,
  NET_WM_STATE_FULLSCREEN,
  NET_WM_STATE_MODAL,
  NET_WM_STATE_ABOVE,
  NET_WM_STATE_SKIP_TASKBAR,
  NET_WM_ALLOWED_ACTIONS,
  NET_WM_ACTION_CLOSE,
  NET_WM_ACTION_FULLSCREEN,
  NET_WM_ACTION_MAXIMIZE_HORZ,
  NET_WM_ACTION_MAXIMIZE_VERT,
  NET_WM_ACTION_MINIMIZE,
  NET_WM_ACTION_RESIZE,
  NET_FRAME_EXTENTS,
  NET_WM_STRUT_PARTIAL,
  VELLORAN_HIDDEN_AT,
  COUNT,
};
inline constexpr std::size_t ATOM_COUNT = static_cast<std::size_t>(Atom::COUNT);
extern const char* const ATOM_NAMES[ATOM_COUNT];

struct Atoms {
  xcb_atom_t values[ATOM_COUNT] = {};
  xcb_atom_t operator[](Atom a) const { return values[static_cast<std::size_t>(a)]; }
};

// What a wait for replies ended with.
enum class WaitResult : std::uint8_t { Done, TimedOut, Lost };

// One outstanding request: its sequence number, then its reply or error once answered.
struct Pending {
  unsigned int sequence = 0;
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  bool answered = false;
};

class Connection {
 public:
  // Connects and interns the atoms (one round trip); the error names the display.
  static std::expected<std::unique_ptr<Connection>, std::string> open(const std::string& display,
                                                                      float timeout_seconds = 5.0f);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return c_; }
  xcb_window_t root() const { return root_; }
  const xcb_screen_t& screen() const { return *screen_; }
  const Atoms& atoms() const { return atoms_; }
  xcb_atom_t atom(Atom a) const { return atoms_[a]; }
  bool lost() const { return xcb_connection_has_error(c_) != 0; }
  int fd() const { return xcb_get_file_descriptor(c_); }
  bool has_randr() const { return randr_event_base_ >= 0; }
  int randr_event_base() const { return randr_event_base_; }
  bool has_res() const { return has_res_; }

  // Flushes, then waits until every request has its answer or the deadline passes; the
  // requests are listed in the order they went out. On a time-out or a lost connection the unanswered replies are discarded; answered ones stay
  // with the caller, who frees them (free_all).
  WaitResult wait(std::span<Pending> pending, Deadline deadline);
  static void free_all(std::span<Pending> pending);

  // Events read while waiting for replies; the event reader takes them first.
  std::deque<xcb_generic_event_t*>& stashed() { return stashed_; }

 private:
  Connection() = default;
  void read_available();

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  const xcb_screen_t* screen_ = nullptr;
  Atoms atoms_;
  int randr_event_base_ = -1;
  bool has_res_ = false;
  std::deque<xcb_generic_event_t*> stashed_;
};

// A reply answered by `wait`, typed.
template <class T>
T* reply_of(const Pending& p) {
  return static_cast<T*>(p.reply);
}

}  // namespace platform::x11
