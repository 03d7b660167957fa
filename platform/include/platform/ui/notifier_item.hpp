#pragma once
// The status bar's item on a desktop whose panel hosts StatusNotifierItems: the item on the
// session bus ("org.kde.StatusNotifierItem"), registered with the desktop's
// "org.kde.StatusNotifierWatcher" (again whenever a watcher starts), its button drawn as the
// icon in the desktop's light or dark style and its menu served over "com.canonical.dbusmenu".
// The bus runs on a thread of its own.
#include <platform/status_item.hpp>
#include <platform/ui/x11_tray.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui::x11 {

// Where the item shows while no watcher holds it (the system tray's icon): made when the
// watcher is missing or refuses the item, dropped when one takes it.
using Meanwhile = std::function<std::unique_ptr<TrayIcon>()>;

// Shows `item` through the session bus's watcher until dropped, now or whenever a watcher
// starts, and `meanwhile`'s icon until then; the reason when there is no session bus. Main
// thread, which must run the window loop (menu picks are performed from its timers); the item
// must outlive the icon. `docked` is true while the watcher or the meanwhile icon holds the
// item; `window` is the meanwhile icon's.
std::expected<std::unique_ptr<TrayIcon>, std::string> show_as_notifier_item(
    std::shared_ptr<menu_bar::StatusItem> item, Meanwhile meanwhile = {});

// Whether the desktop's style is dark: the appearance portal's "color-scheme" (1 dark, 2
// light; 0 or none says nothing), else the XSETTINGS "Net/ThemeName" (dark when the name says
// "dark"), else unknown.
std::optional<bool> style_is_dark(std::optional<std::uint32_t> color_scheme, std::optional<std::string_view> theme_name);

}  // namespace platform::ui::x11
