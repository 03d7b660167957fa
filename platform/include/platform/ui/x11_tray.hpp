#pragma once
// The status bar's item on an X11 desktop: a system-tray icon (XEmbed, docked with the
// screen's `_NET_SYSTEM_TRAY_S<n>` manager, now or when one starts later) that shows the
// item's button drawn, and opens the item's menu as the framework's own pop-up menu on a click.
#include <platform/status_item.hpp>
#include <platform/ui/popup.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace platform::ui::x11 {

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Whether a tray holds the icon now.
  virtual bool docked() const = 0;
  // The icon's own window (0 until made).
  virtual std::uint64_t window() const = 0;
  // How many times the icon was painted.
  virtual std::uint64_t paints() const = 0;
};

// The popup menu entries of a status item's menu: visible items only, each tagged with its
// index in the menu; section headers show as disabled entries.
popup::Menu tray_menu(const menu_bar::Menu& menu);

// The button's look as the tray paints it: its image, or its title drawn with the default text.
menu_bar::Image tray_image(const menu_bar::Button& button);

// Shows `item` in the screen's system tray until dropped. Main thread, which must run the
// window loop (the menu opens from its timers); the item must outlive the icon.
std::expected<std::unique_ptr<TrayIcon>, std::string> show_in_tray(std::shared_ptr<menu_bar::StatusItem> item);

}  // namespace platform::ui::x11
