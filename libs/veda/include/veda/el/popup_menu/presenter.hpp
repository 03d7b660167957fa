#pragma once
// Showing pop-up menus: building and checking them, where they open, one shown menu's
// session, and the window's presenter that hands every answer back once.
#include <veda/el/popup_menu.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veda::popup_menu {

// An enabled, unchecked item without symbol or shortcut.
PopupItem make_item(std::string id, std::string title);
PopupItem with_symbol(PopupItem item, std::string name);
PopupMenu with_item(PopupMenu menu, PopupItem item);
PopupMenu with_separator(PopupMenu menu);
PopupMenu with_items(PopupMenu menu, std::vector<PopupItem> items);
// One enabled item per (id, title), checked when its id is the current one.
PopupMenu picker(std::span<const std::pair<std::string, std::string>> choices, std::string current);
// The item with the id, depth first into submenus.
const PopupItem* find(const PopupMenu& menu, std::string_view id);
// Ids must be present and unique across the whole tree: "an item has an empty id",
// "duplicate item id \"x\"".
std::expected<void, std::string> validate(const PopupMenu& menu, std::vector<std::string>& seen);
std::expected<void, std::string> validate(const Request& request);

// What the presenter shows: the menu at a position in window points.
struct Show {
  PopupMenu menu;
  std::optional<std::string> selected_id;  // a top-level item to place over the anchor
  float x = 0;
  float y = 0;
  bool element_anchor = false;
  std::array<float, 4> anchor{};  // x, y, width, height
  float anchor_width = 0;

  static Show make(PopupMenu menu, bool element_anchor, std::array<float, 4> anchor);
};

// The answers the runtime refuses.
struct PopupMenuError {
  enum class Kind : std::uint8_t { NotOpen, NoItem, Disabled };
  Kind kind = Kind::NotOpen;
  std::string id;
  std::string message() const;
};

// One shown pop-up, shared by the presenter and the scheduled show.
class Session {
 public:
  enum class State : std::uint8_t { Waiting, Showing, Answered, Taken };
  State state() const { return state_; }
  // The scheduled show starts tracking; false when the session was stopped meanwhile.
  bool begin_showing();
  // Stores the answer once, while waiting or showing; true when stored.
  bool resolve(std::optional<std::string> answer);
  // Takes the stored answer: the answer (none for a cancel), or nothing before it came.
  std::optional<std::optional<std::string>> take();
  void stop() { state_ = State::Taken; }

 private:
  State state_ = State::Waiting;
  std::optional<std::string> answer_;
};

// What a presenter asks of its window's runtime.
class PopupRuntime {
 public:
  virtual ~PopupRuntime() = default;
  // The next queued request as a show, a request that failed validation (already reported
  // and cancelled by the runtime: none), or an empty queue.
  struct Invalid {};
  struct Empty {};
  virtual std::variant<Empty, Invalid, Show> take_popup() = 0;
  virtual std::expected<void, PopupMenuError> resolve_popup(std::optional<std::string> picked) = 0;
  // A popup is open now; uncommitted changes wait; the front request anchors to an element.
  virtual bool popup_open() const = 0;
  virtual bool uncommitted() const = 0;
  virtual bool front_anchors_element() const = 0;
};

// The ids of every item, depth first through submenus: the items' tags index it.
std::vector<std::string> collect_ids(const PopupMenu& menu);

// What menu tracking reported: the tag the target saw picked, and whether the menu said an
// item was chosen.
struct Tracked {
  std::optional<std::int64_t> picked_tag;
  bool reported_pick = false;
};
// The scheduled show, run once by the main run loop: tracks the menu while the window is
// visible (a cancel otherwise), then stores the answer and wakes the window.
void run_scheduled(Session& session, const std::vector<std::string>& ids, bool window_visible,
                   const std::function<Tracked()>& track, const std::shared_ptr<const std::function<void()>>& waker);

// The platform's menu tracking.
using Waker = std::shared_ptr<const std::function<void()>>;
class PopupShower {
 public:
  virtual ~PopupShower() = default;
  // Schedules the menu; false when it cannot be shown (no view).
  virtual bool show(const Show& show, std::shared_ptr<Session> session, Waker waker) = 0;
  virtual void cancel_tracking() = 0;
};

// One per window: shows one pop-up at a time and hands the answer back once.
class Presenter {
 public:
  explicit Presenter(Waker waker = nullptr) : waker_(std::move(waker)) {}
  ~Presenter() { stop(); }
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Takes queued requests; true when it took at least one. Without a shower (no window) each
  // request is answered as cancelled.
  bool open_core(PopupRuntime& runtime, PopupShower* shower, bool wait);
  // Delivers a stored answer; true when one was delivered.
  bool answer_core(PopupRuntime& runtime);
  void stop();

 private:
  Waker waker_;
  std::shared_ptr<Session> session_;
  PopupShower* shower_ = nullptr;
};

}  // namespace veda::popup_menu
