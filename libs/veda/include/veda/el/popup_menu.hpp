#pragma once
// Pop-up menus a handler asks for through its transaction.
#include <veda/el/records.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veda::popup_menu {

struct PopupItem {
  std::string id;  // what the callback receives when picked
  std::string title;
  std::optional<std::string> symbol;  // a system symbol image beside the title
  std::uint8_t shortcut_key = 255;    // 255: no key equivalent
  std::uint8_t shortcut_mods = 0;
  bool enabled = true;
  bool checked = false;
  bool operator==(const PopupItem&) const = default;
};

struct PopupMenu;

// 0 Item, 1 Separator, 2 Submenu.
struct Entry {
  struct Separator {
    bool operator==(const Separator&) const = default;
  };
  struct Submenu {
    bool enabled = true;
    std::string title;
    std::vector<Entry> entries;
    std::optional<std::string> selected;
    bool operator==(const Submenu&) const = default;
  };
  std::variant<PopupItem, Separator, Submenu> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Entry&) const = default;
};

struct PopupMenu {
  std::vector<Entry> entries;
  std::optional<std::string> selected;  // the id of a picker's current choice
  bool operator==(const PopupMenu&) const = default;
};

// The request Tx::popup_menu builds: the menu, an anchor (an element key or a point) and
// the callback that gets the picked id, or none for a cancel.
struct Request {
  PopupMenu menu;
  std::optional<std::string> anchor_key;
  std::array<float, 2> anchor_point{};
  el::Fn<void(States, const std::optional<std::string>&, el::Tx&)> callback;
};

// One queued pop-up call.
struct Call {
  Request request;
};

}  // namespace veda::popup_menu
