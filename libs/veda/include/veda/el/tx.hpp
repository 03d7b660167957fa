#pragma once
// The transaction handle given to every handler and app update: it only records requests,
// which the runtime carries out at a fixed point of the frame.
#include <veda/el/clipboard/content.hpp>
#include <veda/el/open_url/link.hpp>
#include <veda/el/records.hpp>
#include <veda/el/scroll/requests.hpp>
#include <veda/el/states.hpp>
#include <dudo_veru/keys.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/rc.hpp>

#include <any>
#include <functional>
#include <memory>
#include <typeinfo>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime::selection::selectable::text_selection {
struct TextSelection;
}
namespace veda::popup_menu {
struct Call;
struct PopupMenu;
}
namespace veda::file_dialog {
struct Call;
}
namespace veda::playground {
struct Request;
}

namespace veda::el::tx {

// A wake-up delay: whole seconds and nanoseconds.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  bool operator==(const Duration&) const = default;
};

struct FocusRequest {
  std::string key;
  bool flag = false;
  bool second = false;
  bool operator==(const FocusRequest&) const = default;
};

// The element found under a pick point: its node path and key.
struct Picked {
  std::string path;
  std::optional<std::string> key;
};

// One question about what lies under a window point, answered after the pick pass.
struct PickRead {
  std::optional<std::string> within;
  zevo_zovi::Rc<std::optional<std::function<void(States, const std::optional<Picked>&, Tx&)>>> answer;
  std::array<float, 2> point{};
  bool include_hidden = false;
};

// At most one per transaction: a byte range of a named element, everything in it, or none.
struct SelectRequest {
  struct Range {
    std::string target;
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Range&) const = default;
  };
  struct All {
    std::string target;
    bool operator==(const All&) const = default;
  };
  struct Clear {
    bool operator==(const Clear&) const = default;
  };
  std::variant<Range, All, Clear> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const SelectRequest&) const = default;
};

// How the window frame request animates: kind 0 is none; duration and bounce otherwise.
struct TransitionRequest {
  std::uint8_t kind = 0;
  float duration = 0.3f;
  float bounce = 0;
  bool operator==(const TransitionRequest&) const = default;
};

// No clipboard tag: the write belongs to no tagged source.
inline constexpr std::uint32_t NO_COPY_TAG = 0xFFFF'FFFF;

// The developer trace calls of a transaction: two lists of call records.
struct TraceCalls {
  std::vector<std::string> calls;
  std::vector<std::string> events;
};

// The one prepared update a thread may hold: any value and an optional size.
struct Prepared {
  std::any value;
  std::optional<std::array<float, 2>> size;
};

// Places a prepared update in this thread's slot, replacing one already there.
void prepare(std::any value, std::optional<std::array<float, 2>> size);
// Whether this thread's slot holds a prepared update of that type.
bool holds_prepared(const std::type_info& type);

class Tx {
 public:
  Tx();
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  ~Tx();

  // Snapshot, filled by the runtime when it opens the transaction.
  double now = 0;
  std::optional<std::string> focused;
  std::shared_ptr<const runtime::selection::selectable::text_selection::TextSelection> selection;
  bool touched = false;

  // Request queues.
  std::vector<std::pair<std::string, std::uint32_t>> live_growth;
  std::vector<runtime::scroll::reveal::ScrollReveal> reveals;
  std::vector<std::pair<std::string, std::int32_t>> pages;
  std::vector<runtime::scroll::offset::ScrollRequest> scrolls;
  std::vector<runtime::scroll::requests::EndRequest> ends;
  std::vector<std::string> keeps;  // elements to hold still in their scroll areas across the commit
  std::vector<Duration> wakes;
  std::optional<FocusRequest> focus_request;

  // Queues of other parts of the framework.
  std::optional<clipboard::ClipboardContent> copy;
  std::uint32_t copy_tag = NO_COPY_TAG;
  std::shared_ptr<void> copy_marker;  // held until the write is done; empty for plain copies
  std::vector<Fn<void(States, const clipboard::ClipboardContent&, Tx&)>> clipboard_reads;
  bool clipboard_clear = false;
  bool paste = false;
  std::vector<PickRead> pick_reads;
  std::optional<SelectRequest> select_request;
  bool select_marked = false;  // a selection listener issued the select request
  bool select_drag = false;  // the selection drag continues
  std::vector<std::pair<std::string, std::string>> text_flights;     // source, target
  std::vector<std::pair<std::string, std::string>> launch_captures;  // source, target
  std::vector<std::string> evict_memo_prefixes;
  std::vector<dudo_veru::keys::KeyEvent> key_events;
  std::vector<open_url::Link> links;
  std::vector<zevo_zovi::Boxed<::veda::popup_menu::Call>> popup_calls;
  std::vector<zevo_zovi::Boxed<file_dialog::Call>> file_dialog_calls;
  std::vector<zevo_zovi::Boxed<playground::Request>> playground_requests;
  std::optional<TraceCalls> trace_calls;
  bool rewind = false;
  std::optional<std::string> activation_token;  // set while a global shortcut's handler runs

  // Mode bytes copied from the runtime. commit_mode is also the motion level, two packed
  // flags: the first (instant) in 1, 2 and 3, the second (reset) in 3 and 4; 3 or more
  // suppresses flights, text flights and animated scrolling for the frame.
  std::uint8_t commit_mode = 0;
  std::uint8_t modifiers = 0;
  bool a11y_active = false;
  bool live_unsubscribed = false;
  std::uint32_t key_word = 0;
  std::uint8_t key_byte = 0;

  // Motion of the commit: -2 each element's own spring, -1 the first spring, else the second.
  std::int32_t motion_choice = -2;
  std::pair<float, float> first_spring{};   // duration, bounce
  std::pair<float, float> second_spring{};
  bool arm = false;  // matched elements arm a launch
  bool no_animate_a = false;
  bool no_animate_b = false;
  std::optional<std::pair<float, float>> paint_spring;
  bool skip_presence = false;
  bool snap_layout = false;
  bool no_new_motion = false;
  bool viewport_follow = false;
  std::vector<std::array<std::string, 3>> tail_handoffs;  // list, arriving row, source element

  // Input facts of the action.
  std::uint8_t pointer_button = 0;          // the kind of the pressing button
  std::uint16_t pointer_button_number = 0;  // its number, for Other
  bool from_touch = false;
  bool press_repeat_move = false;
  bool from_keyboard = false;
  bool key_repeat = false;
  bool handled = false;
  bool state_changed = false;
  std::uint8_t refresh_level = 0;  // the highest request wins
  bool submit_veto = false;
  bool local_only = false;  // set by the any-state handler forms
  std::optional<double> press_repeat;  // interval in seconds
  bool press_hold = false;
  std::optional<TransitionRequest> transition_request;
  std::optional<std::uint64_t> timer_request;
  std::optional<std::array<float, 4>> drop_point;  // local x, y, window x, y

  // Single requests.
  bool blur = false;
  bool drop_focus = false;
  std::uint8_t app_command = 255;  // 255: none
  bool host_request = false;
  std::uint8_t title_bar_bits = 0;
  std::uint8_t appearance = 2;  // 2: none
  std::uint8_t font_smoothing = 255;
  std::optional<std::string> font_family;
  std::optional<std::pair<std::string, std::string>> window_title;
  std::uint64_t window_request = 0;  // 0: none
  std::uint8_t close_request = 255;
  std::uint64_t minimize_request = 0;  // an order number; 0: none
  bool zoom_toggle = false;
  std::uint8_t window_action = 0;  // 0 none, 1 close, 2 end loop, 3 quit
  std::uint64_t request_value = 0;
  std::optional<std::array<float, 4>> window_frame;
  std::optional<std::string> host_text;
  std::optional<std::array<float, 4>> viewport;
  bool app_changed = false;  // set by a running story action
  bool frame_request = false;
  std::array<std::string, 2> context;

  // Focus moves to the key; the last call of a transaction wins.
  void focus(std::string_view key, bool flag);
  void scroll_to_instant(std::string_view key, float x, float y);
  void scroll_page(std::string_view key, std::int32_t direction);
  void scroll_into_view(std::string_view key);
  // The window runs a frame again after the delay.
  void wake_after(Duration delay);
  // The same at a time on the clock of `now`: past and NaN times wake at once, +∞ never,
  // and finite delays are clamped to one day.
  void wake_at(double time);
  // A pop-up menu opens at a point of the window (top-left origin) or under the element with
  // the key; the answer runs later with the picked item's id, or none when it was dismissed.
  using PopupAnchor = std::variant<std::array<float, 2>, std::string>;
  using PopupAnswer = Fn<void(States, const std::optional<std::string>&, Tx&)>;
  void popup_menu(::veda::popup_menu::PopupMenu menu, PopupAnchor anchor, PopupAnswer answer);
  // Queues the playground's open/close toggle, and its opening at a story and variant.
  void toggle_playground();
  void open_playground_at(std::string story, std::optional<std::string> variant);
  // One entry per key; a second request ors its bits in.
  void request_live_growth(std::string key, std::uint32_t bits);

  // The prepared update of S (of type S::Prepared), when this thread's slot holds one.
  template <class S>
  static std::optional<std::pair<typename S::Prepared, std::optional<std::array<float, 2>>>> take_prepared();

 private:
  // Takes the slot's value when it holds one of the given type.
  static std::optional<Prepared> take_prepared_as(const std::type_info& type);
};

template <class S>
std::optional<std::pair<typename S::Prepared, std::optional<std::array<float, 2>>>> Tx::take_prepared() {
  auto p = take_prepared_as(typeid(typename S::Prepared));
  if (!p) return std::nullopt;
  return std::pair{std::any_cast<typename S::Prepared>(std::move(p->value)), p->size};
}

}  // namespace veda::el::tx
