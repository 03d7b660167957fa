#pragma once
// One XCB connection with the atoms the window services use, and waits for pipelined
// replies that end at the caller's deadline instead of blocking on a silent server.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::x11 {

using Deadline = std::chrono::steady_clock::time_point;
Deadline deadline_after(float seconds);

// Raises a count's most seen to `n` when it is below, whichever thread got there first.
inline void note_most(std::atomic<std::uint64_t>& most, std::uint64_t n) {
  std::uint64_t seen = most.load(std::memory_order_relaxed);
  while (n > seen && !most.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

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
  // Set for a read the connection may keep (see Connection::attributes and the others).
  xcb_window_t kept_window = 0;
  std::uint32_t kept_key = 0, kept_type = 0, kept_longs = 0;
  // An answer the connection kept is its own bytes, shared, not a copy: `reply` points into them.
  std::shared_ptr<const std::vector<std::uint8_t>> kept_bytes{};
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
  // Sends a ConfigureWindow (checked or not), counted for most_configures_per_wait.
  unsigned int configure(xcb_window_t w, std::uint16_t mask, const std::uint32_t* values, bool checked = true);
  // A move or size asked of the manager, counted as a configure.
  void configure_asked() { ++configures_unanswered_; }
  // A hide or show asked of the manager, counted for most_hides_per_wait and most_shows_per_wait.
  void hide_asked() { ++hides_unanswered_; }
  void show_asked() { ++shows_unanswered_; }
  static void free_all(std::span<Pending> pending);

  // Events read while waiting for replies; the event reader takes them first.
  std::deque<xcb_generic_event_t*>& stashed() { return stashed_; }

  // Reads the connection may answer from what it already holds. It asks the server to tell
  // it of every change to a window it keeps (and to the root's children, properties and
  // input focus), and the server sends those events before any reply to a later request: a
  // kept answer is dropped by the first event about a change after it, so it is as current
  // as the server's own once the events that came are handled (`read_available`, which the
  // caller does before asking). Answered ones come back answered; the others are sent, and
  // kept once `wait` has their replies.
  Pending attributes(xcb_window_t w);
  Pending geometry(xcb_window_t w);
  Pending translated(xcb_window_t w);  // the window's corner in root coordinates
  // QueryTree of the window, for its parent only: kept until the window is reparented (the
  // children it lists are as of the read).
  Pending parent(xcb_window_t w);
  Pending property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint32_t longs);
  Pending input_focus();
  Pending client_pid(xcb_window_t w);  // X-Resource's LocalClientPID of the window's client
  // RandR's active monitors, kept until a RandR notice (the screen, a CRTC, an output or
  // the resources changed); none without RandR 1.5.
  Pending monitors();
  // The root's children bottom to top, while known; else none, and `keep_root_children`
  // takes the QueryTree answer asked after that.
  std::optional<std::vector<xcb_window_t>> root_children();
  void keep_root_children(unsigned int sequence, std::vector<xcb_window_t> children);
  // This connection changed the window with the request of `sequence`: what was kept of
  // its frame (and its place in the stacking, when `restacked`), of a property, or of its
  // map state no longer stands.
  void moved(xcb_window_t w, unsigned int sequence, bool restacked = false);
  void wrote_property(xcb_window_t w, xcb_atom_t property, unsigned int sequence);
  void mapped_here(xcb_window_t w, unsigned int sequence);
  // The server no longer knows the window.
  void forget(xcb_window_t w);
  // Whether this connection read the window's owner since it began to hear of the window:
  // the window was neither destroyed nor its id given to another client since.
  std::optional<std::int32_t> owner_known(xcb_window_t w) const;
  // Whether the process owns a window so known: a client's windows go when it exits.
  bool owner_of_a_known_window(std::int32_t pid) const;
  void owner_read(xcb_window_t w, std::int32_t pid);
  // The event reader handles its events itself: they are stashed for it as they are read,
  // and it hands the ones it reads itself to `heard`.
  void keep_events() { keeps_events_ = true; }
  // Asks for the window's notices as a read of it would, so what is read of it can be kept.
  void watch(xcb_window_t w) {
    if (caching()) (void)watched(w);
  }
  void heard(const xcb_generic_event_t& e) {
    if (caching()) note(&e);
  }
  // Handles the events the socket holds now (`wait` does it while it waits). Inside a Scope
  // the socket is read once, at the scope's first read, and again after `pause`.
  void read_available();
  // One call of the port's: its reads are as current as its first.
  class Scope {
   public:
    explicit Scope(Connection& c) : c_(c) { ++c_.scope_depth_; }
    ~Scope() {
      if (--c_.scope_depth_ == 0) c_.read_in_scope_ = false;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Connection& c_;
  };
  // Sleeps a while in a wait for someone else's change: the next read reads the socket.
  void pause(std::chrono::milliseconds how_long);
  // Counts every change this connection heard of or made: an answer built from kept reads
  // stands while it stays the same (none on a connection that keeps nothing).
  std::optional<std::uint64_t> generation() const {
    if (!caching()) return std::nullopt;
    return generation_;
  }
  // Counts only the changes that can move what the displays leave for windows: monitors, the
  // root's work area and manager, the set of shown windows, and docks' types and reservations.
  std::optional<std::uint64_t> layout_generation() const {
    if (!caching()) return std::nullopt;
    return layout_generation_;
  }
  // The focus last given to a window and answered for by the server. It stands while the
  // connection has heard and done nothing since: given again then, it need not be waited on.
  bool focus_stands(xcb_window_t w, bool through_manager) const {
    return caching() && focused_.window == w && w != XCB_NONE && focused_.through_manager == through_manager &&
           focused_.generation == generation_;
  }
  void focus_confirmed(xcb_window_t w, bool through_manager) { focused_ = {w, through_manager, generation_}; }
  void focus_dropped() { focused_ = {}; }
  // An override-redirect window this connection saw created or mapped.
  bool floats(xcb_window_t w) const { return floating_.contains(w); }

 private:
  Connection() = default;
  void drain();
  struct Slot {
    std::uint32_t key = 0, type = 0, longs = 0;
    unsigned int filled = 0;  // the sequence of the request that read it
    // Never changed once kept: answers handed out share it.
    std::shared_ptr<const std::vector<std::uint8_t>> reply;
  };
  struct Known {
    unsigned int selected = 0;  // the sequence that asked for its events; 0: not asked
    bool structure = true;      // its own structure notices asked for, not only the root's
    std::optional<std::int32_t> owner;  // the owner's process, as this connection read it
    std::vector<Slot> slots;
    // The latest change heard of, by key (a property's atom, or one of the keys below).
    std::vector<std::pair<std::uint32_t, unsigned int>> changed;
  };
  bool caching() const { return !lost(); }
  // Takes the events XCB has queued already (read with replies), noting each.
  void take_queued();
  void watch_root();
  void watch_randr();
  Known* watched(xcb_window_t w);
  void select(xcb_window_t w, Known& k);
  // `send` is taken as itself: a std::function of a property read's captures is a block
  // allocated and freed on every read, the kept ones included.
  template <class Send>
  Pending ask(xcb_window_t w, std::uint32_t key, std::uint32_t type, std::uint32_t longs, const Send& send);
  void keep(std::span<Pending> pending);
  void note(const xcb_generic_event_t* e);
  void changed(xcb_window_t w, std::uint32_t key, unsigned int sequence);
  void nested_changed(std::uint32_t key, unsigned int sequence);
  void restack(xcb_window_t w, xcb_window_t above, unsigned int sequence);
  void frame_from(const xcb_configure_notify_event_t& e, unsigned int sequence);
  // A map notice also says whether the window is override-redirect now: a client can change
  // that between two maps with no notice at all.
  void mapped(xcb_window_t w, bool told_by_server, std::uint8_t state, unsigned int sequence,
              std::optional<bool> override_redirect = std::nullopt);
  bool top_level(xcb_window_t w) const;
  void floated(xcb_window_t w, bool override_redirect);

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  const xcb_screen_t* screen_ = nullptr;
  Atoms atoms_;
  int randr_event_base_ = -1;
  bool has_res_ = false;
  std::deque<xcb_generic_event_t*> stashed_;
  bool keeps_events_ = false;
  int scope_depth_ = 0;
  bool read_in_scope_ = false;
  unsigned int root_selected_ = 0;
  unsigned int randr_selected_ = 0;
  std::unordered_map<xcb_window_t, Known> known_;
  // Windows inside others whose map state or place was asked for: what is kept of them ends
  // at any structure notice (`nested_changed`).
  std::unordered_set<xcb_window_t> nested_;
  // Override-redirect windows heard of as created or mapped, until they go.
  std::unordered_set<xcb_window_t> floating_;
  std::optional<std::vector<xcb_window_t>> children_;
  std::optional<unsigned int> children_changed_;
  std::optional<unsigned int> restacked_at_;  // a restack of ours not yet answered for
  std::uint64_t generation_ = 0;
  struct Focused {
    xcb_window_t window = XCB_NONE;
    bool through_manager = false;
    std::uint64_t generation = 0;
  };
  Focused focused_;
  std::uint64_t layout_generation_ = 0;
  std::uint64_t configures_unanswered_ = 0;  // sent since the last blocking wait
  std::uint64_t hides_unanswered_ = 0;       // the same for hides
  std::uint64_t shows_unanswered_ = 0;       // and shows
  // How long the server took per window of the last batches of moves, to wait once for a batch.
  static constexpr std::uint64_t GATHERED_BATCH = 4;
  static constexpr std::chrono::nanoseconds MOST_GATHER = std::chrono::milliseconds(1);
  std::chrono::nanoseconds configure_pace_{0};
};

// A reply answered by `wait`, typed.
template <class T>
const T* reply_of(const Pending& p) {
  return static_cast<const T*>(p.reply);
}

}  // namespace platform::x11
