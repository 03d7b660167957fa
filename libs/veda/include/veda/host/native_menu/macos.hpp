#pragma once
// The installed item set of the menu bar and the Dock menu: one menu item per description,
// placed in the application menu, a named top-level menu or the Dock menu, with a target
// object that routes clicks to the pick handler; and the key equivalents of shortcuts.
#include <veda/host/native_menu/hub.hpp>
#include <veda/tooling/shortcuts/parse.hpp>

#include <platform/status_item.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veda::native_menu::macos {

using PickHandler = std::shared_ptr<const std::function<void(const std::string&)>>;

// One installed item set; at most one exists per thread.
class Native {
 public:
  Native();
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  // Replaces the placed items with the set.
  std::expected<void, MenuError> set(std::span<const Description> items, PickHandler handler);
  // Removes everything this set placed.
  void clear();
  const std::vector<Description>& items() const { return items_; }
  // A click on the placed item with the id, through its menu item and target; false when
  // nothing answered (a disabled item refuses it).
  bool click(std::string_view id) const;
  // The top-level menu created for this set.
  std::shared_ptr<::platform::menu_bar::Menu> add_top(::platform::menu_bar::Menu& main, std::string_view name);

 private:
  struct Target;
  std::vector<Description> items_;
  PickHandler handler_;
  std::vector<std::pair<std::shared_ptr<::platform::menu_bar::Menu>, std::shared_ptr<::platform::menu_bar::MenuItem>>> placed_;
  std::vector<std::pair<std::shared_ptr<::platform::menu_bar::Menu>, std::shared_ptr<::platform::menu_bar::MenuItem>>> tops_;
  std::vector<std::unique_ptr<Target>> targets_;
};

// The app's Dock menu, built from its Dock items; none without any.
std::shared_ptr<::platform::menu_bar::Menu> dock_menu();
// Adds applicationDockMenu: to the app delegate.
std::expected<void, MenuError> install_dock_hook();

// True while a Native exists on this thread.
bool& owned();
// What the menu bar shows on this thread: the owner's items, empty without one.
const Native* installed();

// AppKit's key equivalent of a shortcut: the characters (UTF-8) and the modifier mask.
struct KeyEquivalent {
  std::string characters;
  std::uint64_t mask = 0;
  bool operator==(const KeyEquivalent&) const = default;
};
KeyEquivalent key_equivalent(std::optional<shortcuts::parse::Shortcut> shortcut);

}  // namespace veda::native_menu::macos
