#pragma once
// What a client window's properties say, decoded defensively from the server's replies,
// and how that maps onto the attributes of a window element.
#include "x11/connection.hpp"

#include <xcb/res.h>

#include <platform/ax.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

// Longest title kept, in bytes; a longer one is cut at a character boundary.
inline constexpr std::uint32_t MAX_TITLE_BYTES = 4096;
// Largest icon side read; anything bigger is refused before it is copied.
inline constexpr std::uint32_t MAX_ICON_SIDE = 512;

// One GetProperty answer: its type, format and the value bytes the reply holds.
struct PropertyReply {
  std::uint32_t type = 0;  // 0: the property does not exist
  std::uint8_t format = 0;
  std::uint32_t items = 0;  // value_len as the reply states it
  std::span<const std::uint8_t> value;
};
PropertyReply property_of(const xcb_get_property_reply_t* reply);

// 32-bit items of the wanted type; none for a wrong type, format or length.
std::optional<std::vector<std::uint32_t>> cardinals(const PropertyReply& p, std::uint32_t type);
// A text property as UTF-8: UTF8_STRING as it is (bad sequences replaced), STRING from
// Latin-1; capped at MAX_TITLE_BYTES. None for another type or format.
std::optional<std::string> text(const PropertyReply& p, std::uint32_t utf8_type);
// WM_CLASS: instance and class.
struct WmClass {
  std::string instance;
  std::string klass;
  bool operator==(const WmClass&) const = default;
};
std::optional<WmClass> wm_class(const PropertyReply& p);
// Of _NET_WM_ICON's images, the smallest whose sides reach `edge`, else the largest, as
// RGBA bytes (not premultiplied). Images are read while each fits the reply and
// MAX_ICON_SIDE; none when the first does not.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
std::optional<IconImage> nearest_icon(const PropertyReply& p, std::uint32_t edge);

struct SizeHints {
  std::optional<std::pair<std::int32_t, std::int32_t>> min;
  std::optional<std::pair<std::int32_t, std::int32_t>> max;
  // Sizes the client takes: base + n * increment (a terminal's character cells).
  std::optional<std::pair<std::int32_t, std::int32_t>> increment;
  std::optional<std::pair<std::int32_t, std::int32_t>> base;
  bool user_position = false;  // USPosition: the user chose where the window goes
  bool operator==(const SizeHints&) const = default;
};
std::optional<SizeHints> size_hints(const PropertyReply& p);
// The local process behind a client as the server saw it connect (a QueryClientIds reply
// for LocalClientPID); 0 when the server cannot tell.
std::int32_t local_client_pid(const xcb_res_query_client_ids_reply_t* reply);

struct Extents {
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Extents&) const = default;
};

struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// _NET_WM_STRUT_PARTIAL: the root edges a dock reserves, each over a band of the edge.
struct Strut {
  std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
  std::uint32_t left_start_y = 0, left_end_y = 0, right_start_y = 0, right_end_y = 0;
  std::uint32_t top_start_x = 0, top_end_x = 0, bottom_start_x = 0, bottom_end_x = 0;
};
std::optional<Strut> strut_partial(const PropertyReply& p);
// A monitor's frame less what the docks reserve over it (root coordinates; `root_width`
// and `root_height` are the root's size the struts count from). Never smaller than 1x1.
Rect visible_frame(const Rect& monitor, std::int32_t root_width, std::int32_t root_height,
                   std::span<const Strut> struts);

inline constexpr std::uint32_t WM_STATE_WITHDRAWN = 0;
inline constexpr std::uint32_t WM_STATE_NORMAL = 1;
inline constexpr std::uint32_t WM_STATE_ICONIC = 3;

// Everything a window's attributes are made of. Absent: not asked, or not readable.
struct Facts {
  xcb_window_t window = 0;
  bool exists = true;  // false: the server answered BadWindow
  bool viewable = false;
  bool override_redirect = false;
  std::optional<Rect> client;  // the client area in root coordinates
  std::uint32_t border = 0;
  std::optional<Extents> extents;
  std::optional<std::string> net_name;
  std::optional<std::string> name;
  std::optional<std::vector<std::uint32_t>> types;
  std::optional<std::uint32_t> transient_for;
  std::optional<std::vector<std::uint32_t>> states;
  std::optional<std::uint32_t> wm_state;
  std::optional<std::vector<std::uint32_t>> allowed;
  std::optional<SizeHints> hints;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint32_t> leader;
  std::optional<WmClass> klass;
  std::optional<std::vector<std::uint32_t>> protocols;
  std::optional<Strut> strut;
  // Where a window we hid stands for the engine: under a stacking manager a park iconifies
  // the window and leaves this frame on it, so the hiding survives our own crash.
  std::optional<Rect> hidden_at;
};

// What of a window a read needs.
enum Need : std::uint32_t {
  NEED_ATTRIBUTES = 1u << 0,
  NEED_GEOMETRY = 1u << 1,
  NEED_EXTENTS = 1u << 2,
  NEED_TITLE = 1u << 3,
  NEED_TYPE = 1u << 4,
  NEED_STATE = 1u << 5,
  NEED_WM_STATE = 1u << 6,
  NEED_ALLOWED = 1u << 7,
  NEED_HINTS = 1u << 8,
  NEED_PID = 1u << 9,
  NEED_CLASS = 1u << 10,
  NEED_PROTOCOLS = 1u << 11,
  NEED_STRUT = 1u << 12,
  NEED_FRAME = NEED_GEOMETRY | NEED_EXTENTS,
};

// What the root says about the whole desktop.
struct RootFacts {
  std::optional<std::uint32_t> active;         // _NET_ACTIVE_WINDOW
  std::optional<std::uint32_t> focus;          // the input focus
  bool window_manager = false;                 // a live _NET_SUPPORTING_WM_CHECK
  std::uint32_t check_window = 0;              // its window, when live
  std::optional<std::vector<std::uint32_t>> clients;   // _NET_CLIENT_LIST
  std::optional<std::vector<std::uint32_t>> stacking;  // _NET_CLIENT_LIST_STACKING, bottom to top
};

// The attribute view of one window.
enum class Button : std::uint8_t { Absent, Present, Enabled };
struct Attributes {
  std::string subrole;
  std::optional<std::string> title;
  bool minimized = false;
  bool full_screen = false;
  bool modal = false;
  std::optional<Rect> frame;  // outer frame in root coordinates
  Button close = Button::Enabled;
  Button full_screen_button = Button::Enabled;
  Button zoom = Button::Enabled;
  Button minimize = Button::Enabled;
  bool size_settable = true;
  bool focused = false;
  bool operator==(const Attributes&) const = default;
};

// Window classes the window server list and the subrole tell apart.
enum class Kind : std::uint8_t { Normal, Dialog, Floating, NonStandard };
Kind kind_of(const Facts& f, const Atoms& atoms);
std::string_view subrole_of(Kind kind);
// The outer frame: the client area grown by the border and the manager's frame; for a
// window we hid, where it was parked.
std::optional<Rect> outer_frame(const Facts& f);
Attributes attributes_of(const Facts& f, const RootFacts& root, const Atoms& atoms);
// `attributes_of(...).minimized` alone, without making the rest.
bool minimized(const Facts& f, const Atoms& atoms);
// True when no monitor shows 2x2 pixels of the frame: where a park puts a window.
bool parked_off(const Rect& frame, std::span<const Rect> monitors);
// The monitor a tile lies wholly on, if any: a placement there, never a park.
std::optional<Rect> monitor_holding(const Rect& tile, std::span<const Rect> monitors);
// The corner a frame of `width` x `height` takes at `x`, `y`, pulled in so that it stays on `m`.
std::pair<std::int32_t, std::int32_t> kept_on(const Rect& m, std::int32_t x, std::int32_t y, std::int32_t width,
                                              std::int32_t height);
bool has_atom(const std::optional<std::vector<std::uint32_t>>& list, std::uint32_t atom);

// This process's id, asked once (each ask is a system call, and reads ask it often).
std::int32_t this_process();

// ------------------------------------------------------------------ reads from the server

enum class Fetched : std::uint8_t { Ok, Gone, TimedOut, Lost };

// Reads the facts of each window in one pipelined batch; windows the server no longer knows
// come back with `exists` false.
Fetched fetch_facts(Connection& c, std::span<const xcb_window_t> windows, std::uint32_t need, Deadline deadline,
                    std::vector<Facts>& out);
// The same, with checked requests sent right after the reads and answered in the same wait:
// the facts are what the server held before them. `errors` gets each request's error code,
// 0 for none.
Fetched fetch_facts_then(Connection& c, std::span<const xcb_window_t> windows, std::uint32_t need,
                         Deadline deadline, std::vector<Facts>& out,
                         const std::function<std::vector<unsigned int>()>& then, std::vector<std::uint8_t>& errors);
// `with_focus` false leaves the input focus unread (a round trip of its own).
Fetched fetch_root(Connection& c, Deadline deadline, RootFacts& out, bool with_lists = true, bool with_focus = true);
// The managed client windows: the manager's list, else the root's mapped (or iconic),
// non-override-redirect children, bottom to top.
Fetched client_windows(Connection& c, const RootFacts& root, Deadline deadline, std::vector<xcb_window_t>& out);

}  // namespace platform::x11
