#pragma once
// The runtime's pop-up menus: shown one at a time, the others waiting in order.
#include <veda/el/popup_menu.hpp>
#include <veda/runtime/input/field_menu.hpp>
#include <zevo_zovi/boxed.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veda::runtime::input::popup {

// A request and, for the text-field menu, what its picks act on.
struct Pending {
  popup_menu::Request request;
  std::optional<field_menu::FieldMenu> field;
};

class Popups {
 public:
  // Takes the requests out of a transaction's pop-up calls, in order.
  void extend(std::vector<zevo_zovi::Boxed<popup_menu::Call>>& calls);
  void push_back(Pending pending);
  // The shown request, else the first waiting one, taken out.
  std::optional<Pending> answer_first();
  // The request an answer goes to: the shown one, else the first waiting one.
  Pending* first();
  // The presenter takes the first waiting request to show.
  Pending* show_next();
  bool showing() const { return shown_.has_value(); }
  std::size_t size() const { return queue_.size() + (shown_ ? 1 : 0); }
  bool empty() const { return size() == 0; }
  void clear();

 private:
  std::optional<Pending> shown_;
  std::deque<Pending> queue_;
};

// What the presenter shows: the entries and the anchor point in window points.
struct Show {
  std::vector<popup_menu::Entry> entries;
  std::optional<std::array<float, 4>> rect;  // an element's box, x0, y0, x1, y1
  std::array<float, 2> point{};
};

// take_popup's answer: a menu to show, a request that could not be shown, or nothing pending.
struct Failed {
  std::string message;
};
struct Nothing {};
using Take = std::variant<Show, Failed, Nothing>;

// resolve_popup's answer.
struct Resolved {
  enum class Kind : std::uint8_t { Handled, NothingPending, NoSuchItem, ItemDisabled };
  Kind kind = Kind::Handled;
  std::string id;  // for the last two
  // The presenter's report for the last two kinds; empty otherwise.
  std::string message() const;
};

// The item with the id, submenus included.
const popup_menu::PopupItem* find(const popup_menu::PopupMenu& menu, std::string_view id);
// The menu's error, when it cannot be shown: an item without an id, or two items with one id.
std::optional<std::string> validate(const popup_menu::Request& request);

}  // namespace veda::runtime::input::popup
