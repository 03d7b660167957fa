#pragma once
// The menus a Mac user expects around the framework's windows: the application menu, Edit
// and Window with the eight standard commands, kept in the usual order, titled from the
// framework's labels, and yielding a standard shortcut to an app item that takes it.
#include <platform/status_item.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace veda::native_menu::standard {

// One standard command.
struct Standard {
  std::string_view menu;
  std::string_view title;
  std::string_view selector;
  char32_t key;
  std::uint16_t key_code;
  std::uint8_t shift;
  std::uint8_t separator_before;
  std::uint8_t kind;  // Undo, Redo, Cut, Copy, Paste, Select All, Minimize, Close
};

// The eight rows, in order.
std::span<const Standard> table();
const Standard* by_action(std::string_view selector);
// Where a new top-level menu goes among the existing names (index 0 is the app menu).
std::size_t top_index(std::string_view name, std::span<const std::string> existing);

// The key-down event being handled: its characters ignoring modifiers and four flags.
struct KeySummary {
  std::string characters;
  bool command = false;
  bool shift = false;
  bool option = false;
  bool control = false;
};
struct Route {
  bool resend = false;  // send the current event again instead of a synthesised one
  bool native = false;  // park the window's own close or miniaturize as the fallback
  bool operator==(const Route&) const = default;
};
Route route(const Standard& row, bool button_enabled, const std::optional<KeySummary>& key);

}  // namespace veda::native_menu::standard

namespace veda::native_menu::default_macos {

using ::platform::menu_bar::Menu;
using ::platform::menu_bar::MenuItem;

constexpr std::int64_t tag_of(const char (&s)[5]) {
  return (static_cast<std::int64_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<std::int64_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<std::int64_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<std::int64_t>(static_cast<unsigned char>(s[3]));
}
inline constexpr std::int64_t VEDA = tag_of("VEDA");  // the standard command items
inline constexpr std::int64_t TREM = tag_of("TREM");  // the application-menu items
inline constexpr std::int64_t TREN = tag_of("TREN");  // the extra Edit and Window items

inline constexpr std::uint64_t SHIFT = 1ull << 17;
inline constexpr std::uint64_t CONTROL = 1ull << 18;
inline constexpr std::uint64_t OPTION = 1ull << 19;
inline constexpr std::uint64_t COMMAND = 1ull << 20;

// A key equivalent: key text lowered, then command, shift, option, control.
using Equivalent = std::tuple<std::string, bool, bool, bool, bool>;

// Installs the standard menus once per thread (the first time when forced, or when the
// main menu is the windowing library's default).
void install(bool force);
// Whether this thread installed them.
bool installed();
void add_standard();
std::shared_ptr<Menu> ensure();
void promote();
std::shared_ptr<Menu> empty_root();
void add_app_items(Menu& app_menu);
void relabel_app_items(Menu& app_menu);
void relabel();
void sync_standard();
void claims(const Menu& menu, std::set<Equivalent>& set);
std::shared_ptr<Menu> top(Menu& main, std::string_view name);
std::pair<std::shared_ptr<MenuItem>, std::shared_ptr<Menu>> add_top(Menu& main, std::string_view name);
std::shared_ptr<MenuItem> item(std::string title, std::optional<std::string> action, std::string key_equivalent);
std::string name(const MenuItem& top_item);
std::optional<std::string> identifier(const MenuItem& item);
bool is_window_system_default();
// The app's shown name: CFBundleDisplayName, else CFBundleName (each when not blank), else
// the process name.
std::string app_name();

}  // namespace veda::native_menu::default_macos
