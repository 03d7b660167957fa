#include <velloran/status_item/status_item.hpp>

#include <fmt/format.h>

namespace velloran::status_item::workspaces {

namespace {

constexpr std::size_t MAX_ICONS = 6;
constexpr double ICON_SIZE = 16;

}  // namespace

std::string key_equivalent(workspace::WorkspaceId id) {
  if (id.value() == 10) return "0";
  if (id.is_numbered()) return std::to_string(id.value());
  return std::string(1, static_cast<char>('a' + (id.value() - 11)));
}

std::shared_ptr<menu_bar::MenuItem> item(const MenuWorkspace& entry, const menu_bar::RunningApps& apps,
                                         platform::appkit::Object* target) {
  std::string name = entry.id.text();
  auto result = menu_bar::MenuItem::make(name, "switchWorkspace:", key_equivalent(entry.id));
  result->key_modifier_mask = menu_bar::OPTION;
  result->target = target;
  result->tag = static_cast<std::int64_t>(entry.id.index());
  result->checked = entry.active;
  result->checkable = true;

  std::vector<menu_bar::RunningApp> running;
  for (std::int32_t pid : entry.apps) {
    if (auto app = apps.with_pid(pid)) running.push_back(std::move(*app));
  }
  std::vector<const menu_bar::Image*> icons;
  for (const auto& app : running) {
    if (app.icon && icons.size() < MAX_ICONS) icons.push_back(&*app.icon);
  }
  if (!icons.empty()) {
    menu_bar::AttributedTitle title{.font = menu_bar::menu_font(0), .parts = {}};
    title.parts.push_back(menu_bar::TextRun{name + "   "});
    for (std::size_t i = 0; i < icons.size(); ++i) {
      if (i > 0) title.parts.push_back(menu_bar::TextRun{"\u2009"});
      title.parts.push_back(menu_bar::Attachment{
          *icons[i], {0, (title.font.cap_height - ICON_SIZE) / 2, ICON_SIZE, ICON_SIZE}});
    }
    result->attributed_title = std::move(title);
  }
  std::vector<std::string> names;
  for (const auto& app : running) {
    if (app.localized_name) names.push_back(*app.localized_name);
  }
  if (!names.empty()) result->tool_tip = fmt::format("{}", fmt::join(names, ", "));
  return result;
}

std::vector<std::shared_ptr<menu_bar::MenuItem>> items(const std::vector<DisplayWorkspaces>& displays,
                                                       const menu_bar::RunningApps& apps,
                                                       platform::appkit::Object* target) {
  std::vector<std::shared_ptr<menu_bar::MenuItem>> out;
  const bool headers = displays.size() > 1;
  for (const auto& display : displays) {
    if (headers) out.push_back(menu_bar::MenuItem::section_header(display.name));
    for (const auto& entry : display.workspaces) out.push_back(item(entry, apps, target));
  }
  if (!out.empty()) out.push_back(menu_bar::MenuItem::separator());
  return out;
}

}  // namespace velloran::status_item::workspaces
