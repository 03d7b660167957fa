#pragma once
// A window's pop-up menu: the menu as the window server shows it, and the tracking that runs
// while a person chooses from it. Positions are in the window's points, top-left origin.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui::popup {

struct Item {
  enum class Kind : std::uint8_t { Action, Separator, Submenu };
  Kind kind = Kind::Action;
  std::string title;
  std::int64_t tag = 0;  // what a pick of this item reports
  bool enabled = true;
  bool checked = false;
  bool checkable = false;  // a check item: desktops that draw an empty box show it while off
  std::string key_equivalent;  // shown beside the title; "" for none
  std::uint64_t key_modifiers = 0;
  std::optional<std::string> symbol;  // a system symbol image's name
  std::vector<Item> submenu;
};

struct Menu {
  std::vector<Item> items;
  double minimum_width = 0;
  bool right_to_left = false;
};

// What tracking ended with: the tag the target saw picked, and whether the menu said an item
// was chosen.
struct Tracked {
  std::optional<std::int64_t> picked_tag;
  bool reported_pick = false;
};

class Tracker {
 public:
  virtual ~Tracker() = default;
  // Shows the menu with its top-left at (x, y), or with the item `selected` (a top-level
  // index) over that point, and returns when the person picked or dismissed it.
  virtual Tracked track(const Menu& menu, std::optional<std::size_t> selected, double x, double y) = 0;
  // Ends a running track without a pick.
  virtual void cancel_tracking() = 0;
};

}  // namespace platform::ui::popup
