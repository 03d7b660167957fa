#include <velloran_stage/menu_bar.hpp>

#include <velloran_apps/apps.hpp>
#include <velloran_stage/glyphs.hpp>

#include "build.hpp"

#include <span>
#include <string>

namespace velloran_stage::menu_bar {
namespace {

using namespace build;

std::span<const std::string_view> menus_of(std::string_view app) {
  static constexpr std::string_view SAFARI[] = {"File", "Edit", "View", "History", "Bookmarks", "Window", "Help"};
  static constexpr std::string_view TERMINAL[] = {"Shell", "Edit", "View", "Window", "Help"};
  static constexpr std::string_view NOTES[] = {"File", "Edit", "Format", "View", "Window", "Help"};
  static constexpr std::string_view MAIL[] = {"File", "Edit", "View", "Mailbox", "Message", "Format", "Window", "Help"};
  if (app == "com.apple.Safari") return SAFARI;
  if (app == "com.apple.Terminal") return TERMINAL;
  if (app == "com.apple.Notes") return NOTES;
  return MAIL;
}

El label(std::string_view key, std::string text, float weight) {
  return veda::el::text(std::move(text)).key(key).font(font(5.8f, weight, 7)).color(white(0.92f));
}

}  // namespace

El menu_bar(const demo::Demo& demo) {
  const std::uint64_t current = checked(demo.active, "active workspace");
  const std::string_view app = app_of(current, checked(demo.workspaces[current].front, "front window"));

  // Keyed by the application, so a change of focus fades the old menus out and the new in.
  El group = fading(gap(row_c(keyed("menus-" + std::string(app))), 8.5f));
  group.push_child(label("name", velloran_apps::fallback_name(app), 680));
  const auto menus = menus_of(app);
  for (std::size_t i = 0; i < menus.size(); ++i)
    group.push_child(label("menu" + std::to_string(i), std::string(menus[i]), 450));
  El slot = keyed("app-slot");
  slot.push_child(std::move(group));

  El bar = gap(row_c(pad(size(at(keyed("menu-bar"), 0, 0), 452, 14), 10, 9, 0, 0)), 9);
  bar = std::move(bar).backdrop_blur(8).a11y_hidden();
  bar.visual.background = black(0.2f);
  bar.push_child(glyphs::apple("apple", white(0.92f), 7).mt(-0.6f));
  bar.push_child(std::move(slot));
  bar.push_child(grow(keyed("space"), 1));
  bar.push_child(glyphs::battery("battery", white(0.9f)));
  bar.push_child(glyphs::wifi("wifi", white(0.9f)));
  bar.push_child(glyphs::search("spotlight", white(0.9f)));
  bar.push_child(glyphs::control_center("control-center", white(0.9f)));
  bar.push_child(label("clock", "Tue 2:11 PM", 450));
  return bar;
}

}  // namespace velloran_stage::menu_bar
