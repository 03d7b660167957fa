#pragma once
// The installed item set of the menu bar and the Dock menu, and the key equivalents of
// shortcuts. This platform has no system menu bar: the set is kept as placed, and a click
// goes through the same target rules (disabled items refuse it).
#include <veda/native_menu/hub.hpp>
#include <veda/shortcuts/parse.hpp>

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
  // A click on the item with the id; false when no enabled item has it.
  bool click(std::string_view id) const;

 private:
  std::vector<Description> items_;
  PickHandler handler_;
};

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
