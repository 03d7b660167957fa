#pragma once
// The status bar's item on a desktop whose panel hosts StatusNotifierItems: the item on the
// session bus ("org.kde.StatusNotifierItem"), registered with the desktop's
// "org.kde.StatusNotifierWatcher" (again whenever a watcher starts), its button drawn as the
// icon and its menu served over "com.canonical.dbusmenu". The bus runs on a thread of its own.
#include <platform/status_item.hpp>
#include <platform/ui/x11_tray.hpp>

#include <expected>
#include <memory>
#include <string>

namespace platform::ui::x11 {

// Shows `item` through the session bus's watcher until dropped; the reason when there is no
// session bus or no watcher on it (the system tray is then the place for the item). Main
// thread, which must run the window loop (menu picks are performed from its timers); the item
// must outlive the icon. `docked` is true while the watcher holds the item; `window` is 0.
std::expected<std::unique_ptr<TrayIcon>, std::string> show_as_notifier_item(
    std::shared_ptr<menu_bar::StatusItem> item);

}  // namespace platform::ui::x11
